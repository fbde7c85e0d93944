#pragma once

#include "printing/ReceiptPrint.h"

#include <QString>
#include <QStringList>

#include <optional>

class QObject;
class QWidget;
class TXMLDocument;

// StartOrderReceipt with settings, with a receipt for the screen connection opened in
// "Просмотр чека" (a window of its own, without a parent, that lives until it is closed).
ReceiptStart StartOrderReceiptOrPreview(const TXMLDocument& document,
                                        const TPrintSettings& settings, QObject* owner);

// The print command of an order window: asks for the print settings first where the
// console has no printer it may print to — settings never made (the defaults would write
// to a serial port with nothing attached), a printer type that makes none, a page printer
// that is gone —, then composes and starts the receipt. An order document is printed
// through the receipt printer; without one, the page printer prints the invoice text.
// Returns nothing when the operator cancelled a dialog or owner went away meanwhile.
// Throws orvanta::Exception with the text for the error box: an order document that does
// not parse (and why), no printer after the dialog, the print service not answering.
// The receipt is composed with the print settings as they stand when it prints.
std::optional<ReceiptStart> RunPrintCommand(QWidget* owner, const QString& iniFileName,
                                            const QString& orderXml,
                                            const QStringList& invoiceLines);

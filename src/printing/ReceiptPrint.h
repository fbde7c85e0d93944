#pragma once

#include "printing/PrintSettings.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

class QObject;
class TXMLDocument;

// A receipt that was composed and has left the operator's hands.
struct ReceiptStart {
    int job = 0;          // its job on ReceiptSpooler::instance(); 0 when nothing was sent
    QString printer;      // the printer's name for the operator
    QStringList warnings; // found while composing (a barcode left out, ...)
    // With the ESC/POS screen connection nothing is sent: the stream and the receipt's
    // title are handed back for the caller to show ("Просмотр чека" is a window, and
    // windows are not this folder's to open).
    QByteArray preview;
    QString title;
};

// Composes the receipt of an order document with Settings (the caller's: the saved ones
// as the operator prints, or the print dialog's for a test print) on the calling thread (the main
// thread; it takes well under a millisecond) and hands the result to the spooler, which sends it
// from its worker. With the ESC/POS screen connection the receipt comes back in preview instead,
// job 0. Only PrinterType 0 and 3 make a printer. The job carries what it was composed with: a
// change of the settings while it waits or sends does not reach it. Throws orvanta::Exception when
// composing fails (no page printer at all, the print service not answering, ...); a failure while
// sending arrives with the job's outcome. owner is the window whose receipt it is (see
// ReceiptSpooler::submit).
ReceiptStart StartOrderReceipt(const TXMLDocument& document, const TPrintSettings& Settings,
                               QObject* owner);

// The plain-text invoice on the page printer PrinterName of Settings, composed here and
// sent from the spooler's worker.
ReceiptStart StartInvoiceText(const QStringList& lines, const TPrintSettings& Settings,
                              QObject* owner);

// The console's sample order (the one the kiosk simulator sends), for a test print.
QString SampleOrderXml();

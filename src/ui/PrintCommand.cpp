#include "ui/PrintCommand.h"

#include "platform/Error.h"
#include "platform/Spooler.h"
#include "printing/PrintSettings.h"
#include "printing/XMLUtils.h"
#include "ui/PrintDialog.h"
#include "ui/ReceiptPreview.h"

#include <QPointer>
#include <QWidget>

using orvanta::Exception;

namespace {

// Whether the page printer of the settings can be printed to as it stands. The print
// service not answering is said as it is: the printer is probably still there.
bool pagePrinterInstalled() {
    if (!orvanta::PrintServiceAnswers())
        throw Exception(QStringLiteral("Служба печати CUPS не отвечает"));
    return !orvanta::FindInstalledPrinter(PrinterName).isEmpty();
}

} // namespace

ReceiptStart StartOrderReceiptOrPreview(const TXMLDocument& document,
                                        const TPrintSettings& settings, QObject* owner) {
    ReceiptStart start = StartOrderReceipt(document, settings, owner);
    if (!start.preview.isEmpty())
        TReceiptPreview::showStream(start.preview, start.title);
    return start;
}

std::optional<ReceiptStart> RunPrintCommand(QWidget* owner, const QString& iniFileName,
                                            const QString& orderXml,
                                            const QStringList& invoiceLines) {
    const QPointer<QWidget> self(owner);
    // The dialog may outlive its owner (an order window closed by the end of the payment).
    auto askForSettings = [&] { return ExecutePrintDialog(owner, iniFileName) && self; };

    if (!PrintSettingsConfigured && !askForSettings())
        return std::nullopt;

    if (!orderXml.isEmpty() || PrinterType != 0) {
        if (orderXml.isEmpty())
            throw Exception(QStringLiteral("Киоск не прислал документ заказа: печатать нечего"));
        auto document = CreateXMLDocument();
        document->SetAsync(false);
        document->LoadXML(orderXml);
        if (document->ParseErrorCode() != 0)
            throw Exception(QStringLiteral("Документ заказа не читается, чек не напечатан (%1)")
                                .arg(document->ParseErrorReason()));
        if (PrinterType != 0 && PrinterType != 3) {
            if (!askForSettings())
                return std::nullopt;
            if (PrinterType != 0 && PrinterType != 3)
                throw Exception(QStringLiteral("Невозможно открыть принтер"));
        }
        // A page printer that is gone is asked for, never replaced behind the operator's back.
        if (PrinterType == 0 && !pagePrinterInstalled() && !askForSettings())
            return std::nullopt;
        // The settings as they stand now, after any dialog above.
        return StartOrderReceiptOrPreview(*document, TPrintSettings::current(), owner);
    }

    if (!pagePrinterInstalled() && !askForSettings())
        return std::nullopt;
    return StartInvoiceText(invoiceLines, TPrintSettings::current(), owner);
}

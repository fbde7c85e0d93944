/*
 * Turns an order document or plain invoice lines into a receipt job, using the caller's settings.
 * The receipt is composed on the calling thread and handed to ReceiptSpooler, whose worker sends
 * it. ESC/POS receipts are composed into memory and sent with deliverEscPos along an EscPosRoute
 * fixed from the settings. Page receipts are caught as a finished TPrintJob and submitted from the
 * worker. With the screen connection the stream comes back as a preview and no job is made.
 */
#include "printing/ReceiptPrint.h"

#include "platform/Error.h"
#include "printing/EscPosConnections.h"
#include "printing/EscPosPrinter.h"
#include "printing/EscPosRoute.h"
#include "printing/OrderDocument.h"
#include "printing/PrintSettings.h"
#include "printing/PrinterFactory.h"
#include "printing/ReceiptSpooler.h"
#include "printing/WindowsPrinter.h"
#include "printing/XMLUtils.h"

#include <QFile>

#include <memory>

using orvanta::Exception;

namespace {

QString receiptTitle(const TXMLDocument& document) {
    return QStringLiteral("Чек ") + GetXPathText(document, QStringLiteral("/order/name")).trimmed();
}

// A finished page job goes to the print server from the worker; the server's answer is
// all there is to wait for, so the progress is one step.
ReceiptStart spoolPageJob(std::unique_ptr<TPrintJob> finished, QObject* owner) {
    // Shared so the lambda stays copyable, which std::function requires; capturing the unique_ptr
    // would make it move-only.
    std::shared_ptr<TPrintJob> job = std::move(finished);
    ReceiptStart start;
    start.printer = job->printer();
    start.job = ReceiptSpooler::instance().submit(
        start.printer,
        [job](ReceiptProgress& progress) {
            // SignalledProgress turns these two reports into 0 and 1000 permille, so the operator
            // sees start and end.
            progress.report(0, 1);
            job->submit();
            progress.report(1, 1);
            return ReceiptDelivery{};
        },
        owner);
    return start;
}

ReceiptStart startEscPos(const TXMLDocument& document, const TPrintSettings& settings,
                         QObject* owner) {
    // The worker gets values only (route, stream, tail), never the settings it could
    // find changed by the time it sends.
    EscPosRoute route = EscPosRoute::fromSettings(settings);
    route.jobTitle = receiptTitle(document);
    auto output = std::make_unique<MemoryEscPosOutput>();
    // Kept before ownership moves into printer, so the composed bytes can be read once
    // PrintOrderDocument returns.
    const MemoryEscPosOutput* memory = output.get();
    TESCPOSPrinter printer(std::move(output), settings);
    PrintOrderDocument(&printer, &document);

    ReceiptStart start;
    start.printer = route.name();
    start.warnings = printer.Warnings();
    const QByteArray stream = memory->data();
    // Nothing composed: job stays 0, but the warnings still reach the caller.
    if (stream.isEmpty())
        return start;
    if (route.connection == ecScreen) {
        start.preview = stream;
        start.title = route.jobTitle;
        return start;
    }
    // Worked out here from settings, so the worker carries only bytes.
    const QByteArray tail = TESCPOSPrinter::abortTail(settings);
    start.job = ReceiptSpooler::instance().submit(
        start.printer,
        [route, stream, tail](ReceiptProgress& progress) {
            const EscPosDeliveryResult result = deliverEscPos(
                route, stream, tail,
                [&progress](qint64 sent, qint64 total) { progress.report(sent, total); },
                progress.cancelRequested());
            return ReceiptDelivery{result.warnings,    result.status,         result.cancelled,
                                   result.statusAsked, result.statusAnswered, result.statusFine};
        },
        owner);
    return start;
}

ReceiptStart startPage(const TXMLDocument& document, const TPrintSettings& settings,
                       QObject* owner) {
    TWindowsInvoicePrinter printer(settings);
    std::unique_ptr<TPrintJob> finished;
    // Catches the job instead of submitting it. If the printer never hands one over, an empty
    // ReceiptStart (job 0, no warnings) is returned.
    printer.SetSubmitter(
        [&finished](std::unique_ptr<TPrintJob> job) { finished = std::move(job); });
    PrintOrderDocument(&printer, &document);
    if (!finished)
        return {};
    ReceiptStart start = spoolPageJob(std::move(finished), owner);
    // Set after spoolPageJob, which builds its ReceiptStart without warnings.
    start.warnings = printer.Warnings();
    return start;
}

} // namespace

ReceiptStart StartOrderReceipt(const TXMLDocument& document, const TPrintSettings& Settings,
                               QObject* owner) {
    switch (Settings.PrinterType) {
    case 0:
        return startPage(document, Settings, owner);
    case 3:
        return startEscPos(document, Settings, owner);
    default:
        // Other types fail at once rather than coming back as job 0.
        throw Exception(QStringLiteral("Невозможно открыть принтер"));
    }
}

ReceiptStart StartInvoiceText(const QStringList& lines, const TPrintSettings& Settings,
                              QObject* owner) {
    return spoolPageJob(ComposeInvoiceText(lines, Settings), owner);
}

QString SampleOrderXml() {
    QFile file(QStringLiteral(":/orvanta/order.xml"));
    // A missing resource yields an empty string, not an error.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

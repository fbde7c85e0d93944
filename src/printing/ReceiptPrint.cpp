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
    std::shared_ptr<TPrintJob> job = std::move(finished);
    ReceiptStart start;
    start.printer = job->printer();
    start.job = ReceiptSpooler::instance().submit(
        start.printer,
        [job](ReceiptProgress& progress) {
            progress.report(0, 1);
            job->submit();
            progress.report(1, 1);
            return ReceiptDelivery{};
        },
        owner);
    return start;
}

ReceiptStart startEscPos(const TXMLDocument& document, QObject* owner) {
    // The route is taken now: the settings may change before the worker gets to it.
    EscPosRoute route = EscPosRoute::fromSettings();
    route.jobTitle = receiptTitle(document);
    auto output = std::make_unique<MemoryEscPosOutput>();
    const MemoryEscPosOutput* memory = output.get();
    TESCPOSPrinter printer(std::move(output));
    PrintOrderDocument(&printer, &document);

    ReceiptStart start;
    start.printer = route.name();
    start.warnings = printer.Warnings();
    const QByteArray stream = memory->data();
    if (stream.isEmpty())
        return start;
    if (route.connection == ecScreen) {
        start.preview = stream;
        start.title = route.jobTitle;
        return start;
    }
    const QByteArray tail = TESCPOSPrinter::abortTail();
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

ReceiptStart startPage(const TXMLDocument& document, QObject* owner) {
    TWindowsInvoicePrinter printer;
    std::unique_ptr<TPrintJob> finished;
    printer.SetSubmitter(
        [&finished](std::unique_ptr<TPrintJob> job) { finished = std::move(job); });
    PrintOrderDocument(&printer, &document);
    if (!finished)
        return {};
    ReceiptStart start = spoolPageJob(std::move(finished), owner);
    start.warnings = printer.Warnings();
    return start;
}

} // namespace

ReceiptStart StartOrderReceipt(const TXMLDocument& document, QObject* owner) {
    switch (PrinterType) {
    case 0:
        return startPage(document, owner);
    case 3:
        return startEscPos(document, owner);
    default:
        throw Exception(QStringLiteral("Невозможно открыть принтер"));
    }
}

ReceiptStart StartInvoiceText(const QStringList& lines, QObject* owner) {
    return spoolPageJob(ComposeInvoiceText(lines), owner);
}

QString SampleOrderXml() {
    QFile file(QStringLiteral(":/orvanta/order.xml"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

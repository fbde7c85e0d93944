#include "printing/EscPosRoute.h"

#include "common/GlobConst.h"
#include "platform/Error.h"
#include "printing/PrinterStatus.h"

using orvanta::Exception;

EscPosRoute EscPosRoute::fromSettings(const TPrintSettings& Settings) {
    EscPosRoute r;
    switch (Settings.EscPosConnection) {
    case ecUsb:
    case ecNetwork:
    case ecCupsRaw:
    case ecScreen:
        r.connection = static_cast<TEscPosConnection>(Settings.EscPosConnection);
        break;
    default:
        r.connection = ecSerial;
        break;
    }
    r.comPort = Settings.ComPort;
    r.baudRate = Settings.ComRate;
    r.device = r.connection == ecUsb ? Settings.EscPosDevice
                                     : orvanta::serialPortDevice(Settings.ComPort, DataFolder);
    r.host = Settings.EscPosHost;
    r.port = Settings.EscPosPort;
    r.queue = Settings.EscPosQueue;
    r.askStatus = Settings.EscPosStatus;
    return r;
}

std::unique_ptr<EscPosOutput> EscPosRoute::makeOutput() const {
    std::unique_ptr<EscPosOutput> out;
    switch (connection) {
    case ecUsb:
        out = std::make_unique<UsbEscPosOutput>(device);
        break;
    case ecNetwork:
        out = std::make_unique<NetworkEscPosOutput>(host, port);
        break;
    case ecCupsRaw:
        out = std::make_unique<CupsRawEscPosOutput>(queue);
        break;
    case ecScreen:
        out = std::make_unique<MemoryEscPosOutput>();
        break;
    case ecSerial:
        out = std::make_unique<SerialEscPosOutput>(comPort, device, baudRate);
        break;
    }
    out->setJobTitle(jobTitle);
    out->setIdleTimeout(idleTimeoutMs);
    return out;
}

QString EscPosRoute::name() const {
    return makeOutput()->displayName();
}

QString EscPosRoute::key() const {
    return makeOutput()->statusKey();
}

namespace {

void closeQuietly(EscPosOutput& out) {
    try {
        out.close();
    } catch (const Exception&) {
        // The failure that got us here is the one to report.
    }
}

// How long a receipt that failed midway or was stopped waits to finish with the feed and
// the cut: they go where the connection still takes bytes, and the operator is not kept
// waiting for a printer that takes nothing.
constexpr int kFailureTailTimeoutMs = 2000;
// The most of a line that a stopped receipt still sends to finish it: a barcode line.
constexpr qsizetype kCancelLineRest = 300;

// "17 408": thousands apart, as the operator reads a count of bytes.
QString byteCount(qint64 n) {
    QString digits = QString::number(n);
    for (qsizetype i = digits.size() - 3; i > 0; i -= 3)
        digits.insert(i, QChar(0x00A0));
    return digits;
}

} // namespace

EscPosDeliveryResult deliverEscPos(const EscPosRoute& route, const QByteArray& stream,
                                   const QByteArray& abortTail,
                                   const std::function<void(qint64 sent, qint64 total)>& progress,
                                   const std::atomic<bool>& cancel) {
    const std::unique_ptr<EscPosOutput> out = route.makeOutput();
    const QString name = out->displayName();
    const QString key = out->statusKey();
    EscPosDeliveryResult result;
    out->open();
    try {
        EscPosPrinterStatus before;
        if (route.askStatus)
            before = queryEscPosStatus(*out, key);
        // Refused before the first byte: a receipt sent into a printer that cannot print
        // it is lost while the operator believes it printed.
        if (before.blocksPrinting())
            throw Exception(escPosPrinterMessage(name, before.problem()));
        if (before.answered && !before.problem().isEmpty())
            result.warnings << escPosPrinterMessage(name, before.problem());

        const qint64 total = stream.size();
        out->setStop(&cancel);
        while (result.sent < total) {
            if (cancel.load()) {
                result.cancelled = true;
                break;
            }
            const qsizetype n = std::min<qint64>(kEscPosChunk, total - result.sent);
            const qsizetype written = out->write(QByteArrayView(stream).sliced(result.sent, n));
            result.sent += written;
            if (progress && written > 0)
                progress(result.sent, total);
            if (written == n)
                continue;
            if (cancel.load()) {
                result.cancelled = true;
                break;
            }
            // Cut short mid-line: what the printer already has ends with the feed and the
            // cut where it still takes them, so the paper is not left hanging half printed.
            const QString failure = out->writeFailure();
            const qint64 taken = std::max<qint64>(0, result.sent - out->pending());
            out->setStop(nullptr);
            if (!abortTail.isEmpty()) {
                out->setIdleTimeout(kFailureTailTimeoutMs);
                try {
                    [[maybe_unused]] const qsizetype tail = out->write(abortTail);
                } catch (const Exception&) {
                    // The connection is gone; the failure above says so.
                }
            }
            throw Exception(failure + QStringLiteral("; чек прерван: принтер получил %1 из %2 байт")
                                          .arg(byteCount(taken), byteCount(total)));
        }
        out->setStop(nullptr);
        if (result.cancelled) {
            // The operator stopped it: the feed and the cut end it, and nothing more is
            // waited for (the status after a stopped receipt tells nothing new). A printer
            // that takes nothing holds the stop up for the short tail time only.
            out->setIdleTimeout(std::min(route.idleTimeoutMs, kFailureTailTimeoutMs));
            // A line cut in the middle may be a command cut in the middle (a barcode, a
            // font switch), which would eat the feed and the cut as its parameters: the
            // line is finished first when its end is near.
            QByteArray ending;
            if (result.sent > 0 && stream.at(result.sent - 1) != '\n') {
                const qsizetype end = stream.indexOf('\n', result.sent);
                if (end >= 0 && end - result.sent < kCancelLineRest)
                    ending = stream.mid(result.sent, end + 1 - result.sent);
            }
            ending += abortTail;
            const qsizetype written = out->write(ending);
            result.sent += std::min<qsizetype>(written, ending.size() - abortTail.size());
            if (written < ending.size())
                result.warnings << escPosPrinterMessage(
                    name, QStringLiteral("бумага не отрезана: принтер не принимает данные"));
        } else {
            EscPosPrinterStatus after;
            if (route.askStatus && out->bidirectional()) {
                result.statusAsked = true;
                after = queryEscPosStatus(*out, key);
            }
            result.statusAnswered = after.answered;
            // Paper running low still printed it; anything graver may have lost it.
            result.statusFine = after.answered && !after.blocksPrinting() && !after.error;
            const QString problem = after.problem();
            if (!problem.isEmpty() && problem != before.problem())
                result.warnings << escPosPrinterMessage(name,
                                                        QStringLiteral("после чека — ") + problem);
            result.status = after.words();
        }
    } catch (...) {
        closeQuietly(*out);
        throw;
    }
    out->close();
    return result;
}

void deliverDrawerPulse(const EscPosRoute& route, const QByteArray& pulse) {
    const std::unique_ptr<EscPosOutput> out = route.makeOutput();
    const QString name = out->displayName();
    try {
        out->open();
        try {
            if (out->write(pulse) < pulse.size())
                throw Exception(out->writeFailure());
        } catch (...) {
            closeQuietly(*out);
            throw;
        }
        out->close();
    } catch (const Exception& e) {
        // Some outputs say what failed without the printer (a serial port that does not
        // open); the operator has to know which printer's drawer stayed shut.
        if (e.message().contains(name))
            throw;
        throw Exception(escPosPrinterMessage(name, e.message()));
    }
}

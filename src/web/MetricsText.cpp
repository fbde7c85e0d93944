/*
 * Writes the console's figures in the Prometheus text format. MetricsFiguresOf gathers, at one
 * moment, the kiosks, open orders, journal backlog and counters from the core. MetricsText turns
 * them into metric families, each a HELP and a TYPE line followed by its samples. Label values
 * taken from kiosk records are escaped by MetricsLabelValue, while state and outcome labels come
 * from fixed word tables read by enumeration order.
 */
#include "web/MetricsText.h"

#include "console/ConsoleCore.h"
#include "console/DeviceListModel.h"
#include "console/JournalRecorder.h"
#include "console/OrderAlerts.h"
#include "web/KiosksJson.h"

#include <array>

namespace {

// Every state of the kiosk link, in the order of its enumeration.
constexpr std::array kStates{
    tsSuspended,    tsWaiting,        tsConnecting,      tsConnected,
    tsDisconnected, tsWorkingIdle,    tsWorkingOrder,    tsOrderingFinished,
    tsError,        tsWaitingVersion, tsObsoleteVersion,
};

// The label values of the order outcomes and receipt results, in the order of their
// enumerations; the HELP texts below explain them.
constexpr std::array<const char*, kOrderOutcomes> kOutcomeWords{
    "confirmed",  "cancelled",  "returned", "payment_ended",
    "kiosk_lost", "kiosk_left", "removed",  "closed",
};
// A word's place must match its enumerator's value, since the samples take words by index.
constexpr std::array<const char*, kReceiptResults> kReceiptWords{"printed", "cancelled", "failed"};

// Writes, for example, "# HELP orvanta_journal_pending Journal rows…" and then "# TYPE
// orvanta_journal_pending gauge".
void family(QByteArray& out, const char* name, const char* type, const char* help) {
    out += "# HELP ";
    out += name;
    out += ' ';
    out += help;
    out += "\n# TYPE ";
    out += name;
    out += ' ';
    out += type;
    out += '\n';
}

void number(QByteArray& out, double value) {
    // Enough digits for a sum of waits to the millisecond; integers come out bare.
    out += QByteArray::number(value, 'g', 15);
}

void number(QByteArray& out, quint64 value) {
    out += QByteArray::number(value);
}

// name{label="value"} count, the value one of the program's own words.
void labelledSample(QByteArray& out, const char* name, const char* label, const char* value,
                    quint64 count) {
    // Writes, for example, orvanta_kiosks{state="tsWaiting"} 3; the value is not escaped, which is
    // why only fixed words go here.
    out += name;
    out += '{';
    out += label;
    out += "=\"";
    out += value;
    out += "\"} ";
    number(out, count);
    out += '\n';
}

// kiosk="id",name="name"
void kioskLabels(QByteArray& out, const MetricsKiosk& kiosk) {
    // The id and name come from the kiosk records and are escaped.
    out += "{kiosk=\"";
    out += MetricsLabelValue(kiosk.id);
    out += "\",name=\"";
    out += MetricsLabelValue(kiosk.name);
    out += "\"} ";
}

} // namespace

QByteArray MetricsLabelValue(const QString& value) {
    QByteArray utf8 = value.toUtf8();
    // When nothing needs escaping, the UTF-8 bytes go back unchanged.
    if (!utf8.contains('\\') && !utf8.contains('"') && !utf8.contains('\n'))
        return utf8;
    QByteArray escaped;
    escaped.reserve(utf8.size() + 8);
    // Backslash, double quote and line feed are escaped as the text format requires; every other
    // byte, multi-byte UTF-8 included, passes through, so a"b becomes a\"b.
    for (const char c : std::as_const(utf8)) {
        switch (c) {
        case '\\':
            escaped += "\\\\";
            break;
        case '"':
            escaped += "\\\"";
            break;
        case '\n':
            escaped += "\\n";
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}

MetricsFigures MetricsFiguresOf(const ConsoleCore& core) {
    MetricsFigures figures;
    const DeviceListModel& model = *core.Model();
    const int rows = model.rowCount();
    figures.kiosks.reserve(std::size_t(rows));
    for (int row = 0; row < rows; ++row) {
        const auto device = model.DeviceAt(row);
        // A row without a device is left out, so it appears in no series.
        if (!device)
            continue;
        figures.kiosks.push_back(
            {device->Id, device->Name, device->ThreadState(), device->Enabled()});
    }
    const QList<ConsoleCore::OrderId> open = core.OpenOrders();
    // With no order waiting, or no record for the first one, oldestWaitSeconds keeps its default.
    figures.ordersWaiting = int(open.size());
    // The open orders come longest waiting first.
    if (!open.isEmpty())
        if (const KioskOrder* oldest = core.Order(open.constFirst()))
            figures.oldestWaitSeconds = double(oldest->waiting.elapsed()) / 1000.0;
    figures.journalPending = core.Journal()->pending();
    figures.counts = core.Metrics().Counts();
    return figures;
}

QByteArray MetricsText(const MetricsFigures& figures) {
    QByteArray out;
    // About 130 bytes for each kiosk's two series, names included.
    out.reserve(4096 + qsizetype(figures.kiosks.size()) * 160);

    std::array<quint64, kStates.size()> byState{};
    // A state value outside the table is skipped rather than written past its end, so such a kiosk
    // counts under no state.
    for (const MetricsKiosk& kiosk : figures.kiosks)
        if (std::size_t(kiosk.state) < byState.size())
            ++byState[std::size_t(kiosk.state)];
    family(out, "orvanta_kiosks", "gauge",
           "Kiosks in the list by the state of their link (tsWorkingIdle and so on, as "
           "/api/kiosks names it).");
    // Every state gets a sample, zeros included, so each series exists even while no kiosk is in
    // that state.
    for (const TThreadState state : kStates)
        labelledSample(out, "orvanta_kiosks", "state",
                       ThreadStateName(state).toLatin1().constData(), byState[std::size_t(state)]);

    family(out, "orvanta_kiosk_up", "gauge",
           "1 while the enabled kiosk is connected with its version accepted, else 0.");
    for (const MetricsKiosk& kiosk : figures.kiosks) {
        // Disabled kiosks get no up series at all.
        if (!kiosk.enabled)
            continue;
        out += "orvanta_kiosk_up";
        kioskLabels(out, kiosk);
        // The sample is 1 or 0 as TOrderAlerts::Reachable judges the link's state.
        out += TOrderAlerts::Reachable(kiosk.state) ? "1\n" : "0\n";
    }

    family(out, "orvanta_orders_waiting", "gauge",
           "Orders whose customer waits for the operator's decision.");
    out += "orvanta_orders_waiting ";
    number(out, quint64(figures.ordersWaiting));
    out += '\n';

    family(out, "orvanta_order_oldest_wait_seconds", "gauge",
           "How long the customer of the longest waiting order has waited; 0 when none waits.");
    out += "orvanta_order_oldest_wait_seconds ";
    number(out, figures.oldestWaitSeconds);
    out += '\n';

    const ConsoleCounts& counts = figures.counts;
    family(out, "orvanta_orders_total", "counter",
           "Ended orders by how they ended: confirmed, cancelled, returned (the operator's "
           "decisions), payment_ended (the kiosk ended the payment), kiosk_lost (its connection "
           "was lost), kiosk_left (it left the payment otherwise: disabled, refused), removed "
           "(the kiosk was deleted), closed (the window went without a decision).");
    // One sample per outcome, zeros included, labelled with the word at the outcome's index.
    for (std::size_t i = 0; i < kOrderOutcomes; ++i)
        labelledSample(out, "orvanta_orders_total", "decision", kOutcomeWords[i], counts.orders[i]);

    family(out, "orvanta_order_wait_seconds", "histogram",
           "How long the customers of decided orders waited, from the payment to the "
           "operator's decision.");
    // Histogram buckets are cumulative: with two bounds and per-bucket counts 2, 0, 3, the lines
    // read 2, 2 and 5, the last one, past the bounds, labelled le="+Inf".
    quint64 cumulative = 0;
    for (std::size_t i = 0; i < counts.waitBuckets.size(); ++i) {
        cumulative += counts.waitBuckets[i];
        out += "orvanta_order_wait_seconds_bucket{le=\"";
        if (i < ConsoleCounts::kWaitBounds.size())
            number(out, ConsoleCounts::kWaitBounds[i]);
        else
            out += "+Inf";
        out += "\"} ";
        number(out, cumulative);
        out += '\n';
    }
    // The sum and count lines follow the buckets, as the histogram type requires.
    out += "orvanta_order_wait_seconds_sum ";
    number(out, counts.waitSum);
    out += "\norvanta_order_wait_seconds_count ";
    number(out, counts.waitCount);
    out += '\n';

    family(out, "orvanta_kiosk_link_losses_total", "counter",
           "Connections of the kiosk that stood and were lost, since the console started.");
    // Every listed kiosk, enabled or not, gets a loss series; one with no recorded loss reads 0.
    for (const MetricsKiosk& kiosk : figures.kiosks) {
        out += "orvanta_kiosk_link_losses_total";
        kioskLabels(out, kiosk);
        number(out, counts.linkLosses.value(kiosk.id, 0));
        out += '\n';
    }

    family(out, "orvanta_receipts_total", "counter",
           "Receipts that left the console by how they ended: printed, cancelled (by the "
           "operator), failed.");
    // One sample per receipt result, zeros included.
    for (std::size_t i = 0; i < kReceiptResults; ++i)
        labelledSample(out, "orvanta_receipts_total", "outcome", kReceiptWords[i],
                       counts.receipts[i]);

    family(out, "orvanta_journal_pending", "gauge",
           "Journal rows still waiting for the shared journal's server; 0 with a local journal "
           "only.");
    out += "orvanta_journal_pending ";
    number(out, quint64(figures.journalPending));
    out += '\n';
    return out;
}

#pragma once

#include "journal/JournalRecord.h"

#include <QHash>
#include <QString>
#include <QtGlobal>

#include <array>
#include <cstddef>

class TDeviceItem;
struct ReceiptOutcome;
enum TThreadState : int;

// How an order session ended, for the counts: the operator's three decisions and the
// ends without one.
enum class OrderOutcome {
    Confirmed,    // the operator confirmed
    Cancelled,    // the operator cancelled
    Returned,     // the operator sent the customer back to the order
    PaymentEnded, // the kiosk ended the payment itself
    KioskLost,    // the kiosk's connection ended during the payment
    KioskLeft,    // the kiosk left the payment otherwise (disabled, refused, another state)
    Removed,      // the operator deleted the kiosk
    Closed,       // the window went without a decision, or the console ended
};
inline constexpr std::size_t kOrderOutcomes = 8;

// How a receipt that left the console ended.
enum class ReceiptResult { Printed, Cancelled, Failed };
inline constexpr std::size_t kReceiptResults = 3;

// The console's counts since it started, as a value: what the web face's figures are
// made from. Counts only grow within a run.
struct ConsoleCounts {
    // The upper bounds of the decided orders' wait buckets, in seconds; the last bucket,
    // above them all, is +Inf.
    static constexpr std::array<double, 7> kWaitBounds{5, 10, 20, 30, 60, 120, 300};

    std::array<quint64, kOrderOutcomes> orders{};
    // Decided orders by the first bucket their wait fits in (not cumulative).
    std::array<quint64, kWaitBounds.size() + 1> waitBuckets{};
    double waitSum = 0;
    quint64 waitCount = 0;
    std::array<quint64, kReceiptResults> receipts{};
    // Connections that stood and ended other than by the operator, by the kiosk's id.
    QHash<QString, quint64> linkLosses;
    // Grows with every change above: a face that shows the counts can tell it has news.
    quint64 generation = 0;
};

// Keeps the console's counts as the core hears of its orders, kiosks and receipts.
//
// Main thread only.
class ConsoleMetrics {
public:
    const ConsoleCounts& Counts() const { return m_counts; }

    // An order session ended; waitSeconds is how long its customer waited. Only the
    // operator's decisions count into the wait histogram: the other ends say nothing
    // about how fast the counter answers.
    void OrderEnded(OrderOutcome outcome, double waitSeconds);
    // A state the kiosk's link reached. A connection that stood (the version accepted)
    // and ends in disconnected or error counts as a loss, unless the operator ended it by
    // disabling the kiosk: the journal's rule for a lost connection.
    void KioskState(const TDeviceItem& device, TThreadState state);
    void ReceiptFinished(const ReceiptOutcome& outcome);

    // The outcome of an order session's end as the core tells it.
    static OrderOutcome OutcomeOf(JournalDecision decision, bool removed, bool left, bool lost);

private:
    ConsoleCounts m_counts;
    QHash<QString, bool> m_linked; // by kiosk id: its connection stands
};

/*
 * Turns the core's reports of ended orders, kiosk link states and finished receipts into the
 * running ConsoleCounts, and maps a journal decision plus a session's end flags to one
 * OrderOutcome. Each method that changes a count also raises generation, so a face polling
 * Counts() can compare it with the value it last saw. KioskState keeps its own per-kiosk link
 * flag, so a loss is counted only after a reachable state was reported for that kiosk.
 */
#include "console/ConsoleMetrics.h"

#include "console/OrderAlerts.h"
#include "kiosk/DeviceItem.h"
#include "printing/ReceiptSpooler.h"

void ConsoleMetrics::OrderEnded(OrderOutcome outcome, double waitSeconds) {
    ++m_counts.orders[std::size_t(outcome)];
    switch (outcome) {
    case OrderOutcome::Confirmed:
    case OrderOutcome::Cancelled:
    case OrderOutcome::Returned: {
        std::size_t bucket = 0;
        // Finds the first bucket whose bound the wait does not exceed. For example, 25 s passes 5,
        // 10 and 20 and stops at 30, which is bucket 3. Exactly 5 s stays in bucket 0, and 400 s
        // passes all seven bounds and lands in bucket 7, the +Inf one.
        while (bucket < ConsoleCounts::kWaitBounds.size() &&
               waitSeconds > ConsoleCounts::kWaitBounds[bucket])
            ++bucket;
        ++m_counts.waitBuckets[bucket];
        m_counts.waitSum += waitSeconds;
        ++m_counts.waitCount;
        break;
    }
    default:
        break;
    }
    ++m_counts.generation;
}

void ConsoleMetrics::KioskState(const TDeviceItem& device, TThreadState state) {
    if (TOrderAlerts::Reachable(state)) {
        m_linked.insert(device.Id, true);
        return;
    }
    if (state != tsDisconnected && state != tsError) {
        // Waiting, connecting, a refused version: no connection stands any more, but the
        // one that did already ended (or none was made).
        if (state == tsObsoleteVersion || state == tsSuspended)
            m_linked.insert(device.Id, false);
        return;
    }
    // A loss needs a connection that stood and a kiosk that is still enabled. For a kiosk disabled
    // by the operator, or one that never connected, the flag is only cleared.
    if (m_linked.value(device.Id, false) && device.Enabled()) {
        ++m_counts.linkLosses[device.Id];
        ++m_counts.generation;
    }
    m_linked.insert(device.Id, false);
}

void ConsoleMetrics::ReceiptFinished(const ReceiptOutcome& outcome) {
    const ReceiptResult result = outcome.cancelled ? ReceiptResult::Cancelled
                                 : outcome.ok      ? ReceiptResult::Printed
                                                   : ReceiptResult::Failed;
    ++m_counts.receipts[std::size_t(result)];
    ++m_counts.generation;
}

OrderOutcome ConsoleMetrics::OutcomeOf(JournalDecision decision, bool removed, bool left,
                                       bool lost) {
    switch (decision) {
    case JournalDecision::Confirmed:
        return OrderOutcome::Confirmed;
    case JournalDecision::Cancelled:
        return OrderOutcome::Cancelled;
    case JournalDecision::Returned:
        return OrderOutcome::Returned;
    case JournalDecision::Ended:
        return OrderOutcome::PaymentEnded;
    case JournalDecision::Open:
    case JournalDecision::Closed:
        break;
    }
    // Without a decision the flags are checked in this order. A deleted kiosk reads Removed even
    // if its link was also lost, and lost wins over left.
    if (removed)
        return OrderOutcome::Removed;
    if (lost)
        return OrderOutcome::KioskLost;
    return left ? OrderOutcome::KioskLeft : OrderOutcome::Closed;
}

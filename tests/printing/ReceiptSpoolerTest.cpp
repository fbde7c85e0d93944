/*
 * Drives one ReceiptSpooler per test. Work is submitted as callables that the spooler runs one
 * after another off the test thread, and what it reports comes back through its finished, progress
 * and drawerFinished signals, collected by Recorder or local lambdas. Each test submits, then
 * blocks in waitForIdle with a timeout before reading what was collected. Binary semaphores hold a
 * job inside its callable, so the test can cancel, delete an owner or queue more work while that
 * job is known to be running.
 */
#include "printing/ReceiptSpooler.h"

#include "platform/Error.h"

#include "TestUtil.h"

#include <gtest/gtest.h>

#include <QObject>

#include <map>
#include <semaphore>
#include <thread>
#include <vector>

namespace {

// Records what the spooler tells the main thread, per job.
struct Recorder {
    // With the spooler as context object, each lambda runs in the spooler's own thread (here the
    // test's), and the connections end when the spooler is destroyed. order gets one entry per
    // finished signal, so a repeat would show.
    explicit Recorder(ReceiptSpooler& spooler) {
        QObject::connect(&spooler, &ReceiptSpooler::finished, &spooler,
                         [this](int job, const ReceiptOutcome& outcome) {
                             order.push_back(job);
                             outcomes[job] = outcome;
                         });
        QObject::connect(&spooler, &ReceiptSpooler::progress, &spooler,
                         [this](int job, qint64 sent, qint64 total) {
                             lastProgress[job] = {sent, total};
                         });
    }
    std::vector<int> order;
    std::map<int, ReceiptOutcome> outcomes;
    std::map<int, std::pair<qint64, qint64>> lastProgress;
};

// Reports 0, 100, and so on up to total, then total once more, so the last report is always
// (total, total). For 1050 the loop stops at 1000 and the final call sends 1050. Returns one
// warning and a status text with a false third field.
ReceiptDelivery deliverInSteps(ReceiptProgress& progress, qint64 total) {
    for (qint64 sent = 0; sent <= total; sent += 100)
        progress.report(std::min(sent, total), total);
    progress.report(total, total);
    return {{QStringLiteral("бумага заканчивается")}, QStringLiteral("в порядке"), false};
}

// Job b throws the project's exception and c a std::runtime_error. Both become failed outcomes
// carrying the exception's text, and jobs after a failure still run.
TEST(ReceiptSpooler, JobsRunInOrderAndReportProgressOutcomeAndWarnings) {
    ReceiptSpooler spooler;
    Recorder seen(spooler);
    const int a = spooler.submit(QStringLiteral("A"),
                                 [](ReceiptProgress& p) { return deliverInSteps(p, 1000); });
    const int b = spooler.submit(QStringLiteral("B"), [](ReceiptProgress&) -> ReceiptDelivery {
        throw orvanta::Exception(QStringLiteral("Принтер B: нет бумаги"));
    });
    const int c = spooler.submit(QStringLiteral("C"), [](ReceiptProgress&) -> ReceiptDelivery {
        throw std::runtime_error("socket");
    });
    EXPECT_TRUE(spooler.busy());
    ASSERT_TRUE(spooler.waitForIdle(10000));

    EXPECT_EQ(seen.order, (std::vector<int>{a, b, c}));
    const ReceiptOutcome& ok = seen.outcomes[a];
    EXPECT_TRUE(ok.ok);
    EXPECT_EQ(ok.printer, QStringLiteral("A"));
    EXPECT_EQ(ok.warnings, QStringList{QStringLiteral("бумага заканчивается")});
    EXPECT_EQ(ok.status, QStringLiteral("в порядке"));
    EXPECT_EQ(seen.lastProgress[a], (std::pair<qint64, qint64>{1000, 1000}));

    EXPECT_FALSE(seen.outcomes[b].ok);
    EXPECT_EQ(seen.outcomes[b].error, QStringLiteral("Принтер B: нет бумаги"));
    EXPECT_FALSE(seen.outcomes[c].ok);
    EXPECT_EQ(seen.outcomes[c].error, QStringLiteral("socket"));
}

TEST(ReceiptSpooler, CancelStopsTheRunningJobAndDropsAQueuedOne) {
    ReceiptSpooler spooler;
    Recorder seen(spooler);
    // Released from inside the first job, so the test cancels only once that job is running, while
    // the second still waits behind it.
    std::binary_semaphore started(0);
    bool queuedRan = false;
    const int running =
        spooler.submit(QStringLiteral("P"), [&started](ReceiptProgress& p) -> ReceiptDelivery {
            started.release();
            while (!p.cancelRequested())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return {{}, {}, true}; // what a sender does: stop, cut, say so
        });
    const int queued = spooler.submit(QStringLiteral("P"), [&queuedRan](ReceiptProgress&) {
        queuedRan = true;
        return ReceiptDelivery{};
    });
    ASSERT_TRUE(started.try_acquire_for(std::chrono::seconds(10)));
    // The queued job is cancelled first. It must be dropped without its callable ever running, yet
    // still get a finished outcome.
    spooler.cancel(queued);
    spooler.cancel(running);
    ASSERT_TRUE(spooler.waitForIdle(10000));

    // The running job returned normally, but its outcome counts as cancelled and not ok.
    EXPECT_TRUE(seen.outcomes[running].cancelled);
    EXPECT_FALSE(seen.outcomes[running].ok);
    EXPECT_TRUE(seen.outcomes[queued].cancelled);
    EXPECT_FALSE(queuedRan);
}

TEST(ReceiptSpooler, AJobOutlivesTheWindowThatAskedForIt) {
    ReceiptSpooler spooler;
    Recorder seen(spooler);
    std::binary_semaphore release(0);
    auto* window = new QObject;
    const int job = spooler.submit(
        QStringLiteral("P"),
        [&release](ReceiptProgress&) {
            release.acquire();
            return ReceiptDelivery{};
        },
        window);
    // The owner is deleted while the job is held on the semaphore, so it is gone by the time the
    // job finishes.
    delete window;
    release.release();
    ASSERT_TRUE(spooler.waitForIdle(10000));
    EXPECT_TRUE(seen.outcomes[job].ok);
    EXPECT_FALSE(seen.outcomes[job].ownerAlive); // someone else must tell the operator
}

// The drawer's pulse never breaks into the receipt under way, and goes before every
// receipt still waiting; pulses keep their own order. A failure comes back with its text.
TEST(ReceiptSpooler, DrawerPulsesGoAfterTheRunningJobAndBeforeTheQueuedOnes) {
    ReceiptSpooler spooler;
    std::vector<QString> sent; // on the worker; read once the spooler is idle
    std::binary_semaphore started(0);
    std::binary_semaphore release(0);
    spooler.submit(QStringLiteral("P"), [&](ReceiptProgress&) {
        started.release();
        release.acquire();
        sent.push_back(QStringLiteral("A"));
        return ReceiptDelivery{};
    });
    // Waiting here makes sure A is running, not merely queued, when B and both drawer pulses are
    // submitted.
    ASSERT_TRUE(started.try_acquire_for(std::chrono::seconds(10)));
    spooler.submit(QStringLiteral("P"), [&](ReceiptProgress&) {
        sent.push_back(QStringLiteral("B"));
        return ReceiptDelivery{};
    });
    std::map<int, DrawerOutcome> drawers;
    QObject::connect(&spooler, &ReceiptSpooler::drawerFinished, &spooler,
                     [&](int job, const DrawerOutcome& outcome) { drawers[job] = outcome; });
    const int first = spooler.submitDrawer(QStringLiteral("P"), QStringLiteral("первый"),
                                           [&] { sent.push_back(QStringLiteral("drawer 1")); });
    const int second = spooler.submitDrawer(QStringLiteral("P"), QStringLiteral("второй"), [&] {
        sent.push_back(QStringLiteral("drawer 2"));
        // This pulse appends before throwing, so it shows in sent while its outcome carries the
        // error text.
        throw orvanta::Exception(QStringLiteral("Принтер P: нет связи"));
    });
    EXPECT_TRUE(spooler.busy());
    release.release();
    ASSERT_TRUE(spooler.waitForIdle(10000));

    // A finishes first, then the pulses in the order submitted, then B, although B was submitted
    // before them.
    EXPECT_EQ(sent, (std::vector<QString>{"A", "drawer 1", "drawer 2", "B"}));
    ASSERT_EQ(drawers.size(), 2u);
    EXPECT_TRUE(drawers[first].ok);
    EXPECT_EQ(drawers[first].printer, QStringLiteral("P"));
    EXPECT_EQ(drawers[first].reason, QStringLiteral("первый"));
    EXPECT_FALSE(drawers[second].ok);
    EXPECT_EQ(drawers[second].error, QStringLiteral("Принтер P: нет связи"));
    EXPECT_EQ(drawers[second].reason, QStringLiteral("второй"));
}

TEST(ReceiptSpooler, EndingTheSpoolerSendsWhatIsQueued) {
    // Atomic because the jobs increment it on the worker thread while the test reads it here.
    std::atomic<int> sent{0};
    {
        ReceiptSpooler spooler;
        for (int i = 0; i < 3; ++i) {
            spooler.submit(QStringLiteral("P"), [&sent](ReceiptProgress&) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                ++sent;
                return ReceiptDelivery{};
            });
        }
    }
    // The spooler left its scope with three 20 ms jobs still queued, and its destruction waited
    // for all of them to run.
    EXPECT_EQ(sent.load(), 3);
}

} // namespace

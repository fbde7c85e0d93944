/*
 * Drives a QStringListModel through single event-loop turns and checks what ListTurnChanges
 * gathers. Row data changes collapse into a list without repeats, kept in the order each row first
 * changed. Any insert, remove, move, reset or sort marks the whole list instead. The ready signal
 * comes once, after the turn, and Take or Clear empties the gathered state so that Pending turns
 * false.
 */
#include "console/ListTurnChanges.h"

#include "TestUtil.h"

#include <QSignalSpy>
#include <QStringListModel>

#include <gtest/gtest.h>

namespace {

using Changes = ListTurnChanges::Changes;

// A turn's changes come out once, at its end: each row once in the order it first
// changed, or the whole list once rows came, went or moved.
TEST(ListTurnChanges, ATurnsChangesComeOutOnceAtItsEnd) {
    // Each case gives a name, the edits made in one turn, and whether the whole list or only these
    // rows should come back.
    struct Case {
        const char* name;
        std::function<void(QStringListModel&)> turn;
        bool whole;
        std::vector<int> rows;
    };
    const auto set = [](QStringListModel& m, int row) {
        m.setData(m.index(row), QStringLiteral("x%1").arg(row));
    };
    const std::vector<Case> cases{
        {"rows once each, in first order",
         [&](QStringListModel& m) {
             set(m, 3);
             set(m, 1);
             set(m, 3);
             set(m, 1);
         },
         false,
         {3, 1}},
        {"a row added: the whole list",
         [&](QStringListModel& m) {
             set(m, 2);
             // An insert after a plain row change makes the whole turn a whole-list change, and
             // the row list is then expected to be empty.
             m.insertRows(0, 1);
             set(m, 0);
         },
         true,
         {}},
        {"a row removed", [](QStringListModel& m) { m.removeRows(4, 1); }, true, {}},
        {"a row moved", [](QStringListModel& m) { m.moveRows({}, 0, 1, {}, 3); }, true, {}},
        {"the list reset",
         [](QStringListModel& m) { m.setStringList({QStringLiteral("a")}); },
         true,
         {}},
        {"sorted", [](QStringListModel& m) { m.sort(0, Qt::DescendingOrder); }, true, {}},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh five-row model and watcher, so no case sees another case's
        // pending changes.
        QStringListModel model({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"),
                                QStringLiteral("d"), QStringLiteral("e")});
        ListTurnChanges changes(&model);
        QSignalSpy ready(&changes, &ListTurnChanges::ready);
        c.turn(model);
        EXPECT_EQ(ready.count(), 0) << c.name << ": not before the turn ends";
        EXPECT_TRUE(changes.Pending()) << c.name;
        // The signal only arrives once control goes back to the event loop, so the test waits for
        // it here.
        ASSERT_TRUE(testutil::waitUntil([&] { return ready.count() == 1; })) << c.name;
        const Changes taken = changes.Take();
        EXPECT_EQ(taken.whole, c.whole) << c.name;
        EXPECT_EQ(taken.rows, c.rows) << c.name;
        EXPECT_FALSE(changes.Pending()) << c.name;
        // Running the loop once more shows that no second ready follows the Take.
        QCoreApplication::processEvents();
        EXPECT_EQ(ready.count(), 1) << c.name << ": nothing more came";
    }
}

// What gathered and was taken, or cleared, is not given again; a new change is.
TEST(ListTurnChanges, TakenOrClearedIsNotGivenAgain) {
    QStringListModel model({QStringLiteral("a"), QStringLiteral("b")});
    ListTurnChanges changes(&model);
    QSignalSpy ready(&changes, &ListTurnChanges::ready);
    model.setData(model.index(0), QStringLiteral("A"));
    // Taking within the same turn empties the gathered rows, so the end of the turn finds nothing
    // and emits nothing.
    EXPECT_EQ(changes.Take().rows, std::vector<int>{0});
    QCoreApplication::processEvents();
    EXPECT_EQ(ready.count(), 0) << "taken before the turn's end: no signal left";

    // Clear drops the whole-list mark too, so only the later edit of row 1 is reported.
    changes.MarkWhole();
    changes.Clear();
    model.setData(model.index(1), QStringLiteral("B"));
    ASSERT_TRUE(testutil::waitUntil([&] { return ready.count() == 1; }));
    const Changes taken = changes.Take();
    EXPECT_FALSE(taken.whole);
    EXPECT_EQ(taken.rows, std::vector<int>{1});
}

} // namespace

/*
 * Checks that DeviceCellColors gives each thread state its background and foreground pair from the
 * dashboard settings and gives a disabled device the off pair. It also checks that CellColors
 * picks the empty pair when there is no item and follows an item's enabled flag.
 */
#include "console/DeviceStatus.h"

#include <gtest/gtest.h>

namespace {

TEST(DeviceStatus, CellColourPairOfEveryState) {
    TDashboardSettings s;
    // Distinct values so that a wrong pair cannot pass by chance.
    s.EmptyB = 1, s.EmptyF = 2, s.IdleB = 3, s.IdleF = 4, s.BusyB = 5, s.BusyF = 6;
    s.OrdFinishB = 7, s.OrdFinishF = 8, s.DiscB = 9, s.DiscF = 10, s.OffB = 11, s.OffF = 12;
    // Each pair is written {background, foreground}, matching the B and F settings above.
    const TCellColors idle{3, 4}, busy{5, 6}, finish{7, 8}, disc{9, 10}, off{11, 12};
    struct Case {
        TThreadState state;
        TCellColors enabled;
    };
    // Seven of the eleven states show the disconnected pair, and only connected and working-idle
    // share the idle pair.
    const Case table[] = {
        {tsSuspended, disc},       {tsWaiting, disc},
        {tsConnecting, disc},      {tsConnected, idle},
        {tsDisconnected, disc},    {tsWorkingIdle, idle},
        {tsWorkingOrder, busy},    {tsOrderingFinished, finish},
        {tsError, disc},           {tsWaitingVersion, disc},
        {tsObsoleteVersion, disc},
    };
    for (const Case& c : table) {
        EXPECT_EQ(DeviceCellColors(s, true, c.state), c.enabled) << "state " << int(c.state);
        EXPECT_EQ(DeviceCellColors(s, false, c.state), off) << "disabled, state " << int(c.state);
    }
    // A null item gets the empty pair {1, 2}.
    EXPECT_EQ(CellColors(s, nullptr), (TCellColors{1, 2}));

    auto item = TDeviceItem::Create();
    EXPECT_EQ(CellColors(s, item.get()), disc); // never started: suspended
    item->SetEnabled(false);
    EXPECT_EQ(CellColors(s, item.get()), off);
}

} // namespace

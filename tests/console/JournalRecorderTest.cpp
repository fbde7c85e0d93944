/*
 * Checks that a recorder built with empty paths stays disabled and keeps the default retention. It
 * also checks that it returns 0 for an opened order and still flushes successfully.
 */
#include "console/JournalRecorder.h"
#include "console/KioskOrder.h"

#include "kiosk/ClientThread.h"

#include <gtest/gtest.h>

namespace {

TEST(JournalRecorderTest, WithoutADataFolderNothingIsRecorded) {
    JournalRecorder recorder{QString(), QString()};
    EXPECT_FALSE(recorder.enabled());
    EXPECT_EQ(recorder.keepDays(), JournalRecorder::kDefaultKeepDays);
    auto device = TDeviceItem::Create(QStringLiteral("127.0.0.1"), 1);
    EXPECT_EQ(recorder.orderOpened(KioskOrder::Read(*device)), 0u);
    EXPECT_TRUE(recorder.flush(100));
}

} // namespace

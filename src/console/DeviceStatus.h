#pragma once

#include "common/Color.h"
#include "console/DashboardSettings.h"
#include "kiosk/ClientThread.h"

#include <QString>

// How a kiosk shows, in one place for every face of the console (the main window's list
// and tray icon, the board, the web pages): its image, its texts and its colours.

// The image of a kiosk's state in the list, 0..6; its name is DeviceIconName.
int DeviceImageIndex(const TDeviceItem& device);
// "list-<index>": the image's name, which a face turns into its picture.
QString DeviceIconName(const TDeviceItem& device);
QString DeviceAddressText(const TDeviceItem& device);
QString DeviceVersionText(const TDeviceItem& device);
// The tray's image: 0 none connected, 1 some of the enabled ones, 2 all of them.
int TrayImageIndex(const TDeviceItemList& devices);
// The health of a kiosk's link in a few words (the list's column "Связь") and in full
// (the row's tool tip).
QString DeviceHealthText(const TDeviceItem& device);
QString DeviceHealthHint(const TDeviceItem& device);

// Background and text colour of one cell, as stored (system colours unresolved).
struct TCellColors {
    TColor background = 0;
    TColor text = 0;
    bool operator==(const TCellColors&) const = default;
};
TCellColors EmptyCellColors(const TDashboardSettings& settings);
TCellColors DeviceCellColors(const TDashboardSettings& settings, bool enabled, TThreadState state);
// nullptr is the empty cell past the end of the list.
TCellColors CellColors(const TDashboardSettings& settings, const TDeviceItem* device);

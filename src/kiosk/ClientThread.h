#pragma once

// The kiosk link as one unit: the device records, their list and the connection thread.
#include "kiosk/DeviceItem.h"
#include "kiosk/DeviceItemList.h"
#include "kiosk/SocketThread.h"

/*
 * Keeps one process-wide observer pointer; each set replaces the previous one.
 */
#include "kiosk/KioskObserver.h"

namespace {
IKioskObserver* g_observer = nullptr;
}

void SetKioskObserver(IKioskObserver* observer) {
    g_observer = observer;
}

IKioskObserver* KioskObserver() {
    return g_observer;
}

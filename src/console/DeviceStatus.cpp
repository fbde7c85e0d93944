/*
 * Derives a kiosk's list image index, texts and board colours from its record's enabled flag,
 * thread state, version and link health. It also sums the whole list into a tray image index. Each
 * result is computed afresh from the record at every call, and board colours are picked from the
 * TDashboardSettings passed in.
 */
#include "console/DeviceStatus.h"

#include "kiosk/LinkErrorText.h"

int DeviceImageIndex(const TDeviceItem& device) {
    const bool terminating = device.ThreadTerminating();
    // A disabled kiosk shows 0 unless its thread is still ending, which shows 3 even when
    // disabled. Only an enabled kiosk whose thread is not ending reaches the state switch.
    if (!device.Enabled() && !terminating)
        return 0;
    if (terminating)
        return 3;
    switch (device.ThreadState()) {
    case tsSuspended:
        return 1;
    case tsWaiting:
    case tsWaitingVersion:
        return 2;
    case tsConnecting:
    case tsError:
    case tsObsoleteVersion:
        return 3;
    case tsConnected:
    case tsWorkingIdle:
        return 4;
    case tsDisconnected:
        return 0;
    case tsWorkingOrder:
        return 5;
    case tsOrderingFinished:
        return 6;
    }
    // Reached only by a state value outside the listed cases.
    return 0;
}

QString DeviceAddressText(const TDeviceItem& device) {
    return device.Address() + QStringLiteral(" : ") + QString::number(device.Port());
}

QString DeviceVersionText(const TDeviceItem& device) {
    const TVersion version = device.Version();
    // A zero version shows н/д instead of its digits.
    return version.IsZero() ? QStringLiteral("н/д") : version.VersionStr();
}

int TrayImageIndex(const TDeviceItemList& devices) {
    int connected = 0;
    int enabled = 0;
    for (const auto& device : devices) {
        const TThreadState state = device->ThreadState();
        // Only these three states count as connected, so a kiosk in tsOrderingFinished does not.
        // Enabled kiosks are counted separately.
        if (state == tsConnected || state == tsWorkingIdle || state == tsWorkingOrder)
            ++connected;
        if (device->Enabled())
            ++enabled;
    }
    if (connected == 0)
        return 0;
    // With 3 enabled kiosks, 2 connected gives 1 and 3 connected gives 2. None connected gives 0,
    // however many are enabled.
    return connected < enabled ? 1 : 2;
}

QString DeviceHealthText(const TDeviceItem& device) {
    const TDeviceHealth health = device.Health();
    const QString losses = QStringLiteral("потерь за сутки: %1").arg(health.lossesLast24h);
    // A standing connection is shown first, and the last error only when there is none. With
    // neither, the loss count is shown alone.
    if (health.connectedSince.isValid())
        return QStringLiteral("на связи с %1, %2")
            .arg(health.connectedSince.toString(QStringLiteral("dd.MM hh:mm")), losses);
    if (!health.lastError.isEmpty())
        return QStringLiteral("нет связи: %1, %2").arg(LinkErrorText(health.lastError), losses);
    return losses;
}

QString DeviceHealthHint(const TDeviceItem& device) {
    const TDeviceHealth health = device.Health();
    const QString never = QStringLiteral("нет");
    const QString format = QStringLiteral("dd.MM.yyyy hh:mm:ss");
    // The first arg fills %1 to %3 with the name and the two times, and the next two fill %4 and
    // %5. A missing time or error reads нет.
    return QStringLiteral("%1\nНа связи с: %2\nПоследняя строка от киоска: %3\n"
                          "Потерь связи за 24 часа: %4\nПоследняя ошибка: %5")
        .arg(device.Name,
             health.connectedSince.isValid() ? health.connectedSince.toString(format) : never,
             health.lastLineAt.isValid() ? health.lastLineAt.toString(format) : never)
        .arg(health.lossesLast24h)
        .arg(health.lastError.isEmpty() ? never : LinkErrorText(health.lastError));
}

QString DeviceIconName(const TDeviceItem& device) {
    return QStringLiteral("list-%1").arg(DeviceImageIndex(device));
}

TCellColors EmptyCellColors(const TDashboardSettings& settings) {
    return {settings.EmptyB, settings.EmptyF};
}

TCellColors DeviceCellColors(const TDashboardSettings& settings, bool enabled, TThreadState state) {
    // A disabled kiosk takes the Off colours, whatever its state.
    if (!enabled)
        return {settings.OffB, settings.OffF};
    switch (state) {
    case tsConnected:
    case tsWorkingIdle:
        return {settings.IdleB, settings.IdleF};
    case tsWorkingOrder:
        return {settings.BusyB, settings.BusyF};
    case tsOrderingFinished:
        return {settings.OrdFinishB, settings.OrdFinishF};
    // Every other state, such as connecting, waiting or error, uses the Disc colours.
    default:
        return {settings.DiscB, settings.DiscF};
    }
}

TCellColors CellColors(const TDashboardSettings& settings, const TDeviceItem* device) {
    if (!device)
        return EmptyCellColors(settings);
    return DeviceCellColors(settings, device->Enabled(), device->ThreadState());
}

/*
 * Keeps a bounded rolling log of timestamped kiosk lines and renders each one as text.
 */
#include "console/KioskLogLines.h"

const KioskLogLines::Entry& KioskLogLines::Add(const QString& kiosk, const QString& line) {
    // At kMaxLines the oldest entry goes before the push, so the log never holds more than
    // kMaxLines.
    if (m_lines.size() >= kMaxLines)
        m_lines.pop_front();
    m_lines.push_back({QTime::currentTime(), kiosk, line});
    return m_lines.back();
}

QString KioskLogLines::Format(const Entry& entry) {
    return entry.time.toString(QStringLiteral("hh:mm:ss.zzz")) + QStringLiteral("  ") +
           entry.kiosk + QStringLiteral("  ") + entry.line;
}

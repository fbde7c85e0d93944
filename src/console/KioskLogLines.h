#pragma once

#include <QString>
#include <QTime>

#include <deque>

// The console's "Лог работы": the last kMaxLines trace lines of all kiosks with the time
// they arrived, kept whatever any face shows, so that the log page (or any other view)
// can show all of them or one kiosk's at any moment.
class KioskLogLines {
public:
    static constexpr int kMaxLines = 10000;

    struct Entry {
        QTime time;
        QString kiosk;
        QString line;
    };

    // Keeps the line with the time now; the oldest goes when the log is full.
    const Entry& Add(const QString& kiosk, const QString& line);
    int Count() const { return static_cast<int>(m_lines.size()); }
    const std::deque<Entry>& Entries() const { return m_lines; }

    // The text a kept line shows as: "hh:mm:ss.zzz  kiosk  line".
    static QString Format(const Entry& entry);

private:
    std::deque<Entry> m_lines;
};

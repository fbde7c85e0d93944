#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

// Connected, Lost, Refused: a kiosk's connection. Started, Stopped: the console began and
// ended watching its kiosks (no kiosk): only that time tells how long a kiosk was there.
enum class JournalEventKind { Connected, Lost, Refused, Started, Stopped };

QString journalEventWord(JournalEventKind kind);
std::optional<JournalEventKind> journalEventFromWord(const QString& word);

// A connection event: a kiosk's connection came up, was lost or was refused, or the
// console started or stopped watching.
struct JournalEvent {
    QDateTime at;
    QString kiosk;
    JournalEventKind kind = JournalEventKind::Connected;
    QString text;
    QString console{}; // the console that watched the kiosk
};

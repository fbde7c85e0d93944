/*
 * Turns each connection event kind into the word stored for it and back; the reverse lookup runs
 * every kind through the forward mapping, so the two always agree.
 */
#include "journal/JournalEvent.h"

QString journalEventWord(JournalEventKind kind) {
    switch (kind) {
    case JournalEventKind::Connected:
        return QStringLiteral("connected");
    case JournalEventKind::Lost:
        return QStringLiteral("lost");
    case JournalEventKind::Refused:
        return QStringLiteral("refused");
    case JournalEventKind::Started:
        return QStringLiteral("started");
    case JournalEventKind::Stopped:
        return QStringLiteral("stopped");
    }
    // Reached only by a value outside the listed kinds, which reads as connected.
    return QStringLiteral("connected");
}

std::optional<JournalEventKind> journalEventFromWord(const QString& word) {
    for (JournalEventKind kind :
         {JournalEventKind::Connected, JournalEventKind::Lost, JournalEventKind::Refused,
          JournalEventKind::Started, JournalEventKind::Stopped})
        if (journalEventWord(kind) == word)
            return kind;
    // An unknown or differently cased word matches no kind.
    return std::nullopt;
}

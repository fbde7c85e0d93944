#include "journal/JournalCommandLine.h"

#include "journal/JournalCsv.h"
#include "journal/JournalReader.h"
#include "journal/JournalSource.h"

#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QList>
#include <QStringList>

#include <cstdio>
#include <memory>

namespace {

constexpr int kJournalFailed = 2;

int journalFailure(const QString& text) {
    std::fprintf(stderr, "orvanta-console journal: %s\n", text.toLocal8Bit().constData());
    return kJournalFailed;
}

// The totals of the period as CSV. Without --from the period starts with the journal's
// first order or connection event, so that a kiosk's availability is its share of the
// time the journal knows of, not of the years before it.
int journalSummary(JournalReader& reader, QDateTime from, QDateTime to, QFile& out) {
    if (!to.isValid())
        to = QDate(9999, 1, 1).startOfDay();
    if (!from.isValid()) {
        from = reader.firstTime();
        if (!from.isValid() && !reader.lastError().isEmpty())
            return journalFailure(reader.lastError());
        if (!from.isValid() || from > to)
            from = to;
    }
    const bool written = JournalCsv::writeSummary(reader, from, to, out);
    out.flush();
    if (!written)
        return journalFailure(reader.lastError().isEmpty() ? out.errorString()
                                                           : reader.lastError());
    return 0;
}

} // namespace

int runJournalCommand(int argc, char** argv, const QString& folder, const QString& iniFileName) {
    QCoreApplication app(argc, argv); // Qt SQL finds its driver through the application
    const QString usage = QStringLiteral(
        "вызов: orvanta-console journal --csv|--summary [--from ГГГГ-ММ-ДД] [--to ГГГГ-ММ-ДД]");
    bool csv = false;
    bool summary = false;
    QDateTime from;
    QDateTime to;
    const QStringList args = QCoreApplication::arguments().mid(2);
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        if (arg == QLatin1String("--csv")) {
            csv = true;
        } else if (arg == QLatin1String("--summary")) {
            summary = true;
        } else if (arg == QLatin1String("--from") || arg == QLatin1String("--to")) {
            if (i + 1 >= args.size())
                return journalFailure(QStringLiteral("после %1 нужна дата\n%2").arg(arg, usage));
            const QString text = args[++i];
            const QDate day = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
            if (!day.isValid())
                return journalFailure(
                    QStringLiteral("%1 %2: это не дата ГГГГ-ММ-ДД\n%3").arg(arg, text, usage));
            // Days of the venue's own calendar; --to takes in the whole of its day.
            if (arg == QLatin1String("--from"))
                from = day.startOfDay();
            else
                to = day.addDays(1).startOfDay();
        } else {
            return journalFailure(QStringLiteral("неизвестный аргумент %1\n%2").arg(arg, usage));
        }
    }
    if (csv == summary)
        return journalFailure(usage);
    if (from.isValid() && to.isValid() && from >= to)
        return journalFailure(QStringLiteral("дата --from позже даты --to"));
    if (folder.isEmpty())
        return journalFailure(QStringLiteral("нет папки данных"));

    JournalSource source = JournalSource::fromIni(iniFileName);
    // A year of a chain's orders may take the server longer than a window's read may; a
    // script that waits too long is stopped by whoever runs it.
    source.statementTimeoutMs = 0;
    const std::unique_ptr<JournalReader> reader = source.shared()
                                                      ? std::make_unique<JournalReader>(source)
                                                      : std::make_unique<JournalReader>(folder);
    if (!reader->open())
        return journalFailure(
            source.shared()
                ? QStringLiteral("общий журнал на сервере %1:%2 (база %3) не читается: %4")
                      .arg(source.host)
                      .arg(source.port)
                      .arg(source.database, reader->lastError())
                : reader->lastError());
    QFile out;
    if (!out.open(stdout, QIODevice::WriteOnly))
        return journalFailure(out.errorString());
    if (summary)
        return journalSummary(*reader, from, to, out);
    JournalQuery query;
    query.from = from;
    query.to = to;
    // A file that is no journal fails on its first read: said before a line is printed,
    // so that a script never takes a bare header for an empty period.
    [[maybe_unused]] const QList<JournalRecord> first = reader->orders(query, 1);
    if (!reader->lastError().isEmpty())
        return journalFailure(reader->lastError());
    const bool written = JournalCsv::write(*reader, query, out);
    out.flush();
    if (!written)
        return journalFailure(reader->lastError().isEmpty() ? out.errorString()
                                                            : reader->lastError());
    return 0;
}

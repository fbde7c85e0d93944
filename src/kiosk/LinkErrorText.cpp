/*
 * Turns a kiosk link's English error text into Russian wording for the operator, keeping the
 * system's text in brackets. LinkErrorText trims the text and tries a sequence of forms, and the
 * first that fits wins: an exact own text from kTexts, the host-not-found form, a reason followed
 * by host:port, a known prefix before a reason, an invalid-escape text, a bare reason, and finally
 * a generic wording. Socket reasons are looked up in kReasons without case.
 */
#include "kiosk/LinkErrorText.h"

#include <QRegularExpression>

namespace {

struct Wording {
    const char* system;
    const char16_t* words;
};

// The reasons a socket gives (strerror in the C locale) that a kiosk's link meets.
constexpr Wording kReasons[] = {
    {"Connection refused", u"соединение отклонено"},
    {"Connection timed out", u"киоск не отвечает"},
    {"Connection reset by peer", u"соединение сброшено"},
    {"Broken pipe", u"соединение разорвано"},
    {"No route to host", u"нет маршрута до киоска"},
    {"Network is unreachable", u"сеть недоступна"},
    {"Host is unreachable", u"киоск недоступен"},
    {"Network is down", u"сеть отключена"},
    {"Connection aborted", u"соединение прервано"},
    {"Software caused connection abort", u"соединение прервано"},
    {"Too many open files", u"не хватает дескрипторов файлов"},
    {"Cannot allocate memory", u"не хватает памяти"},
};

// The link's own texts, and the prefixes the socket puts before a reason.
constexpr Wording kTexts[] = {
    {"Disconnected by zero length data", u"киоск закрыл соединение"},
    {"Line too long", u"слишком длинная строка от киоска"},
    {"Not connected", u"нет соединения"},
    {"Connection closed", u"соединение закрыто"},
    {"Cancelled", u"остановлено"},
    {"std::bad_alloc", u"не хватает памяти"},
};

// An empty result means an unknown reason; each caller then falls back to a generic wording of its
// own.
QString reasonWords(const QString& reason) {
    for (const Wording& w : kReasons)
        if (reason.compare(QLatin1String(w.system), Qt::CaseInsensitive) == 0)
            return QString::fromUtf16(w.words);
    return {};
}

// A single Cyrillic character is enough to count the whole text as already translated.
bool hasCyrillic(const QString& text) {
    for (const QChar ch : text)
        if (ch.script() == QChar::Script_Cyrillic)
            return true;
    return false;
}

} // namespace

QString LinkErrorText(const QString& error) {
    const QString text = error.trimmed();
    // The untrimmed original is returned, so surrounding whitespace is kept as it came.
    if (text.isEmpty() || hasCyrillic(text))
        return error;
    const auto detail = [&](const QString& words, const QString& system) {
        return QStringLiteral("%1 (%2)").arg(words, system);
    };

    // Own texts must match exactly, with case, unlike socket reasons.
    for (const Wording& w : kTexts)
        if (text == QLatin1String(w.system))
            return detail(QString::fromUtf16(w.words), text);

    // "Host not found: kiosk-3 (Name or service not known)"
    static const QRegularExpression notFound(QStringLiteral("^Host not found: (.*) \\((.*)\\)$"));
    // For "Host not found: kiosk-3 (Name or service not known)", captured(2) is the system reason,
    // placed in the bracket, and captured(1) is the host, which goes last after the comma.
    if (const auto m = notFound.match(text); m.hasMatch())
        return QStringLiteral("адрес киоска не найден (Host not found: %1), %2")
            .arg(m.captured(2), m.captured(1));

    // "Connection refused: 127.0.0.1:7000": a failed connection and where it went.
    static const QRegularExpression atPlace(QStringLiteral("^(.*?): (\\S+):(\\d+)$"));
    if (const auto m = atPlace.match(text); m.hasMatch()) {
        const QString reason = m.captured(1);
        const QString words = reasonWords(reason);
        return QStringLiteral("%1, %2:%3")
            .arg(detail(words.isEmpty() ? QStringLiteral("ошибка соединения") : words, reason),
                 m.captured(2), m.captured(3));
    }

    // "Read error: Connection reset by peer"
    const struct {
        const char* prefix;
        const char16_t* words;
    } prefixes[] = {
        {"Read error: ", u"ошибка чтения"},
        {"Write error: ", u"ошибка записи"},
        {"poll: ", u"ошибка ожидания данных"},
    };
    for (const auto& p : prefixes) {
        if (!text.startsWith(QLatin1String(p.prefix)))
            continue;
        // Only the part after the prefix is looked up, while the bracket keeps the whole text. For
        // example, "Read error: Connection reset by peer" reads "соединение сброшено (Read error:
        // Connection reset by peer)".
        const QString words = reasonWords(text.mid(qstrlen(p.prefix)));
        return detail(words.isEmpty() ? QString::fromUtf16(p.words) : words, text);
    }

    if (text.startsWith(QLatin1String("Invalid escape")))
        return detail(QStringLiteral("ошибка в данных киоска"), text);
    // A bare reason such as "Broken pipe" still gets its own wording.
    if (const QString words = reasonWords(text); !words.isEmpty())
        return detail(words, text);
    // Any other text gets the generic link wording with the text in brackets.
    return detail(QStringLiteral("ошибка связи"), text);
}

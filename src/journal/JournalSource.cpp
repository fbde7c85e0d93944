#include "journal/JournalSource.h"

#include "core/IniFile.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSysInfo>

#include <algorithm>

#include <sys/stat.h>

namespace {

const QString kSection = QStringLiteral("Journal");

// The password, or the reason there is none, in words for the operator.
bool readPasswordFile(const QString& fileName, QString& password, QString& error) {
    struct stat st {};
    if (::stat(QFile::encodeName(fileName).constData(), &st) != 0) {
        error = QStringLiteral("файл пароля журнала %1 не найден").arg(fileName);
        return false;
    }
    // A password others can read is a password of the whole machine: refuse it before
    // reading a byte, so that the mistake is mended rather than lived with.
    if (st.st_mode & (S_IRWXG | S_IRWXO)) {
        error = QStringLiteral("файл пароля журнала %1 доступен не только владельцу (права %2); "
                               "оставьте его только владельцу: chmod 600 %1")
                    .arg(fileName)
                    .arg(st.st_mode & 0777, 3, 8, QLatin1Char('0'));
        return false;
    }
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("файл пароля журнала %1 не читается: %2")
                    .arg(fileName, file.errorString());
        return false;
    }
    // An editor's last line break is no part of the password.
    password = QString::fromUtf8(file.readAll()).section(QLatin1Char('\n'), 0, 0);
    if (password.endsWith(QLatin1Char('\r')))
        password.chop(1);
    return true;
}

} // namespace

JournalSource JournalSource::fromIni(const QString& iniFileName) {
    JournalSource source;
    source.console = QSysInfo::machineHostName();
    // No settings file: the local journal, and no file to try to open for nothing.
    if (iniFileName.isEmpty())
        return source;
    const TIniFile ini(iniFileName);
    source.driver = ini.ReadString(kSection, QStringLiteral("Driver"), source.driver).trimmed();
    source.host = ini.ReadString(kSection, QStringLiteral("Host"), QString());
    source.port = ini.ReadInteger(kSection, QStringLiteral("Port"), source.port);
    source.database = ini.ReadString(kSection, QStringLiteral("Database"), QString());
    source.user = ini.ReadString(kSection, QStringLiteral("User"), QString());
    source.console = ini.ReadString(kSection, QStringLiteral("Console"), source.console);
    if (source.console.isEmpty())
        source.console = QSysInfo::machineHostName();
    source.passwordFile = ini.ReadString(kSection, QStringLiteral("PasswordFile"), {});
    source.readPassword();
    return source;
}

QString JournalSource::connectOptions() const {
    return QStringLiteral("connect_timeout=5;keepalives=1;keepalives_idle=5;"
                          "keepalives_interval=3;keepalives_count=3;tcp_user_timeout=15000;"
                          "options='-c statement_timeout=%1'")
        .arg(statementTimeoutMs);
}

void JournalSource::configure(QSqlDatabase& db) const {
    db.setHostName(host);
    db.setPort(port);
    db.setDatabaseName(database);
    db.setUserName(user);
    db.setPassword(password);
    db.setConnectOptions(connectOptions());
}

void JournalSource::readPassword() {
    password.clear();
    error.clear();
    if (!passwordFile.isEmpty())
        readPasswordFile(passwordFile, password, error);
}

namespace {

// What the server or libpq says, by the words of their messages (the codes do not reach
// the driver's error), and what it means for the operator.
struct KnownError {
    const char* words;
    const char* meaning;
};

const KnownError kKnownErrors[] = {
    {"terminating connection", "сервер закрыл соединение"},
    {"server closed the connection", "сервер закрыл соединение"},
    {"connection to server was lost", "сервер закрыл соединение"},
    {"no connection to the server", "нет соединения с сервером"},
    {"could not receive data", "сервер закрыл соединение"},
    {"could not send data", "сервер закрыл соединение"},
    {"connection refused", "сервер не принимает соединения"},
    {"could not translate host name", "имя сервера не найдено"},
    {"name or service not known", "имя сервера не найдено"},
    {"no route to host", "сервер недоступен по сети"},
    {"network is unreachable", "сервер недоступен по сети"},
    {"statement timeout", "сервер не выполнил запрос за отведённое время"},
    {"timeout expired", "сервер не ответил вовремя"},
    {"timed out", "сервер не ответил вовремя"},
    {"password authentication failed", "сервер не принял имя пользователя или пароль"},
    {"no password supplied", "сервер требует пароль, а его нет"},
    {"authentication failed", "сервер не принял имя пользователя или пароль"},
    {"no pg_hba.conf entry", "сервер не пускает этого пользователя с этой машины"},
    {"role", "на сервере нет такого пользователя"},
    {"database", "на сервере нет такой базы данных"},
    {"permission denied", "нет прав на таблицы журнала на сервере"},
    {"too many connections", "у сервера нет свободных соединений"},
    {"starting up", "сервер запускается"},
    {"shutting down", "сервер останавливается"},
};

} // namespace

QString JournalSource::describeError(const QString& reason) {
    const QString text = reason.simplified();
    // Our own texts (a password file, a missing driver) are Russian already.
    const auto letter =
        std::find_if(text.cbegin(), text.cend(), [](QChar c) { return c.isLetter(); });
    if (letter == text.cend() || letter->script() == QChar::Script_Cyrillic)
        return text;
    const QString lower = text.toLower();
    for (const KnownError& known : kKnownErrors) {
        const QString words = QString::fromLatin1(known.words);
        // "role ... does not exist", "database ... does not exist".
        const bool missing = words == QStringLiteral("role") || words == QStringLiteral("database");
        if (missing ? lower.contains(QStringLiteral("\"")) &&
                          lower.contains(words + QLatin1Char(' ')) &&
                          lower.contains(QStringLiteral("does not exist"))
                    : lower.contains(words))
            return QStringLiteral("%1 (%2)").arg(QString::fromUtf8(known.meaning), text);
    }
    return QStringLiteral("ошибка сервера (%1)").arg(text);
}

QString JournalSource::missingDriverText() {
    return QStringLiteral("нет драйвера PostgreSQL для Qt (пакет libqt6sql6-psql)");
}

/*
 * Reads and writes the "Web" section of the configuration file through TIniFile, and makes and
 * checks the access token that guards the service. LoadWebSettings takes each key's default from a
 * default-constructed TWebSettings, and also falls back to it for a port outside 1-65535.
 * SaveWebSettings writes all five keys and saves at once. MakeWebTokenIfNeeded uses
 * WebTokenAcceptable to decide whether the enabled settings need a new token from NewWebToken.
 */
#include "console/WebSettings.h"

#include "core/IniFile.h"

#include <QByteArray>
#include <QRandomGenerator>

#include <algorithm>
#include <array>

namespace {

const QString kSection = QStringLiteral("Web");

// True only for the base64url alphabet: ASCII letters, digits, '-' and '_'; a letter outside ASCII
// fails.
bool urlSafe(QChar c) {
    return (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
           (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
           (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('-') ||
           c == QLatin1Char('_');
}

} // namespace

TWebSettings LoadWebSettings(const QString& iniFileName) {
    const TIniFile ini(iniFileName);
    const TWebSettings defaults;
    TWebSettings s;
    s.Enabled = ini.ReadBool(kSection, QStringLiteral("Enabled"), defaults.Enabled);
    // A port the service cannot take is the operator's typo: the service keeps to the
    // port the address on every tablet and TV was made with.
    const int port = ini.ReadInteger(kSection, QStringLiteral("Port"), defaults.Port);
    // For example, 0 or 70000 gives defaults.Port (8787); a value that is no number already gives
    // the default through ReadInteger.
    s.Port = port >= 1 && port <= 65535 ? port : defaults.Port;
    s.Listen = ini.ReadString(kSection, QStringLiteral("Listen"), defaults.Listen).trimmed();
    s.Token = ini.ReadString(kSection, QStringLiteral("Token"), defaults.Token).trimmed();
    s.ShowSums = ini.ReadBool(kSection, QStringLiteral("ShowSums"), defaults.ShowSums);
    return s;
}

void SaveWebSettings(const TWebSettings& s, const QString& iniFileName) {
    TIniFile ini(iniFileName);
    ini.WriteBool(kSection, QStringLiteral("Enabled"), s.Enabled);
    ini.WriteInteger(kSection, QStringLiteral("Port"), s.Port);
    ini.WriteString(kSection, QStringLiteral("Listen"), s.Listen);
    ini.WriteString(kSection, QStringLiteral("Token"), s.Token);
    ini.WriteBool(kSection, QStringLiteral("ShowSums"), s.ShowSums);
    // Nothing reaches the disk before this call, so a save that throws leaves the earlier file as
    // it was.
    ini.UpdateFile();
}

QString NewWebToken() {
    std::array<quint32, 8> words{}; // 256 bits
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    // The 8 words give 32 bytes, and 256 bits at 6 bits a character need 43 characters once the
    // padding is left off.
    const QByteArray bytes(reinterpret_cast<const char*>(words.data()),
                           static_cast<qsizetype>(sizeof words));
    return QString::fromLatin1(
        bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

bool WebTokenAcceptable(const QString& token) {
    // "1234" fails on its length; a 43-character token from NewWebToken passes both tests.
    return token.size() >= TWebSettings::kMinTokenLength &&
           std::all_of(token.begin(), token.end(), urlSafe);
}

bool MakeWebTokenIfNeeded(TWebSettings& settings) {
    // Disabled settings keep their token as it is, even an empty one, and report false.
    if (!settings.Enabled || WebTokenAcceptable(settings.Token))
        return false;
    settings.Token = NewWebToken();
    return true;
}

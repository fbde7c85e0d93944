#pragma once

#include <QString>

// How the console serves its board, its API and its metrics to other machines: section
// "Web" of the configuration file.
struct TWebSettings {
    static constexpr int kDefaultPort = 8787;
    // A token made by NewWebToken: 32 random bytes, base64url without padding.
    static constexpr int kTokenLength = 43;
    // The shortest token served with: 22 characters of the base64url alphabet carry 132
    // bits, however the token was made.
    static constexpr int kMinTokenLength = 22;

    bool Enabled = false; // serve the board, the API and the metrics
    int Port = kDefaultPort;
    QString Listen;        // the address to listen on; empty: every address
    QString Token;         // the key every request carries; made at the first enabling
    bool ShowSums = false; // the waiting order's sum in the API and on the page

    bool operator==(const TWebSettings&) const = default;
};

// Reads section "Web"; a missing key keeps its default, and so does a port that is no
// number or lies outside 1-65535. The address and the token are read without the spaces
// around them.
TWebSettings LoadWebSettings(const QString& iniFileName);
// Writes the five keys and saves the file; throws orvanta::Exception when the file cannot
// be written (the file on disk is then unchanged).
void SaveWebSettings(const TWebSettings& settings, const QString& iniFileName);

// A new access token: 32 bytes of the system's random source, base64url without padding
// (43 characters of A-Z, a-z, 0-9, '-' and '_'), so it stands in a URL as it is.
QString NewWebToken();
// Whether a token is fit to guard the service: at least kMinTokenLength characters, all
// of them URL-safe (a hand-edited "1234" or a key with spaces or '&' is not).
bool WebTokenAcceptable(const QString& token);
// The token is made at the first enabling: settings that are enabled and have no token
// fit to serve with get a new one. True when it made one (the caller saves the settings).
bool MakeWebTokenIfNeeded(TWebSettings& settings);

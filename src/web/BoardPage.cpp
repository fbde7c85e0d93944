/*
 * Builds the board page by reading its HTML, style and script from the program's resources, then
 * filling the HTML's placeholders with the style, the script and a Content-Security-Policy that
 * names the SHA-256 hash of each.
 */
#include "web/BoardPage.h"

#include <QCryptographicHash>
#include <QFile>

namespace {

QByteArray resource(const char* name) {
    QFile file(QStringLiteral(":/web/board/") + QLatin1String(name));
    // A resource that cannot be opened gives an empty array, so the page is made all the same.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray sha256(const QByteArray& text) {
    return "'sha256-" + QCryptographicHash::hash(text, QCryptographicHash::Sha256).toBase64() + "'";
}

} // namespace

QByteArray BoardPage() {
    const QByteArray css = resource("board.css");
    const QByteArray js = resource("board.js");
    // The browser hashes the exact text between the tags, so the sources go in unchanged.
    const QByteArray policy = "default-src 'none'; script-src " + sha256(js) + "; style-src " +
                              sha256(css) +
                              "; connect-src 'self'; img-src data:; base-uri 'none'; "
                              "form-action 'none'";
    QByteArray page = resource("board.html");
    page.replace("@CSP@", policy);
    page.replace("/*@CSS@*/", css);
    page.replace("/*@JS@*/", js);
    return page;
}

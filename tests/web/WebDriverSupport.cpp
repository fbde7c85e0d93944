/*
 * Runs a headless Chromium for tests through a chromedriver child process. Start launches the
 * driver on a free loopback port, polls its status until it is ready and opens one session; Open,
 * SetWindowSize and Run then each send one WebDriver command into that session. Every command is a
 * hand-built HTTP/1.1 request sent with httpExchange: the answer's JSON "value" is returned, or on
 * failure an undefined value with the reason left in m_error. Start must succeed first, since the
 * other calls build their paths from m_session, and the destructor ends the session before it
 * stops the driver.
 */
#include "WebDriverSupport.h"

#include "HttpSupport.h"
#include "TestUtil.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QStandardPaths>

namespace {

// Tries the three names in this order on the search path and returns the first one found; it is
// empty when none is installed, and both Missing and Start rely on that.
QString findChromium() {
    for (const char* name : {"chromium", "chromium-browser", "google-chrome"}) {
        const QString path = QStandardPaths::findExecutable(QString::fromLatin1(name));
        if (!path.isEmpty())
            return path;
    }
    return {};
}

} // namespace

// Each absent tool is listed, so with neither installed the reason names both, joined by " and ",
// followed by a package hint; the result is empty only when both tools are found.
QString HeadlessBrowser::Missing() {
    QStringList missing;
    if (findChromium().isEmpty())
        missing << "chromium";
    if (QStandardPaths::findExecutable("chromedriver").isEmpty())
        missing << "chromedriver";
    return missing.isEmpty() ? QString()
                             : missing.join(" and ") + " not installed (Debian: chromium, "
                                                       "chromium-driver)";
}

HeadlessBrowser::~HeadlessBrowser() {
    // The session's end closes the browser; chromedriver then goes quietly.
    if (!m_session.isEmpty())
        command("DELETE", "/session/" + m_session, {}, 10000);
    // Terminate first so the driver can exit by itself; kill it only if it has not finished within
    // five seconds, then wait again so the process does not outlive the test.
    if (m_driver.state() != QProcess::NotRunning) {
        m_driver.terminate();
        if (!m_driver.waitForFinished(5000)) {
            m_driver.kill();
            m_driver.waitForFinished(5000);
        }
    }
}

bool HeadlessBrowser::Start(QSize window) {
    const QString missing = Missing();
    if (!missing.isEmpty()) {
        m_error = missing;
        return false;
    }
    // The port is chosen before the driver starts and only reaches it on its command line, so
    // every later command finds the driver through m_port.
    m_port = testutil::freePort();
    m_driver.setStandardOutputFile(QProcess::nullDevice());
    m_driver.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_driver.start(QStandardPaths::findExecutable("chromedriver"),
                   {QStringLiteral("--port=%1").arg(m_port)});
    if (!m_driver.waitForStarted()) {
        m_error = "chromedriver did not start: " + m_driver.errorString();
        return false;
    }
    // Polls /status, each try bounded at 2 s, for up to 20 s; no answer or a not-ready answer just
    // leads to another try, since the driver listens only some time after its process has started.
    const bool ready = testutil::waitUntil(
        [&] {
            const QJsonValue status = command("GET", "/status", {}, 2000);
            return status.toObject()["ready"].toBool();
        },
        20000);
    if (!ready) {
        m_error = "chromedriver did not become ready on port " + QString::number(m_port);
        return false;
    }
    // The window-size argument comes from Start's parameter, which is 1280 by 720 by default.
    const QJsonArray args{
        "--headless=new",
        "--no-sandbox",
        "--disable-gpu",
        "--disable-dev-shm-usage",
        "--no-first-run",
        "--disable-extensions",
        QStringLiteral("--window-size=%1,%2").arg(window.width()).arg(window.height())};
    const QJsonObject options{{"binary", findChromium()}, {"args", args}};
    const QJsonObject capabilities{
        {"alwaysMatch", QJsonObject{{"browserName", "chrome"}, {"goog:chromeOptions", options}}}};
    const QJsonValue session =
        command("POST", "/session", QJsonObject{{"capabilities", capabilities}}, 60000);
    m_session = session.toObject()["sessionId"].toString().toUtf8();
    // If the POST failed, command has already left its reason in m_error; if it answered 200
    // without a sessionId, command cleared m_error, and this generic reason fills it.
    if (m_session.isEmpty()) {
        if (m_error.isEmpty())
            m_error = "no browser session";
        return false;
    }
    return true;
}

bool HeadlessBrowser::Open(const QString& url) {
    return !command("POST", "/session/" + m_session + "/url", QJsonObject{{"url", url}})
                .isUndefined();
}

bool HeadlessBrowser::SetWindowSize(QSize size) {
    return !command("POST", "/session/" + m_session + "/window/rect",
                    QJsonObject{{"width", size.width()}, {"height", size.height()}})
                .isUndefined();
}

// The script gets an empty argument list; callers detect failure by an undefined result and read
// the reason from Error().
QJsonValue HeadlessBrowser::Run(const QString& script) {
    return command("POST", "/session/" + m_session + "/execute/sync",
                   QJsonObject{{"script", script}, {"args", QJsonArray()}});
}

QJsonValue HeadlessBrowser::command(const QByteArray& method, const QByteArray& path,
                                    const QJsonObject& body, int ms) {
    // For POST, a compact JSON body with its Content-Length follows the headers; for anything else
    // only the blank line that ends the headers follows. For example, GET /status becomes "GET
    // /status HTTP/1.1", the Host line and a blank line.
    QByteArray request = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    if (method == "POST") {
        const QByteArray json = QJsonDocument(body).toJson(QJsonDocument::Compact);
        request += "Content-Type: application/json; charset=utf-8\r\nContent-Length: " +
                   QByteArray::number(json.size()) + "\r\n\r\n" + json;
    } else {
        request += "\r\n";
    }
    const HttpReply reply = httpExchange(m_port, request, ms);
    // Status 0 is how httpExchange reports no reply at all, for example when the connection was
    // refused or closed without an answer.
    if (reply.status == 0) {
        m_error = "no answer from chromedriver to " + QString::fromUtf8(method + " " + path);
        return QJsonValue(QJsonValue::Undefined);
    }
    // WebDriver wraps both results and errors in a top-level "value", so the same field is read on
    // both paths.
    const QJsonValue value =
        QJsonDocument::fromJson(QByteArray::fromStdString(reply.body)).object()["value"];
    if (reply.status != 200) {
        const QJsonObject error = value.toObject();
        m_error = QString::fromUtf8(method + " " + path) + ": " + error["error"].toString() + ": " +
                  error["message"].toString();
        return QJsonValue(QJsonValue::Undefined);
    }
    // Each path through command either sets or clears m_error, so after a command Error()
    // describes that command only.
    m_error.clear();
    return value;
}

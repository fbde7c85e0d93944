#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QProcess>
#include <QSize>
#include <QString>

// Chromium, headless, driven over the WebDriver protocol through chromedriver: one
// browser session for a test, a page opened in it, scripts run in the page. What a
// browser of a venue's TV does with the console's pages, tested in a real browser.
class HeadlessBrowser {
public:
    HeadlessBrowser() = default;
    ~HeadlessBrowser();
    HeadlessBrowser(const HeadlessBrowser&) = delete;
    HeadlessBrowser& operator=(const HeadlessBrowser&) = delete;

    // Why no browser can be driven on this machine (the reason a test skips with); empty
    // when chromium and chromedriver are both there.
    static QString Missing();

    // Starts chromedriver and a browser session whose window has size; false, with the
    // reason in Error(), when it does not come up.
    bool Start(QSize window = QSize(1280, 720));
    // Opens url and waits until the page has loaded.
    bool Open(const QString& url);
    // Resizes the browser's window (the page gets a resize event).
    bool SetWindowSize(QSize size);
    // Runs script in the page as a function body ("return ...;") and gives its result;
    // an undefined value, with the reason in Error(), when it failed.
    QJsonValue Run(const QString& script);

    QString Error() const { return m_error; }

private:
    // One WebDriver command; the answer's "value", or an undefined value on failure.
    QJsonValue command(const QByteArray& method, const QByteArray& path,
                       const QJsonObject& body = {}, int ms = 30000);

    QProcess m_driver;
    int m_port = 0;
    QByteArray m_session;
    QString m_error;
};

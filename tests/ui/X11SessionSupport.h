#pragma once

#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

// A desktop of the test's own, as an operator has one: an X server (Xvfb, on a display
// it picks itself), a window manager (openbox) that places, stacks and focuses windows,
// and xdotool to type and click through the X server, so that keys and clicks reach the
// program's windows as the operator's would (not sent to a window directly, which Qt may
// drop as synthetic). Window ids are those of the clients' own windows, as xdotool and
// the window manager's lists give them.
class X11Session {
public:
    X11Session() = default;
    ~X11Session();
    X11Session(const X11Session&) = delete;
    X11Session& operator=(const X11Session&) = delete;

    // Whether this machine has the programs; false with the packages it lacks.
    static bool Available(QString* why);
    // Starts the X server and the window manager; false with the reason when they do not
    // come up.
    bool Start(QString* why);
    QString Display() const { return m_display; }

    // Runs xdotool with args; its output without the final line break, empty on failure.
    QString Xdotool(const QStringList& args) const;

    // Visible windows whose title matches the regular expression, and the first of them
    // once one shows (0 when none did within ms).
    QList<quint32> Windows(const QString& titleRegex) const;
    quint32 WaitWindow(const QString& titleRegex, int ms = 10000) const;
    QString Title(quint32 window) const;
    // The window that has the keyboard, as the window manager says (0: none).
    quint32 ActiveWindow() const;
    // The managed windows from bottom to top.
    QList<quint32> Stacking() const;
    // Of the given windows, the one in front (0 when none of them is managed).
    quint32 Topmost(const QList<quint32>& windows) const;

    // The operator's hand: gives a window the keyboard as a click on it would, and types
    // into whichever window has it.
    bool Activate(quint32 window) const;
    void Key(const QStringList& keys, int delayMs = 12) const;
    void Type(const QString& text) const;
    // A click at x, y of the window's client area.
    void Click(quint32 window, int x, int y) const;

    // The whole screen as a PNG (ImageMagick's import), for a look at what happened.
    bool Screenshot(const QString& path) const;

private:
    QString run(const QString& program, const QStringList& args) const;

    bool StartOnce(QString* why);

    QProcess m_xvfb;
    QProcess m_wm;
    QString m_display;
};

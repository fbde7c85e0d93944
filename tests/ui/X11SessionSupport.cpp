/*
 * Runs a throwaway X display for UI tests, made of an Xvfb server and the openbox window manager,
 * and drives it through xdotool and xprop child processes that each get DISPLAY pointed at it.
 * Available checks that the tools are installed. Start must succeed before any other call, since
 * every query and input goes through run with m_display. Window ids come back as numbers, with 0
 * meaning none was found or the command failed.
 */
#include "X11SessionSupport.h"

#include "TestUtil.h"

#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>

namespace {

// Asks the process to end first and kills it after 3 s, so each process takes at most about 6 s to
// stop.
void stop(QProcess& p) {
    if (p.state() == QProcess::NotRunning)
        return;
    p.terminate();
    if (!p.waitForFinished(3000)) {
        p.kill();
        p.waitForFinished(3000);
    }
}

} // namespace

X11Session::~X11Session() {
    // The window manager goes first, while the display it is attached to still exists.
    stop(m_wm);
    stop(m_xvfb);
}

// Looks up the four programs on PATH; why is written only when some are missing, and must then
// point to a string.
bool X11Session::Available(QString* why) {
    QStringList missing;
    for (const char* program : {"Xvfb", "openbox", "xdotool", "xprop"})
        if (QStandardPaths::findExecutable(QLatin1String(program)).isEmpty())
            missing << QLatin1String(program);
    if (!missing.isEmpty()) {
        *why = QStringLiteral("not installed: ") + missing.join(QStringLiteral(", ")) +
               QStringLiteral(" (packages xvfb, openbox, xdotool, x11-utils)");
        return false;
    }
    return true;
}

bool X11Session::Start(QString* why) {
    // Now and then, with other tests starting X servers at the same moment, the window
    // manager cannot open the display the server has just named; a fresh pair then starts.
    for (int attempt = 1;; ++attempt) {
        // Each failure stops both processes, so the next attempt starts a new server on a new
        // display; after the third failure, why holds the last attempt's reason.
        if (StartOnce(why))
            return true;
        stop(m_wm);
        stop(m_xvfb);
        if (attempt == 3)
            return false;
    }
}

bool X11Session::StartOnce(QString* why) {
    // The server names the display it found free.
    m_xvfb.start(QStringLiteral("Xvfb"),
                 {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                  QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                  QStringLiteral("1280x800x24")});
    // -displayfd 1 makes Xvfb print the display number it chose on stdout, so a line "7" gives the
    // display ":7"; up to 30 s are allowed for it.
    if (!testutil::waitUntil([this] { return m_xvfb.canReadLine(); }, 30000)) {
        *why = QStringLiteral("Xvfb did not start: ") +
               QString::fromLocal8Bit(m_xvfb.readAllStandardError());
        return false;
    }
    m_display = QStringLiteral(":") + QString::fromUtf8(m_xvfb.readLine()).trimmed();

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), m_display);
    // Removing WAYLAND_DISPLAY keeps openbox on the X display just named, and merged channels let
    // the error message below include its stderr.
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    m_wm.setProcessEnvironment(env);
    m_wm.setProcessChannelMode(QProcess::MergedChannels);
    m_wm.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
    // The window manager is there once it has announced itself on the root window; one
    // that ended will not announce itself.
    const auto announced = [this] {
        return run(QStringLiteral("xprop"),
                   {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")})
            .contains(QStringLiteral("window id"));
    };
    testutil::waitUntil([&] { return m_wm.state() == QProcess::NotRunning || announced(); }, 30000);
    // The condition is checked again because waitUntil may have ended by timeout.
    if (m_wm.state() == QProcess::NotRunning || !announced()) {
        *why = QStringLiteral("openbox did not start: ") + QString::fromLocal8Bit(m_wm.readAll());
        return false;
    }
    return true;
}

QString X11Session::run(const QString& program, const QStringList& args) const {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), m_display);
    p.setProcessEnvironment(env);
    p.start(program, args);
    // A command that hangs past 15 s is killed and yields an empty string, which callers parse as
    // no windows or id 0.
    if (!p.waitForFinished(15000)) {
        p.kill();
        p.waitForFinished(3000);
        return {};
    }
    QString out = QString::fromUtf8(p.readAllStandardOutput());
    // Trailing newlines are dropped so that single-value outputs parse directly.
    while (out.endsWith(u'\n'))
        out.chop(1);
    return out;
}

QString X11Session::Xdotool(const QStringList& args) const {
    return run(QStringLiteral("xdotool"), args);
}

QList<quint32> X11Session::Windows(const QString& titleRegex) const {
    QList<quint32> ids;
    const QString out = Xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                 QStringLiteral("--name"), titleRegex});
    for (const QString& line : out.split(u'\n', Qt::SkipEmptyParts))
        if (const quint32 id = line.trimmed().toUInt())
            ids << id;
    return ids;
}

quint32 X11Session::WaitWindow(const QString& titleRegex, int ms) const {
    quint32 found = 0;
    testutil::waitUntil(
        [&] {
            const QList<quint32> ids = Windows(titleRegex);
            // The first id found wins, and 0 is returned if none appears within ms.
            found = ids.isEmpty() ? 0 : ids.constFirst();
            return found != 0;
        },
        ms);
    return found;
}

QString X11Session::Title(quint32 window) const {
    return Xdotool({QStringLiteral("getwindowname"), QString::number(window)});
}

quint32 X11Session::ActiveWindow() const {
    return Xdotool({QStringLiteral("getactivewindow")}).trimmed().toUInt();
}

QList<quint32> X11Session::Stacking() const {
    // "_NET_CLIENT_LIST_STACKING(WINDOW): window id # 0x200003, 0x400005"
    const QString out = run(QStringLiteral("xprop"),
                            {QStringLiteral("-root"), QStringLiteral("_NET_CLIENT_LIST_STACKING")});
    QList<quint32> ids;
    // The _NET_CLIENT_LIST_STACKING list runs from bottom to top, and the returned ids keep that
    // order.
    static const QRegularExpression hex(QStringLiteral("0x[0-9a-fA-F]+"));
    for (auto it = hex.globalMatch(out); it.hasNext();)
        ids << it.next().captured().toUInt(nullptr, 16);
    return ids;
}

quint32 X11Session::Topmost(const QList<quint32>& windows) const {
    const QList<quint32> stack = Stacking();
    // Walking from the top down returns the highest of the given windows: stack [A, B, C] with
    // windows {A, C} gives C, and no overlap gives 0.
    for (auto it = stack.crbegin(); it != stack.crend(); ++it)
        if (windows.contains(*it))
            return *it;
    return 0;
}

bool X11Session::Activate(quint32 window) const {
    Xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(window)});
    // After xdotool's own sync, this polls for up to 5 s to confirm the window really became
    // active.
    return testutil::waitUntil([&] { return ActiveWindow() == window; }, 5000);
}

void X11Session::Key(const QStringList& keys, int delayMs) const {
    Xdotool(
        QStringList{QStringLiteral("key"), QStringLiteral("--delay"), QString::number(delayMs)} +
        keys);
}

void X11Session::Type(const QString& text) const {
    Xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), text});
}

void X11Session::Click(quint32 window, int x, int y) const {
    // One xdotool call chains the move, relative to the window's origin, and a left-button click.
    Xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QStringLiteral("--window"),
             QString::number(window), QString::number(x), QString::number(y),
             QStringLiteral("click"), QStringLiteral("1")});
}

bool X11Session::Screenshot(const QString& path) const {
    if (QStandardPaths::findExecutable(QStringLiteral("import")).isEmpty())
        return false;
    // The capture's outcome is not checked, so true means only that import was found.
    run(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), path});
    return true;
}

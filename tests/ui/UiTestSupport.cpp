/*
 * Test helpers for the console's UI tests. FakeKiosk is a loopback TCP peer that answers each CRLF
 * line and logs it with a timestamp. AnswerMessageBox polls for the next modal message box and
 * answers it, TempIni points IniFileName at a temporary file, and the ListRow helpers read the
 * main window's device list model. FakeKiosk keeps one live connection at a time, and its log of
 * lines survives reconnects. A TempIni must outlive anything that reads IniFileName, because its
 * destructor restores the previous value.
 */
#include "UiTestSupport.h"

#include "ui/MainForm.h"

#include <QTreeView>

#include "TestUtil.h"
#include "common/GlobConst.h"

#include <QAbstractButton>
#include <QApplication>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <memory>

FakeKiosk::FakeKiosk(QString version)
    : m_server(new QTcpServer(this))
    , m_version(std::move(version)) {
    m_clock.start();
    // Port 0 lets the system pick a free port, which is read back into m_port for Port().
    m_server->listen(QHostAddress::LocalHost, 0);
    m_port = m_server->serverPort();
    connect(m_server, &QTcpServer::newConnection, this, [this] {
        // A newer connection replaces the current one: the old socket is scheduled for deletion
        // and the partial-line buffer is cleared, but m_lines keeps everything received so far.
        while (QTcpSocket* s = m_server->nextPendingConnection()) {
            if (m_peer)
                m_peer->deleteLater();
            m_peer = s;
            m_buffer.clear();
            connect(s, &QTcpSocket::readyRead, this, &FakeKiosk::onReadyRead);
            connect(s, &QTcpSocket::disconnected, this, [this, s] {
                // Only the current peer is cleared, so a replaced socket that disconnects later
                // cannot null out its successor.
                if (m_peer == s)
                    m_peer = nullptr;
                s->deleteLater();
            });
        }
    });
}

FakeKiosk::~FakeKiosk() = default;

void FakeKiosk::Send(const QByteArray& line) {
    if (m_peer) {
        // Lines sent with no connection are dropped silently; CRLF is appended here, so callers
        // pass the bare command.
        m_peer->write(line + "\r\n");
        m_peer->flush();
    }
}

void FakeKiosk::Shutdown() {
    m_server->close();
    if (m_peer) {
        m_peer->abort();
        m_peer = nullptr;
    }
}

int FakeKiosk::Count(const QByteArray& line) const {
    int n = 0;
    for (const Received& r : m_lines)
        if (r.line == line)
            ++n;
    return n;
}

void FakeKiosk::onReadyRead() {
    auto* s = qobject_cast<QTcpSocket*>(sender());
    if (!s)
        return;
    m_buffer += s->readAll();
    int end;
    // Only complete lines are consumed: with the buffer "GET_VERSION\r\nKEE", end is 11, that line
    // is taken and 13 bytes are removed, leaving "KEE" for the next read.
    while ((end = m_buffer.indexOf("\r\n")) >= 0) {
        const QByteArray line = m_buffer.left(end);
        m_buffer.remove(0, end + 2);
        m_lines.append({line, m_clock.elapsed()});
        if (line == "GET_VERSION")
            s->write("VERSION=" + m_version.toUtf8() + "\r\n");
        else if (line != "KEEP_ALIVE")
            s->write("ACK\r\n");
        s->flush();
    }
}

void AnswerMessageBox(QMessageBox::StandardButton button, QString* text, QString* title, int ms) {
    // A timer that looks for the box every 20 ms and deletes itself when done.
    auto* timer = new QTimer(qApp);
    // Owned by the timer's slot, so a test that ends before the box came leaks nothing.
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    timer->setInterval(20);
    // On each tick it keeps waiting while no visible box is active and ms has not passed, and
    // otherwise stops for good; on timeout nothing is answered and *text and *title stay
    // unchanged.
    QObject::connect(timer, &QTimer::timeout, timer, [=] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        const bool found = box && box->isVisible();
        if (!found && clock->elapsed() < ms)
            return;
        timer->stop();
        timer->deleteLater();
        if (!found)
            return;
        if (text)
            *text = box->text();
        if (title)
            *title = box->windowTitle();
        // A box without the requested button is rejected instead, so the test is not left blocked.
        if (QAbstractButton* b = box->button(button))
            b->click();
        else
            box->reject();
    });
    timer->start();
}

// m_dir is declared before m_path, so the temporary folder exists when its file path is built; the
// previous IniFileName is kept for the destructor.
TempIni::TempIni(const QString& fileName)
    : m_path(m_dir.filePath(fileName))
    , m_oldIni(IniFileName) {
    IniFileName = m_path;
}

TempIni::~TempIni() {
    IniFileName = m_oldIni;
}

void TempIni::WriteDevices(const QList<int>& ports, const QList<int>& disabledIndexes) {
    // For ports {5000, 5001} and disabledIndexes {1}: Count=2, DeviceList0 gets Enabled=1 and
    // Port=5000, DeviceList1 gets Enabled=0 and Port=5001; entries match by index, not port, and
    // names count from 1.
    QByteArray text = "[DeviceList]\nCount=" + QByteArray::number(ports.size()) + "\n";
    for (int i = 0; i < ports.size(); ++i) {
        text += "[DeviceList" + QByteArray::number(i) + "]\n";
        text += "Enabled=" + QByteArray(disabledIndexes.contains(i) ? "0" : "1") + "\n";
        text += "Name=Киоск " + QByteArray::number(i + 1) + "\n";
        text += "Address=127.0.0.1\nPort=" + QByteArray::number(ports[i]) + "\n";
    }
    testutil::writeFile(m_path, text);
}

QString TempIni::Read() const {
    return QString::fromUtf8(testutil::readFile(m_path));
}

QString ListRow::text(int column) const {
    // The persistent index follows its row if the model reorders, and other columns are reached as
    // siblings in that row.
    return index.sibling(index.row(), column).data(Qt::DisplayRole).toString();
}

QString ListRow::toolTip(int column) const {
    return index.sibling(index.row(), column).data(Qt::ToolTipRole).toString();
}

QFont ListRow::font(int column) const {
    return index.sibling(index.row(), column).data(Qt::FontRole).value<QFont>();
}

QIcon ListRow::icon(int column) const {
    return index.sibling(index.row(), column).data(Qt::DecorationRole).value<QIcon>();
}

ListRow ListRowOf(const TfrmMain& w, const TDeviceItem* device) {
    return ListRow{w.RowIndex(device)};
}

int ListRowCount(const TfrmMain& w) {
    return w.lvDevices->model()->rowCount();
}

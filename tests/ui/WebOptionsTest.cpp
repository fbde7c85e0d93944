// "Табло в браузере..." of the main window's menu "Настройка": the board's address and
// its QR code follow the settings, a change serves at once and is saved, a new key locks
// the old address out, and a port that cannot be served says why.
#include "HttpSupport.h"
#include "QrReaderSupport.h"
#include "TestUtil.h"
#include "UiTestSupport.h"

#include "common/GlobConst.h"
#include "console/WebSettings.h"
#include "core/IniFile.h"
#include "ui/MainForm.h"
#include "ui/PortSpinBox.h"
#include "ui/WebBoardAddress.h"
#include "ui/WebOptions.h"
#include "web/WebBoard.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTcpServer>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace {

using testutil::waitUntil;

// A console whose section Web serves on this machine only, at a free port.
class WebOptionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_port = testutil::freePort();
        m_token = NewWebToken();
        TWebSettings s;
        s.Enabled = true;
        s.Port = m_port;
        s.Listen = QStringLiteral("127.0.0.1");
        s.Token = m_token;
        SaveWebSettings(s, IniFileName);
        m_main = std::make_unique<TfrmMain>();
        m_main->timDelayedStart->stop(); // no kiosk configured: no start-up question
        ASSERT_TRUE(m_main->Web()->Serving()) << m_main->Web()->ErrorText().toStdString();
    }

    // Opens the dialog as the operator does, from the menu "Настройка".
    TfrmWebOptions* open() {
        QAction* item = nullptr;
        for (QAction* a : m_main->popOptions->actions())
            if (a->text() == QStringLiteral("Табло в браузере..."))
                item = a;
        if (!item)
            return nullptr;
        item->trigger();
        auto* dialog = m_main->findChild<TfrmWebOptions*>(QStringLiteral("frmWebOptions"));
        return dialog && waitUntil([&] { return dialog->isVisible(); }) ? dialog : nullptr;
    }

    static QString url(const QString& host, int port, const QString& token) {
        return QStringLiteral("http://%1:%2/board?token=%3").arg(host).arg(port).arg(token);
    }

    // The answer to a request for the kiosk list with the key; 0: no answer at all.
    static int status(int port, const QString& token) {
        return httpExchange(port, getRequest("/api/kiosks?token=" + token.toUtf8())).status;
    }

    // A check box as the operator ticks it from the keyboard (a click in the middle of a
    // box that spans the dialog would miss its text).
    static void toggle(QCheckBox* box) {
        box->setFocus();
        QTest::keyClick(box, Qt::Key_Space);
    }

    static QString qrText(const TfrmWebOptions& d) { return ReadQr(d.imgQr->pixmap().toImage()); }

    TempIni m_ini;
    int m_port = 0;
    QString m_token;
    std::unique_ptr<TfrmMain> m_main;
};

TEST_F(WebOptionsTest, AddressAndQrFollowTheAddressListenedOn) {
    if (!QrReaderAvailable())
        GTEST_SKIP() << "zbarimg (Debian package zbar-tools) is not installed";
    QStringList items;
    for (QAction* a : m_main->popOptions->actions())
        items << a->text();
    EXPECT_EQ(items,
              (QStringList{"Настройки принтера чеков...", "Настройка информационного табло...",
                           "Табло в браузере...", "Оповещения..."}));

    QPointer<TfrmWebOptions> d = open();
    ASSERT_TRUE(d);
    EXPECT_EQ(d->windowModality(), Qt::WindowModal) << "an order window stays usable";
    EXPECT_EQ(d->windowTitle(), QStringLiteral("Табло в браузере"));
    EXPECT_TRUE(d->chkEnabled->isChecked());
    EXPECT_EQ(d->edtPort->value(), m_port);
    EXPECT_FALSE(d->chkShowSums->isChecked());
    EXPECT_TRUE(d->edtUrl->isReadOnly());

    // This machine only.
    const QString local = url(QStringLiteral("127.0.0.1"), m_port, m_token);
    EXPECT_EQ(d->cbxListen->currentData().toString(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(d->edtUrl->text(), local);
    EXPECT_EQ(d->lblState->text(), QStringLiteral("Табло доступно по адресу ") + local +
                                       QStringLiteral("\nОткрыть его можно только на этом "
                                                      "компьютере"));
    EXPECT_GE(d->imgQr->pixmap().width(), 264) << "big enough for a phone's camera";
    EXPECT_EQ(qrText(*d), local);
    QTest::mouseClick(d->btnCopy, Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), local);

    // Every address: the address names this machine's first network address, and offers
    // the others.
    const QStringList network = NetworkAddresses();
    d->cbxListen->setFocus();
    QTest::keyClick(d->cbxListen, Qt::Key_Home);
    ASSERT_EQ(d->cbxListen->currentData().toString(), QString());
    const QString first = url(network.value(0, QStringLiteral("127.0.0.1")), m_port, m_token);
    EXPECT_EQ(d->edtUrl->text(), first);
    EXPECT_EQ(qrText(*d), first);
    EXPECT_TRUE(m_main->Web()->Serving());
    EXPECT_TRUE(d->lblState->text().startsWith(QStringLiteral("Табло доступно по адресу ") + first))
        << d->lblState->text().toStdString();
    EXPECT_EQ(LoadWebSettings(IniFileName).Listen, QString()) << "saved at once";
    EXPECT_EQ(status(m_port, m_token), 200) << "served on loopback too";
    QStringList hosts;
    for (int i = 0; i < d->cbxHost->count(); ++i)
        hosts << d->cbxHost->itemText(i);
    EXPECT_EQ(hosts, network.isEmpty() ? QStringList{"127.0.0.1"} : network);
    EXPECT_EQ(d->cbxHost->isEnabled(), network.size() > 1);
    if (network.size() > 1) {
        d->cbxHost->setCurrentIndex(int(network.size()) - 1);
        const QString last = url(network.last(), m_port, m_token);
        EXPECT_EQ(d->edtUrl->text(), last);
        EXPECT_EQ(qrText(*d), last);
    }

    // One address of this machine: that one, with no choice.
    if (!network.isEmpty()) {
        QTest::keyClick(d->cbxListen, Qt::Key_End);
        ASSERT_EQ(d->cbxListen->currentData().toString(), network.last());
        const QString only = url(network.last(), m_port, m_token);
        EXPECT_TRUE(m_main->Web()->Serving()) << m_main->Web()->ErrorText().toStdString();
        EXPECT_EQ(d->edtUrl->text(), only);
        EXPECT_EQ(qrText(*d), only);
        EXPECT_FALSE(d->cbxHost->isEnabled());
        EXPECT_EQ(d->lblState->text(), QStringLiteral("Табло доступно по адресу ") + only);
        EXPECT_EQ(LoadWebSettings(IniFileName).Listen, network.last());
    }

    QTest::mouseClick(d->btnClose, Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return d.isNull(); })) << "deletes itself when closed";
    EXPECT_EQ(LoadWebSettings(IniFileName), m_main->Web()->Settings());
}

TEST_F(WebOptionsTest, NewKeyLocksTheOldAddressOut) {
    QPointer<TfrmWebOptions> d = open();
    ASSERT_TRUE(d);
    ASSERT_EQ(status(m_port, m_token), 200);

    // Asked first: the screens on the old address stop showing the board.
    QString question;
    AnswerMessageBox(QMessageBox::No, &question);
    QTest::mouseClick(d->btnNewToken, Qt::LeftButton);
    EXPECT_TRUE(question.contains(QStringLiteral("Сделать новый ключ?"))) << question.toStdString();
    EXPECT_EQ(m_main->Web()->Settings().Token, m_token);

    AnswerMessageBox(QMessageBox::Yes);
    QTest::mouseClick(d->btnNewToken, Qt::LeftButton);
    const QString token = m_main->Web()->Settings().Token;
    EXPECT_NE(token, m_token);
    EXPECT_TRUE(WebTokenAcceptable(token)) << token.toStdString();
    EXPECT_EQ(LoadWebSettings(IniFileName).Token, token);
    const QString address = url(QStringLiteral("127.0.0.1"), m_port, token);
    EXPECT_EQ(d->edtUrl->text(), address);
    if (QrReaderAvailable()) {
        EXPECT_EQ(qrText(*d), address);
    }

    EXPECT_EQ(status(m_port, m_token), 401);
    EXPECT_EQ(status(m_port, token), 200);
}

TEST_F(WebOptionsTest, APortAppliesWhenTypedATakenOneSaysWhyAndDisablingStops) {
    QPointer<TfrmWebOptions> d = open();
    ASSERT_TRUE(d);
    QTcpServer other; // another program on the port
    ASSERT_TRUE(other.listen(QHostAddress::LocalHost, 0));
    const int taken = other.serverPort();
    QSignalSpy restarts(m_main->Web(), &WebBoard::stateChanged);

    // Typed digit by digit, the port waits for its edit to end: one restart, not five.
    d->edtPort->setFocus();
    d->edtPort->selectAll();
    QTest::keyClicks(d->edtPort, QString::number(taken));
    EXPECT_EQ(restarts.count(), 0);
    EXPECT_EQ(m_main->Web()->Port(), m_port);
    QTest::keyClick(d->edtPort, Qt::Key_Return);
    EXPECT_EQ(restarts.count(), 1);
    EXPECT_TRUE(d->isVisible()) << "Enter in the port field applies it, never closes";
    EXPECT_FALSE(m_main->Web()->Serving());
    EXPECT_EQ(d->lblState->text(), QStringLiteral("Табло недоступно: порт %1 занят").arg(taken));
    EXPECT_EQ(LoadWebSettings(IniFileName).Port, taken);
    const QString unavailable =
        QStringLiteral("Табло в браузере недоступно: порт %1 занят").arg(taken);
    EXPECT_EQ(m_main->StatusBar->currentMessage(), unavailable);

    // The port freed, the same port tried again serves, and the main window stops saying
    // it does not.
    other.close();
    QTest::keyClick(d->edtPort, Qt::Key_Return);
    ASSERT_TRUE(m_main->Web()->Serving()) << m_main->Web()->ErrorText().toStdString();
    EXPECT_EQ(m_main->StatusBar->currentMessage(), QString());
    EXPECT_EQ(m_main->Web()->Port(), taken);
    EXPECT_EQ(status(taken, m_token), 200);
    EXPECT_EQ(status(m_port, m_token), 0) << "the old port is let go of";

    // A port out of range is said and never served.
    d->edtPort->selectAll();
    QTest::keyClicks(d->edtPort, QStringLiteral("70000"));
    QTest::keyClick(d->edtPort, Qt::Key_Return);
    EXPECT_TRUE(d->lblPortError->isVisible());
    EXPECT_EQ(d->lblPortError->text(), QStringLiteral("Порт должен быть числом от 1 до 65535"));
    EXPECT_EQ(m_main->Web()->Port(), taken);

    // Off: the port is let go of.
    toggle(d->chkEnabled);
    EXPECT_FALSE(m_main->Web()->Serving());
    EXPECT_EQ(d->lblState->text(), QStringLiteral("Табло в браузере выключено"));
    EXPECT_EQ(status(taken, m_token), 0);
    EXPECT_FALSE(d->edtUrl->isEnabled()) << "the address of a board that is off is greyed";

    QTest::mouseClick(d->btnClose, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return d.isNull(); }));
    TWebSettings expected;
    expected.Enabled = false;
    expected.Port = taken;
    expected.Listen = QStringLiteral("127.0.0.1");
    expected.Token = m_token;
    EXPECT_EQ(LoadWebSettings(IniFileName), expected);
    EXPECT_EQ(m_main->Web()->Settings(), expected);
}

// The first enabling makes the key, and a port typed and left unconfirmed applies as the
// dialog closes: what the dialog showed is what runs.
TEST_F(WebOptionsTest, FirstEnablingMakesTheKeyAndATypedPortAppliesOnClose) {
    m_main.reset();
    TWebSettings off;
    do // not 8787, which may be another console's on this machine
        off.Port = testutil::freePort();
    while (off.Port == m_port);
    off.Listen = QStringLiteral("127.0.0.1");
    SaveWebSettings(off, IniFileName);
    m_main = std::make_unique<TfrmMain>();
    m_main->timDelayedStart->stop();
    ASSERT_FALSE(m_main->Web()->Serving());

    QPointer<TfrmWebOptions> d = open();
    ASSERT_TRUE(d);
    EXPECT_EQ(d->lblState->text(), QStringLiteral("Табло в браузере выключено"));
    EXPECT_TRUE(d->edtUrl->text().isEmpty()) << "no key, no address";
    EXPECT_FALSE(d->btnCopy->isEnabled());

    toggle(d->chkEnabled);
    const QString token = m_main->Web()->Settings().Token;
    EXPECT_TRUE(WebTokenAcceptable(token)) << token.toStdString();
    EXPECT_EQ(LoadWebSettings(IniFileName).Token, token);
    ASSERT_TRUE(m_main->Web()->Serving()) << m_main->Web()->ErrorText().toStdString();
    EXPECT_EQ(d->edtUrl->text(), url(QStringLiteral("127.0.0.1"), off.Port, token));

    d->edtPort->setFocus();
    d->edtPort->selectAll();
    QTest::keyClicks(d->edtPort, QString::number(m_port));
    EXPECT_NE(m_main->Web()->Port(), m_port);
    QTest::mouseClick(d->btnClose, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return d.isNull(); }));
    EXPECT_EQ(m_main->Web()->Port(), m_port);
    EXPECT_EQ(LoadWebSettings(IniFileName).Port, m_port);
    EXPECT_EQ(status(m_port, token), 200);
}

// A file that cannot be written loses nothing: the change serves, the dialog says the
// file was not written, and closing asks; once the file can be written, closing saves.
TEST_F(WebOptionsTest, AFailedSaveIsShownAndClosingAsks) {
    // A folder that is a file: no one, root included, can write there.
    const QString blocker = QFileInfo(m_ini.Path()).absolutePath() + QStringLiteral("/blocker");
    testutil::writeFile(blocker, "x");
    const QString ini = blocker + QStringLiteral("/Console.ini");
    IniFileName = ini;
    QPointer<TfrmWebOptions> d = open();
    ASSERT_TRUE(d);

    toggle(d->chkShowSums);
    EXPECT_TRUE(m_main->Web()->Settings().ShowSums) << "served all the same";
    EXPECT_TRUE(d->lblSaveError->isVisible());
    EXPECT_TRUE(d->lblSaveError->text().startsWith(QStringLiteral("Настройки не сохранены")))
        << d->lblSaveError->text().toStdString();

    QString question;
    AnswerMessageBox(QMessageBox::No, &question);
    QTest::mouseClick(d->btnClose, Qt::LeftButton);
    EXPECT_TRUE(question.endsWith(QStringLiteral("Закрыть окно?"))) << question.toStdString();
    ASSERT_TRUE(d);
    EXPECT_TRUE(d->isVisible());

    ASSERT_TRUE(QFile::remove(blocker));
    ASSERT_TRUE(QDir().mkpath(blocker));
    QTest::mouseClick(d->btnClose, Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return d.isNull(); })) << "saved, so closed without a question";
    EXPECT_EQ(LoadWebSettings(ini), m_main->Web()->Settings());
    EXPECT_TRUE(LoadWebSettings(ini).ShowSums);
}

} // namespace

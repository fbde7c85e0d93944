#include "CupsSupport.h"
#include "LoopbackPrinterSupport.h"
#include "PrintSettingsSupport.h"
#include "TestUtil.h"

#include "common/GlobConst.h"
#include "core/IniFile.h"
#include "printing/EscPosPrinter.h"
#include "printing/OrderDocument.h"
#include "printing/PrintSettings.h"
#include "printing/PrinterFactory.h"
#include "printing/ReceiptPrint.h"
#include "printing/ReceiptSpooler.h"
#include "printing/WindowsPrinter.h"
#include "printing/XMLUtils.h"
#include "ui/PortSpinBox.h"
#include "ui/PrintCommand.h"
#include "ui/PrintDialog.h"
#include "ui/ReceiptPreview.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <QFontInfo>
#include <QSpinBox>
#include <QTest>

#include <cups/cups.h>

#include <atomic>
#include <functional>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using testutil::CupsServer;

using Settings = testutil::PrintSettingsSnapshot;

// Runs action on the dialog once it is shown modally.
void whenModal(std::function<void(TfrmPrint*)> action) {
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, action] {
        auto* dialog = qobject_cast<TfrmPrint*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        timer->stop();
        timer->deleteLater();
        action(dialog);
    });
    timer->start();
}

class PrintDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_saved = Settings::current();
        m_dataFolder = DataFolder;
        ASSERT_TRUE(m_dir.isValid());
        // A port of the compatibility layer's kind that exists (COM200), beyond the fixed
        // mapping so that the machine's own ports do not matter.
        QDir(m_dir.path()).mkpath(QStringLiteral("dosdevices"));
        ASSERT_TRUE(QFile::link(QStringLiteral("/dev/null"),
                                m_dir.filePath(QStringLiteral("dosdevices/com200"))));
        DataFolder = m_dir.path() + QLatin1Char('/');
        Settings{0,
                 QStringLiteral("Receipt"),
                 QStringLiteral("DejaVu Sans"),
                 10,
                 200,
                 38400,
                 QStringLiteral("<1B>@"),
                 QStringLiteral("<1B>d<03>"),
                 QStringLiteral("<1C>p<01><00>"),
                 QStringLiteral("<1D>V<42><08>"),
                 true,
                 false,
                 ecSerial,
                 QStringLiteral("/dev/usb/lp0"),
                 QString(),
                 9100,
                 QString(),
                 true,
                 true}
            .apply();
    }
    void TearDown() override {
        m_saved.apply();
        DataFolder = m_dataFolder;
    }

    // A scheduler with two queues, for the tests that need printers to choose from.
    void startPrinters() {
        const QString missing = CupsServer::missingTools();
        if (!missing.isEmpty())
            GTEST_SKIP() << missing.toStdString();
        ASSERT_TRUE(m_cups.start()) << m_cups.error().toStdString();
        ASSERT_TRUE(m_cups.addQueue(QStringLiteral("Office"), true))
            << m_cups.error().toStdString();
        ASSERT_TRUE(m_cups.addQueue(QStringLiteral("Receipt"))) << m_cups.error().toStdString();
    }

    Settings m_saved;
    QString m_dataFolder;
    QTemporaryDir m_dir;
    CupsServer m_cups;
};

} // namespace

// OK needs what the chosen printer needs: a queue for the page printer; the port, device,
// address or queue of the ESC/POS printer's connection. An ESC/POS printer can be set up on
// a machine without any page printer.
TEST_F(PrintDialogTest, OkNeedsWhatTheChosenPrinterNeeds) {
    const struct {
        const char* name;
        int type;
        int connection;
        std::function<void(TfrmPrint&)> give;
    } cases[] = {
        {"serial port", 3, ecSerial,
         [](TfrmPrint& d) { d.cmbComPort->setCurrentIndex(d.cmbComPort->findData(200)); }},
        {"USB device", 3, ecUsb,
         [](TfrmPrint& d) { d.cbxEscPosDevice->setEditText(QStringLiteral("/dev/usb/lp1")); }},
        {"network host", 3, ecNetwork,
         [](TfrmPrint& d) { d.edtEscPosHost->setText(QStringLiteral("192.168.0.40")); }},
        {"screen", 3, ecScreen, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PrinterType = c.type;
        EscPosConnection = c.connection;
        ComPort = 150; // not on this machine
        EscPosDevice.clear();
        EscPosHost.clear();
        TfrmPrint dialog;
        dialog.PrepareForShow();
        EXPECT_EQ(dialog.cbxPrinters->count(), 0) << "no print server in this test";
        EXPECT_EQ(dialog.cmbEscPosConnection->currentIndex(), c.connection);
        EXPECT_EQ(dialog.btnOK->isEnabled(), !c.give) << "before the field is given";
        EXPECT_EQ(dialog.btnTestPrint->isEnabled(), dialog.btnOK->isEnabled());
        if (c.give) {
            c.give(dialog);
            EXPECT_TRUE(dialog.btnOK->isEnabled());
        }
        dialog.cmbDriverType->setCurrentIndex(0);
        EXPECT_FALSE(dialog.btnOK->isEnabled()) << "the page printer needs a queue";
    }
}

TEST_F(PrintDialogTest, OkNeedsAQueueForThePagePrinterAndTheRawQueue) {
    startPrinters();
    if (IsSkipped())
        return;
    PrinterName = QStringLiteral("Removed Printer");
    PrinterType = 0;
    TfrmPrint dialog;
    dialog.PrepareForShow();
    EXPECT_EQ(dialog.cbxPrinters->count(), 2);
    EXPECT_EQ(dialog.cbxPrinters->currentIndex(), -1);
    EXPECT_FALSE(dialog.btnOK->isEnabled());
    dialog.cbxPrinters->setCurrentIndex(dialog.cbxPrinters->findText(QStringLiteral("Receipt")));
    EXPECT_TRUE(dialog.btnOK->isEnabled());

    dialog.cmbDriverType->setCurrentIndex(1);
    dialog.cmbEscPosConnection->setCurrentIndex(ecCupsRaw);
    EXPECT_EQ(dialog.cbxEscPosQueue->count(), 2);
    EXPECT_FALSE(dialog.btnOK->isEnabled()) << "a page printer is not the raw queue";
    dialog.cbxEscPosQueue->setCurrentIndex(0);
    EXPECT_TRUE(dialog.btnOK->isEnabled());

    PrinterName = QStringLiteral("Office");
    TfrmPrint other;
    other.PrepareForShow();
    EXPECT_EQ(other.cbxPrinters->currentText(), QStringLiteral("Office"));
    EXPECT_TRUE(other.btnOK->isEnabled());
}

// With the print service down the lists are empty and say why.
TEST_F(PrintDialogTest, ListsSayWhenThePrintServiceDoesNotAnswer) {
    QTemporaryDir nowhere;
    const QByteArray socket = nowhere.filePath(QStringLiteral("no-cupsd.sock")).toUtf8();
    const QByteArray before = cupsServer();
    cupsSetServer(socket.constData());
    TfrmPrint dialog;
    dialog.PrepareForShow();
    cupsSetServer(before.constData());
    EXPECT_EQ(dialog.cbxPrinters->count(), 0);
    EXPECT_EQ(dialog.cbxPrinters->placeholderText(),
              QStringLiteral("служба печати CUPS не отвечает"));
    EXPECT_EQ(dialog.cbxEscPosQueue->placeholderText(),
              QStringLiteral("служба печати CUPS не отвечает"));
}

// The printer type opens on its item and shows its group; the codes stay for both.
TEST_F(PrintDialogTest, PrinterTypeShowsItsGroup) {
    const struct {
        int type;
        int item;
    } cases[] = {{0, 0}, {1, 0}, {2, 0}, {3, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        PrinterType = c.type;
        TfrmPrint dialog;
        ASSERT_EQ(dialog.cmbDriverType->count(), 2);
        EXPECT_EQ(dialog.cmbDriverType->itemText(0), QStringLiteral("Драйвер Windows"));
        EXPECT_EQ(dialog.cmbDriverType->itemText(1), QStringLiteral("ESC/POS совместимый принтер"));
        dialog.PrepareForShow();
        dialog.show();
        EXPECT_EQ(dialog.cmbDriverType->currentIndex(), c.item);
        EXPECT_EQ(dialog.gbxWindowsDriver->isVisible(), c.item == 0);
        EXPECT_EQ(dialog.gbxPOSDriver->isVisible(), c.item == 1);
        EXPECT_TRUE(dialog.gbxESCCodes->isVisible());
        EXPECT_TRUE(dialog.cbxBarCodePrice->isVisible());
        dialog.cmbDriverType->setCurrentIndex(1 - c.item);
        EXPECT_EQ(dialog.gbxWindowsDriver->isVisible(), c.item == 1);
        EXPECT_EQ(dialog.gbxPOSDriver->isVisible(), c.item == 0);
    }
}

// What OK stores: a port that no longer exists stays saved, a speed not in the list becomes
// 9600, a font family this system lacks is replaced by the one the system prints instead
// (and the dialog says so), the connection and its fields are stored, every other control
// is taken as it stands.
TEST_F(PrintDialogTest, OkStoresTheControls) {
    startPrinters();
    if (IsSkipped())
        return;
    const QString substitute = QFontInfo(QFont(QStringLiteral("No Such Font Family"))).family();
    const struct {
        const char* name;
        int port;
        int rate;
        int shownRate;
        int storedRate;
        int connection;
    } cases[] = {
        {"port gone, odd rate, network printer", 150, 4800, 0, 9600, ecNetwork},
        {"port there, listed rate", 200, 57600, 3, 57600, ecSerial},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ComPort = c.port;
        ComRate = c.rate;
        PrinterFontSize = 10;
        PrinterFontName = QStringLiteral("No Such Font Family");
        EscPosStatus = true;
        TfrmPrint dialog;
        dialog.PrepareForShow();
        ASSERT_GE(dialog.cmbComPort->findText(QStringLiteral("COM200")), 0);
        EXPECT_EQ(dialog.cmbComPort->currentIndex() >= 0, c.port == 200);
        EXPECT_EQ(dialog.cmbComRate->currentIndex(), c.shownRate);
        EXPECT_EQ(dialog.cbxFontName->currentText(), substitute);
        EXPECT_TRUE(dialog.lblFontNote->text().contains(QStringLiteral("No Such Font Family")));
        EXPECT_TRUE(dialog.lblFontNote->text().contains(substitute));
        EXPECT_EQ(dialog.cbxFontName->findText(substitute, Qt::MatchStartsWith),
                  dialog.cbxFontName->findText(substitute))
            << "each family once, without its foundry";
        EXPECT_EQ(dialog.cbxFontSize->currentText(), QStringLiteral("10"));
        EXPECT_EQ(dialog.edtESCCode4->text(), QStringLiteral("<1D>V<42><08>"));
        EXPECT_TRUE(dialog.cbxBarCodeOrderName->isChecked());
        dialog.cmbDriverType->setCurrentIndex(1);
        dialog.cmbEscPosConnection->setCurrentIndex(c.connection);
        dialog.edtEscPosHost->setText(QStringLiteral(" 192.168.0.40 "));
        dialog.spnEscPosPort->setValue(9101);
        dialog.cbxEscPosStatus->setChecked(false);
        dialog.cbxFontSize->setEditText(QStringLiteral("12"));
        dialog.edtESCCode2->setText(QStringLiteral("<ZZ> typed as is"));
        dialog.cbxBarCodePrice->setChecked(true);
        dialog.btnOK->click();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(PrinterType, 3);
        EXPECT_EQ(EscPosConnection, c.connection);
        EXPECT_EQ(EscPosHost, QStringLiteral("192.168.0.40"));
        EXPECT_EQ(EscPosPort, 9101);
        EXPECT_FALSE(EscPosStatus);
        EXPECT_EQ(ComPort, c.port);
        EXPECT_EQ(ComRate, c.storedRate);
        EXPECT_EQ(PrinterFontName, substitute);
        EXPECT_EQ(PrinterFontSize, 12);
        EXPECT_EQ(Code2, QStringLiteral("<ZZ> typed as is"));
        EXPECT_TRUE(BarCodePrice);
        EXPECT_EQ(PrinterName, QStringLiteral("Receipt"));
    }
}

// A font size that is not a number: Cancel changes nothing at all, OK shows the error and
// keeps the dialog open with the focus on the size.
TEST_F(PrintDialogTest, BadFontSize) {
    const Settings before = Settings::current();
    {
        TfrmPrint dialog;
        dialog.PrepareForShow();
        dialog.cmbDriverType->setCurrentIndex(1);
        dialog.edtESCCode1->setText(QStringLiteral("changed"));
        dialog.cbxFontSize->setEditText(QStringLiteral("десять"));
        dialog.btnCancel->click();
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
        EXPECT_TRUE(Settings::current() == before);
    }
    for (const QString& size : {QStringLiteral("десять"), QStringLiteral("0"), QString()}) {
        SCOPED_TRACE(size.toStdString());
        TfrmPrint dialog;
        dialog.PrepareForShow();
        dialog.show();
        dialog.cbxFontSize->setEditText(size);
        QString shown, caption;
        QTimer::singleShot(0, [&] {
            testutil::waitUntil(
                [] { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); }, 5000);
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                shown = box->text();
                caption = box->windowTitle();
                box->accept();
            }
        });
        dialog.btnOK->setEnabled(true); // no printers needed for the size check
        dialog.btnOK->click();
        EXPECT_EQ(shown, QStringLiteral("Неверный размер шрифта. Ожидается число."));
        EXPECT_EQ(caption, QStringLiteral("Ошибка"));
        EXPECT_TRUE(dialog.isVisible()) << "the dialog stays open";
        // the offscreen platform activates no window, so ask the dialog, not the application
        const QWidget* focus = dialog.focusWidget();
        EXPECT_TRUE(focus == dialog.cbxFontSize || dialog.cbxFontSize->isAncestorOf(focus));
        EXPECT_TRUE(Settings::current() == before);
    }
}

// The main window's command: its own captions, and OK writes all twelve keys of the
// section; Cancel writes nothing.
TEST_F(PrintDialogTest, OptionsOkWritesTheTwelveKeys) {
    startPrinters();
    if (IsSkipped())
        return;
    const QString ini = m_dir.filePath(QStringLiteral("Console.ini"));
    whenModal([](TfrmPrint* dialog) { dialog->btnCancel->click(); });
    EXPECT_FALSE(ExecutePrintOptions(nullptr, ini));
    EXPECT_FALSE(QFile::exists(ini));

    QString title, okText;
    whenModal([&](TfrmPrint* dialog) {
        title = dialog->windowTitle();
        okText = dialog->btnOK->text();
        dialog->cbxPrinters->setCurrentIndex(
            dialog->cbxPrinters->findText(QStringLiteral("Office")));
        dialog->cmbComRate->setCurrentIndex(4);
        dialog->btnOK->click();
    });
    ASSERT_TRUE(ExecutePrintOptions(nullptr, ini));
    EXPECT_EQ(title, QStringLiteral("Настройка печати"));
    EXPECT_EQ(okText, QStringLiteral("OK"));

    const TIniFile file(ini);
    const QString s = QStringLiteral("Printing");
    const struct {
        const char* key;
        QString value;
    } keys[] = {
        {"PrinterType", QStringLiteral("0")},
        {"PrinterName", QStringLiteral("Office")},
        {"PrinterFontName", QStringLiteral("DejaVu Sans")},
        {"PrinterFontSize", QStringLiteral("10")},
        {"ComPort", QStringLiteral("200")},
        {"ComRate", QStringLiteral("115200")},
        {"Code1", QStringLiteral("<1B>@")},
        {"Code2", QStringLiteral("<1B>d<03>")},
        {"Code3", QStringLiteral("<1C>p<01><00>")},
        {"Code4", QStringLiteral("<1D>V<42><08>")},
        {"BarCodeOrder", QStringLiteral("1")},
        {"BarCodePrice", QStringLiteral("0")},
    };
    for (const auto& k : keys)
        EXPECT_EQ(file.ReadString(s, QString::fromLatin1(k.key), QStringLiteral("<missing>")),
                  k.value)
            << k.key;
}

// The print command's dialog keeps its own captions; when its owner goes away while it is
// open, it reports Cancel and saves nothing.
TEST_F(PrintDialogTest, OwnerGoneWhileOpen) {
    const QString ini = m_dir.filePath(QStringLiteral("Console.ini"));
    auto* owner = new QWidget;
    QString title;
    whenModal([&](TfrmPrint* dialog) {
        title = dialog->windowTitle();
        dialog->btnOK->setEnabled(true);
        delete owner;
    });
    EXPECT_FALSE(ExecutePrintDialog(owner, ini));
    EXPECT_EQ(title, QStringLiteral("Печать"));
    EXPECT_FALSE(QFile::exists(ini));
}

// The printer of a print run follows the printer type; a type without a printer class makes
// nothing and keeps what is there; freeing always leaves the reference empty.
TEST_F(PrintDialogTest, PrinterOfAPrintRun) {
    const struct {
        int type;
        bool page;
        bool escPos;
    } cases[] = {{0, true, false}, {3, false, true}, {1, false, false}, {2, false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        PrinterType = c.type;
        CreateInvoicePrinter(TPrintSettings::current());
        EXPECT_EQ(dynamic_cast<TWindowsInvoicePrinter*>(InvoicePrinter.get()) != nullptr, c.page);
        EXPECT_EQ(dynamic_cast<TESCPOSPrinter*>(InvoicePrinter.get()) != nullptr, c.escPos);
        if (c.page) {
            EXPECT_EQ(InvoicePrinter->Name(), PrinterName);
        }
        FreeInvoicePrinter();
        EXPECT_FALSE(InvoicePrinter);
        FreeInvoicePrinter(); // nothing left to free: harmless
    }
    PrinterType = 3;
    CreateInvoicePrinter(TPrintSettings::current());
    TInvoicePrinter* made = InvoicePrinter.get();
    PrinterType = 2;
    CreateInvoicePrinter(TPrintSettings::current());
    EXPECT_EQ(InvoicePrinter.get(), made);
    FreeInvoicePrinter();
}

// "Пробная печать" prints the sample order through the settings as they stand in the
// dialog, keeps none of them, and says how it went.
TEST_F(PrintDialogTest, TestPrintUsesTheDialogsSettingsWithoutKeepingThem) {
    startPrinters();
    if (IsSkipped())
        return;
    const Settings before = Settings::current();
    // What the printer must receive: the sample order composed with the codes shown.
    auto document = CreateXMLDocument();
    document->SetAsync(false);
    document->LoadXML(SampleOrderXml());
    ASSERT_EQ(document->ParseErrorCode(), 0) << "the sample order is built in";
    auto output = std::make_unique<MemoryEscPosOutput>();
    const MemoryEscPosOutput* memory = output.get();
    TESCPOSPrinter composer(std::move(output), TPrintSettings::current());
    PrintOrderDocument(&composer, document.get());

    TfrmPrint dialog;
    dialog.PrepareForShow();
    dialog.cmbDriverType->setCurrentIndex(1);
    dialog.cmbEscPosConnection->setCurrentIndex(ecCupsRaw);
    dialog.cbxEscPosQueue->setCurrentIndex(
        dialog.cbxEscPosQueue->findText(QStringLiteral("Receipt")));
    ASSERT_TRUE(dialog.btnTestPrint->isEnabled());
    dialog.btnTestPrint->click();
    EXPECT_EQ(Settings::current(), before) << "a test print keeps nothing of the dialog";
    ASSERT_TRUE(ReceiptSpooler::instance().waitForIdle(20000));
    ASSERT_TRUE(m_cups.waitIdle());
    EXPECT_EQ(m_cups.captured(QStringLiteral("Receipt")), memory->data());
    EXPECT_EQ(dialog.lblTestResult->text(),
              QStringLiteral("Пробный чек отправлен: очередь CUPS «Receipt»."));
}

// The screen connection sends nothing: the test print opens "Просмотр чека" with the
// sample order, a window of its own that stays when the dialog goes.
TEST_F(PrintDialogTest, TestPrintToTheScreenOpensThePreview) {
    const Settings before = Settings::current();
    const QList<QWidget*> windowsBefore = QApplication::topLevelWidgets();
    QPointer<TReceiptPreview> preview;
    {
        TfrmPrint dialog;
        dialog.PrepareForShow();
        dialog.cmbDriverType->setCurrentIndex(1);
        dialog.cmbEscPosConnection->setCurrentIndex(ecScreen);
        ASSERT_TRUE(dialog.btnTestPrint->isEnabled());
        dialog.btnTestPrint->click();
        EXPECT_EQ(Settings::current(), before) << "a test print keeps nothing of the dialog";
        EXPECT_EQ(dialog.lblTestResult->text(),
                  QStringLiteral("Пробный чек открыт в окне просмотра"));
        for (QWidget* top : QApplication::topLevelWidgets())
            if (!windowsBefore.contains(top) &&
                top->objectName() == QStringLiteral("frmReceiptPreview"))
                preview = qobject_cast<TReceiptPreview*>(top);
    }
    ASSERT_TRUE(preview) << "no preview window opened";
    EXPECT_TRUE(preview->isVisible());
    EXPECT_EQ(preview->lblTitle->text(), QStringLiteral("Чек 125"));
    preview->close();
    EXPECT_TRUE(testutil::waitUntil([&] { return preview.isNull(); }));
}

namespace {

// Compares the saved print settings with the value they had, at every event the main
// thread handles (a window opened, a connection accepted, a signal delivered): a test print
// that put the dialog's values into them for a moment is seen in that moment.
class SavedSettingsWatch : public QObject {
public:
    explicit SavedSettingsWatch(const Settings& expected)
        : m_expected(expected) {
        qApp->installEventFilter(this);
    }
    ~SavedSettingsWatch() override { qApp->removeEventFilter(this); }

    // Also at the points the test looks by itself.
    void check(const char* where) {
        if (m_changedAt.empty() && Settings::current() != m_expected)
            m_changedAt = where;
    }
    // Where they were first seen changed; empty when never.
    const std::string& changedAt() const { return m_changedAt; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (m_changedAt.empty() && Settings::current() != m_expected)
            m_changedAt = "event " + std::to_string(int(event->type())) + " to " +
                          watched->metaObject()->className();
        return false;
    }

private:
    Settings m_expected;
    std::string m_changedAt;
};

} // namespace

// A test print goes with the dialog's values and leaves the saved settings alone the whole
// time, not only once it is back: any window, order print or board that runs meanwhile
// must find the operator's settings, never the ones being tried out.
TEST_F(PrintDialogTest, TestPrintNeverPutsTheDialogsValuesIntoTheSavedSettings) {
    const Settings before = Settings::current();
    LoopbackPrinter far; // a network printer the saved settings do not name
    const struct {
        const char* name;
        int connection;
    } cases[] = {
        {"a network printer on loopback", ecNetwork},
        {"the screen", ecScreen},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SavedSettingsWatch watch(before);
        QMetaObject::Connection accepted = QObject::connect(&far.server, &QTcpServer::newConnection,
                                                            [&watch] { watch.check("accept"); });
        QMetaObject::Connection progressed =
            QObject::connect(&ReceiptSpooler::instance(), &ReceiptSpooler::progress,
                             [&watch](int, qint64, qint64) { watch.check("progress"); });
        const QList<QWidget*> windowsBefore = QApplication::topLevelWidgets();
        {
            TfrmPrint dialog;
            dialog.PrepareForShow();
            dialog.cmbDriverType->setCurrentIndex(1);
            dialog.cmbEscPosConnection->setCurrentIndex(c.connection);
            dialog.edtEscPosHost->setText(QStringLiteral("127.0.0.1"));
            dialog.spnEscPosPort->setValue(far.server.serverPort());
            dialog.cbxEscPosStatus->setChecked(false); // the loopback end does not answer
            dialog.edtESCCode1->setText(QStringLiteral("<1B>@<1B>t<11>"));
            ASSERT_TRUE(dialog.btnTestPrint->isEnabled());
            const Settings tried = dialog.ControlSettings();
            ASSERT_NE(tried, before);

            far.received.clear();
            dialog.btnTestPrint->click();
            watch.check("click");
            ASSERT_TRUE(ReceiptSpooler::instance().waitForIdle(20000));
            if (c.connection == ecNetwork) {
                // The receipt as the dialog's values compose it reaches the dialog's printer.
                auto document = CreateXMLDocument();
                document->SetAsync(false);
                document->LoadXML(SampleOrderXml());
                auto output = std::make_unique<MemoryEscPosOutput>();
                const MemoryEscPosOutput* memory = output.get();
                TESCPOSPrinter composer(std::move(output), tried);
                PrintOrderDocument(&composer, document.get());
                EXPECT_TRUE(testutil::waitUntil(
                    [&] { return far.received.size() >= memory->data().size(); }));
                EXPECT_EQ(far.received, memory->data());
                EXPECT_EQ(dialog.lblTestResult->text(),
                          QStringLiteral("Пробный чек отправлен: %1.").arg(far.name()));
            }
        }
        for (QWidget* top : QApplication::topLevelWidgets())
            if (!windowsBefore.contains(top) &&
                top->objectName() == QStringLiteral("frmReceiptPreview"))
                top->close();
        QObject::disconnect(accepted);
        QObject::disconnect(progressed);
        EXPECT_EQ(watch.changedAt(), "") << "the saved settings held the dialog's values";
        EXPECT_EQ(Settings::current(), before);
    }
}

namespace {

// A network receipt printer on loopback that takes what it is sent and answers the status
// queries (DLE EOT n) with "all is well", or never.
class LoopbackStatusPrinter {
public:
    explicit LoopbackStatusPrinter(bool answers)
        : m_answers(answers) {}
    ~LoopbackStatusPrinter() {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_listen >= 0)
            ::close(m_listen);
    }

    bool listen() {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (m_listen < 0 || ::bind(m_listen, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
            ::listen(m_listen, 4) != 0 ||
            ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            return false;
        m_port = ntohs(addr.sin_port);
        m_thread = std::thread([this] { run(); });
        return true;
    }
    int port() const { return m_port; }
    int receipts() const { return m_receipts.load(); }

private:
    void run() {
        while (!m_stop) {
            pollfd pfd{m_listen, POLLIN, 0};
            if (::poll(&pfd, 1, 20) <= 0)
                continue;
            const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            QByteArray got;
            while (!m_stop) {
                pollfd in{fd, POLLIN, 0};
                if (::poll(&in, 1, 20) <= 0)
                    continue;
                char buffer[4096];
                const ssize_t n = ::read(fd, buffer, sizeof buffer);
                if (n <= 0)
                    break;
                for (ssize_t i = 0; i + 2 < n; ++i) {
                    if (m_answers && buffer[i] == 0x10 && buffer[i + 1] == 0x04) {
                        const char ok = 0x12;
                        [[maybe_unused]] auto w = ::write(fd, &ok, 1);
                    }
                }
                got.append(buffer, n);
            }
            ::close(fd);
            if (got.size() > 100)
                ++m_receipts;
        }
    }

    bool m_answers;
    int m_listen = -1;
    int m_port = 0;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_receipts{0};
};

} // namespace

// "Напечатан" is said only when the printer confirmed it after the receipt; bytes that
// left without an answer were only sent, and a printer not asked was only sent to.
TEST_F(PrintDialogTest, TestPrintTellsPrintedFromSent) {
    const struct {
        const char* name;
        bool answers;
        bool askStatus;
        QString result; // %1: the printer
    } cases[] = {
        {"the printer says it is fine", true, true, "Пробный чек напечатан: %1"},
        {"no answer to the status query", false, true,
         "Пробный чек отправлен: %1. Принтер не ответил на запрос состояния."},
        {"status queries off", true, false, "Пробный чек отправлен: %1."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackStatusPrinter printer(c.answers);
        ASSERT_TRUE(printer.listen());
        const QString name = QStringLiteral("127.0.0.1:%1").arg(printer.port());
        TfrmPrint dialog;
        dialog.PrepareForShow();
        dialog.cmbDriverType->setCurrentIndex(1);
        dialog.cmbEscPosConnection->setCurrentIndex(ecNetwork);
        dialog.edtEscPosHost->setText(QStringLiteral("127.0.0.1"));
        dialog.spnEscPosPort->setValue(printer.port());
        dialog.cbxEscPosStatus->setChecked(c.askStatus);
        dialog.btnTestPrint->click();
        ASSERT_TRUE(ReceiptSpooler::instance().waitForIdle(20000));
        EXPECT_TRUE(testutil::waitUntil([&] { return printer.receipts() == 1; }));
        EXPECT_EQ(dialog.lblTestResult->text(), c.result.arg(name));
    }
}

// The print command never sends a receipt to another page printer behind the operator's
// back: a configured printer that is gone brings up the settings; Cancel prints nothing.
TEST_F(PrintDialogTest, PrintCommandAsksWhenThePagePrinterIsGone) {
    startPrinters();
    if (IsSkipped())
        return;
    const QString ini = m_dir.filePath(QStringLiteral("Console.ini"));
    for (const bool choose : {false, true}) {
        SCOPED_TRACE(choose ? "a printer chosen" : "cancelled");
        PrinterType = 0;
        PrinterName = QStringLiteral("Gone");
        PrintSettingsConfigured = true;
        bool asked = false;
        whenModal([&](TfrmPrint* dialog) {
            asked = true;
            if (!choose) {
                dialog->btnCancel->click();
                return;
            }
            dialog->cbxPrinters->setCurrentIndex(
                dialog->cbxPrinters->findText(QStringLiteral("Receipt")));
            dialog->btnOK->click();
        });
        QWidget owner;
        const std::optional<ReceiptStart> started =
            RunPrintCommand(&owner, ini, SampleOrderXml(), {});
        EXPECT_TRUE(asked);
        EXPECT_EQ(started.has_value(), choose);
        ASSERT_TRUE(ReceiptSpooler::instance().waitForIdle(20000));
        ASSERT_TRUE(m_cups.waitIdle());
        EXPECT_EQ(m_cups.jobs().size(), choose ? 1 : 0);
        if (choose) {
            EXPECT_EQ(started->printer, QStringLiteral("Receipt"));
            EXPECT_EQ(m_cups.jobs().first().printer, QStringLiteral("Receipt"));
            EXPECT_EQ(m_cups.jobs().first().title, QStringLiteral("Чек 125"));
        }
    }
}

// The printer's port is kept as typed; one out of 1..65535 is said under the field and OK
// refuses it, keeping the settings as they were.
TEST_F(PrintDialogTest, ATypedPortIsKeptAndOneOutOfRangeIsRefusedBesideTheField) {
    const struct {
        const char* typed;
        bool accepted;
    } cases[] = {{"70000", false}, {"0", false}, {"65536", false}, {"1", true}, {"65535", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        EscPosPort = 9100;
        TfrmPrint dialog;
        dialog.PrepareForShow();
        dialog.show();
        dialog.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
        dialog.cmbDriverType->setCurrentIndex(1);
        dialog.cmbEscPosConnection->setCurrentIndex(ecNetwork);
        dialog.edtEscPosHost->setText(QStringLiteral("192.168.0.40"));
        dialog.spnEscPosPort->setFocus();
        dialog.spnEscPosPort->selectAll();
        QTest::keyClicks(dialog.spnEscPosPort, QString::fromLatin1(c.typed));
        dialog.edtEscPosHost->setFocus(); // leaving the field changes nothing of it
        EXPECT_EQ(dialog.spnEscPosPort->text().toStdString(), c.typed);
        dialog.btnOK->click();
        if (c.accepted) {
            EXPECT_EQ(dialog.result(), QDialog::Accepted);
            EXPECT_EQ(EscPosPort, QString::fromLatin1(c.typed).toInt());
            continue;
        }
        EXPECT_TRUE(dialog.isVisible()) << "the dialog stays open";
        EXPECT_EQ(dialog.lblEscPosPortError->text().toStdString(),
                  "Порт должен быть числом от 1 до 65535");
        EXPECT_TRUE(dialog.lblEscPosPortError->isVisible());
        EXPECT_EQ(dialog.focusWidget() ? dialog.focusWidget()->objectName() : QString(),
                  QStringLiteral("spnEscPosPort"));
        EXPECT_EQ(dialog.spnEscPosPort->text().toStdString(), c.typed);
        EXPECT_EQ(EscPosPort, 9100);
    }
}

// The settings dialog fits a 1024×768 screen with a panel and a title bar, whichever
// printer and connection it shows; the result of a test print never moves "Пробная
// печать": it keeps its two lines, and a long one is elided with the whole as tool tip.
TEST_F(PrintDialogTest, FitsASmallScreenAndTheTestResultMovesNothing) {
    TfrmPrint dialog;
    dialog.PrepareForShow();
    dialog.show();
    for (int type : {0, 1}) {
        dialog.cmbDriverType->setCurrentIndex(type);
        for (int connection = ecSerial; connection <= ecScreen; ++connection) {
            dialog.cmbEscPosConnection->setCurrentIndex(connection);
            QApplication::processEvents();
            EXPECT_LE(dialog.frameGeometry().width(), 1024 - 16) << type << "/" << connection;
            EXPECT_LE(dialog.frameGeometry().height(), 768 - 48) << type << "/" << connection;
        }
    }

    dialog.cmbDriverType->setCurrentIndex(1);
    dialog.cmbEscPosConnection->setCurrentIndex(ecNetwork);
    dialog.showTestResult(QString());
    QApplication::processEvents();
    const QRect button = dialog.btnTestPrint->geometry();
    const QRect result = dialog.lblTestResult->geometry();
    const QString longCause = QStringLiteral("Принтер 192.168.0.40:9100: принтер не принимает "
                                             "данные (не принял ни байта за 10 с); чек прерван: "
                                             "принтер получил 17 408 из 62 464 байт. ")
                                  .repeated(3);
    const QString texts[] = {
        QStringLiteral("Пробный чек напечатан: 192.168.0.40:9100"),
        QStringLiteral("Пробный чек отправлен: 192.168.0.40:9100. Принтер не ответил на запрос "
                       "состояния."),
        QStringLiteral("Пробный чек не напечатан: ") + longCause,
    };
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        dialog.showTestResult(text);
        QApplication::processEvents();
        EXPECT_EQ(dialog.btnTestPrint->geometry(), button);
        EXPECT_EQ(dialog.lblTestResult->geometry(), result);
    }
    // The long one: cut with "…", the whole in the tool tip; a short one has none.
    EXPECT_TRUE(dialog.lblTestResult->text().endsWith(QChar(0x2026)))
        << dialog.lblTestResult->text().toStdString();
    EXPECT_LT(dialog.lblTestResult->text().size(), texts[2].size());
    EXPECT_EQ(dialog.lblTestResult->toolTip(), texts[2]);
    dialog.showTestResult(texts[0]);
    EXPECT_EQ(dialog.lblTestResult->text(), texts[0]);
    EXPECT_EQ(dialog.lblTestResult->toolTip(), QString());
}

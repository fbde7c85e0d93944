#include "TestUtil.h"
#include "UiTestSupport.h"

#include "core/IniFile.h"
#include "kiosk/ClientThread.h"
#include "ui/DeviceProps.h"
#include "ui/PortSpinBox.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

TEST(DevicePropsTest, OkChecksNameThenAddressCancelChecksNothing) {
    struct Case {
        QString name;
        QString address;
        QString message; // empty: the dialog closes with OK
        const char* focus;
    } cases[] = {
        {"", "", "Название не заполнено", "edtName"},
        {"", "10.0.0.5", "Название не заполнено", "edtName"},
        {"Киоск", "", "Адрес не заполнен", "edtAddress"},
        {"  ", " ", "", nullptr}, // blanks are text
        {"Киоск", "10.0.0.5", "", nullptr},
    };
    for (const Case& c : cases) {
        TfrmDeviceProps dialog(nullptr);
        dialog.show();
        dialog.edtName->setText(c.name);
        dialog.edtAddress->setText(c.address);
        QString text, title;
        AnswerMessageBox(QMessageBox::Ok, &text, &title, c.message.isEmpty() ? 300 : 10000);
        dialog.Button1->click();
        EXPECT_EQ(text, c.message) << c.name.toStdString() << "/" << c.address.toStdString();
        if (c.message.isEmpty()) {
            EXPECT_EQ(dialog.result(), QDialog::Accepted);
            EXPECT_FALSE(dialog.isVisible());
        } else {
            EXPECT_EQ(title, QStringLiteral("Ошибка"));
            EXPECT_TRUE(dialog.isVisible()) << "the dialog stays open";
            EXPECT_EQ(dialog.focusWidget() ? dialog.focusWidget()->objectName() : QString(),
                      QLatin1String(c.focus));
        }
    }

    TfrmDeviceProps dialog(nullptr);
    dialog.show();
    QString text;
    AnswerMessageBox(QMessageBox::Ok, &text, nullptr, 300);
    dialog.Button2->click();
    EXPECT_TRUE(text.isEmpty());
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
}

TEST(DevicePropsTest, PortStartsAt1025AndStaysWithin1024To65535) {
    TfrmDeviceProps fresh(nullptr);
    EXPECT_EQ(fresh.windowTitle(), QStringLiteral("Настройка терминала"));
    EXPECT_EQ(fresh.edtName->text(), QString());
    EXPECT_EQ(fresh.edtPort->value(), 1025);
    EXPECT_EQ(fresh.edtPort->minimum(), 1024);
    EXPECT_EQ(fresh.edtPort->maximum(), 65535);

    const int ports[] = {1024, 8080, 65535};
    for (const int stored : ports) {
        auto device = TDeviceItem::Create();
        device->SetPort(stored);
        TfrmDeviceProps dialog(nullptr);
        dialog.GetProperties(*device);
        EXPECT_EQ(dialog.edtPort->value(), stored);
        EXPECT_TRUE(dialog.lblPortError->text().isEmpty()) << stored;
    }

    // What ApplyProperties stores: the field's text, taken as typed for the texts and
    // brought into range for the port.
    struct TextCase {
        const char* typed;
        int port;
    } texts[] = {{"4000", 4000}, {"abc", 1024}, {"", 1024}, {"99", 1024}};
    for (const TextCase& c : texts) {
        auto device = TDeviceItem::Create();
        TfrmDeviceProps dialog(nullptr);
        dialog.edtName->setText(QStringLiteral(" Киоск "));
        dialog.edtAddress->setText(QStringLiteral("kiosk-1.local"));
        dialog.edtPort->findChild<QLineEdit*>()->setText(QString::fromLatin1(c.typed));
        dialog.ApplyProperties(*device);
        EXPECT_EQ(device->Port(), c.port) << c.typed;
        EXPECT_EQ(device->Name, QStringLiteral(" Киоск ")) << "not trimmed";
        EXPECT_EQ(device->Address(), QStringLiteral("kiosk-1.local"));
    }
}

// A port typed out of range stays as typed, is said wrong beside the field, and OK refuses
// it (no box: the message is next to the field); the field neither drops a digit as it is
// typed nor turns the value into another port when it is left.
TEST(DevicePropsTest, ATypedPortIsKeptAndOneOutOfRangeIsRefusedBesideTheField) {
    const struct {
        const char* typed;
        bool accepted;
    } cases[] = {{"70000", false}, {"0", false},   {"1023", false},
                 {"65536", false}, {"1024", true}, {"65535", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        TfrmDeviceProps dialog(nullptr);
        dialog.show();
        dialog.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
        dialog.edtName->setText(QStringLiteral("Киоск"));
        dialog.edtAddress->setText(QStringLiteral("10.0.0.5"));
        dialog.edtPort->setFocus();
        dialog.edtPort->selectAll();
        QTest::keyClicks(dialog.edtPort, QString::fromLatin1(c.typed));
        dialog.edtName->setFocus(); // leaving the field changes nothing of it
        EXPECT_EQ(dialog.edtPort->text().toStdString(), c.typed);

        QString text;
        AnswerMessageBox(QMessageBox::Ok, &text, nullptr, 300);
        dialog.Button1->click();
        EXPECT_TRUE(text.isEmpty()) << text.toStdString();
        if (c.accepted) {
            EXPECT_EQ(dialog.result(), QDialog::Accepted);
            EXPECT_EQ(dialog.PortValue(), QString::fromLatin1(c.typed).toInt());
            EXPECT_TRUE(dialog.lblPortError->text().isEmpty());
            continue;
        }
        EXPECT_TRUE(dialog.isVisible()) << "the dialog stays open";
        EXPECT_EQ(dialog.lblPortError->text().toStdString(),
                  "Порт должен быть числом от 1024 до 65535");
        EXPECT_TRUE(dialog.lblPortError->isVisible());
        EXPECT_EQ(dialog.focusWidget() ? dialog.focusWidget()->objectName() : QString(),
                  QStringLiteral("edtPort"));
        EXPECT_EQ(dialog.edtPort->text().toStdString(), c.typed);
    }
}

// A record whose port was stored out of range (a hand-edited ini, an old console) opens
// with that port as stored and the message beside it: a field that quietly showed the
// nearest allowed port would let OK save a port the operator never chose. A port left
// empty reads as 0, no port at all.
TEST(DevicePropsTest, AStoredPortOutOfRangeIsShownAsStoredAndRefused) {
    struct Case {
        const char* stored;
        const char* shown;
    } cases[] = {{"70000", "70000"}, {"0", "0"}, {"", "0"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString ini = dir.filePath(QStringLiteral("console.ini"));
        testutil::writeFile(ini, QByteArray("[Device0]\nEnabled=1\nName=Kassa\n"
                                            "Address=10.0.0.5\nPort=") +
                                     c.stored + "\n");
        auto device = TDeviceItem::Create();
        device->LoadFromIni(TIniFile(ini), QStringLiteral("Device0"));
        const int stored = device->Port();

        TfrmDeviceProps dialog(nullptr);
        dialog.GetProperties(*device);
        dialog.show();
        dialog.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
        EXPECT_EQ(dialog.edtPort->text().toStdString(), c.shown);
        EXPECT_EQ(dialog.lblPortError->text().toStdString(),
                  "Порт должен быть числом от 1024 до 65535");

        QString text;
        AnswerMessageBox(QMessageBox::Ok, &text, nullptr, 300);
        dialog.Button1->click();
        EXPECT_TRUE(text.isEmpty()) << text.toStdString();
        EXPECT_TRUE(dialog.isVisible()) << "OK took a port the operator never chose";
        EXPECT_NE(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(device->Port(), stored);
    }
}

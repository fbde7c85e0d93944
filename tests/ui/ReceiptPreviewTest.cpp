// "Просмотр чека" on the offscreen platform: the picture of the stream, saving it as a PNG
// that loads back, the error when it cannot be saved, and a window that goes away when
// closed.
#include "ui/ReceiptPreview.h"

#include "TestUtil.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTimer>

namespace {

// A short stream for the tests below; the first test expects it to render as the text line "Заказ
// № 125" and an empty line, with one bar code, one logo and one cut.
const QByteArray kStream =
    QByteArrayLiteral("\x1C\x70\x01\x00"
                      "\x1B\x45\x31\x87\xA0\xAA\xA0\xA7 \xFC 125\x1B\x45\x30\r\n"
                      "\x1D\x68\x32\x1D\x77\x02\x1D\x6B\x49\x05{B125\r\n"
                      "\x1D\x56\x42\x08");

// The preview is built directly rather than through showStream, so nothing is shown. The label's
// pixmap is converted to RGB32 before comparing, because a pixmap may come back in another image
// format with the same pixels.
TEST(ReceiptPreview, ShowsThePictureOfTheStream) {
    TReceiptPreview preview(kStream, QStringLiteral("Чек 125"));
    EXPECT_EQ(preview.objectName(), QStringLiteral("frmReceiptPreview"));
    EXPECT_EQ(preview.windowTitle(), QStringLiteral("Просмотр чека"));
    EXPECT_FALSE(preview.isModal());
    EXPECT_TRUE(preview.testAttribute(Qt::WA_DeleteOnClose));
    EXPECT_EQ(preview.lblTitle->text(), QStringLiteral("Чек 125"));
    EXPECT_EQ(preview.rendering().textLines(), (QStringList{QStringLiteral("Заказ № 125"), ""}));
    ASSERT_EQ(preview.rendering().barcodes.size(), 1);
    EXPECT_EQ(preview.rendering().logos.size(), 1);
    EXPECT_EQ(preview.rendering().cuts.size(), 1);
    EXPECT_EQ(preview.image(), drawEscPos(preview.rendering()));
    EXPECT_EQ(preview.lblImage->pixmap().toImage().convertToFormat(QImage::Format_RGB32),
              preview.image());
    EXPECT_EQ(preview.scrImage->widget(), preview.lblImage);
    EXPECT_EQ(preview.btnSave->text(), QStringLiteral("Сохранить PNG"));
    EXPECT_EQ(preview.btnClose->text(), QStringLiteral("Закрыть"));
}

TEST(ReceiptPreview, DefaultFileNames) {
    // A fixed moment makes the fallback names predictable: 15 March, 13:45:10 gives the stamp
    // 20240315-134510.
    const QDateTime now(QDate(2024, 3, 15), QTime(13, 45, 10));
    const struct {
        QString title;
        QString name;
    } cases[] = {
        {"Чек 125", "чек-125.png"},
        {"чек   А-17 ", "чек-А-17.png"},
        {"Чек 12/5: ../x", "чек-12-5-..-x.png"},
        {"Заказ 7", "чек-Заказ-7.png"},
        {"", "чек-20240315-134510.png"},
        {"Чек", "чек-20240315-134510.png"},
        {"Чек ..", "чек-20240315-134510.png"},
        {"Чек /", "чек-20240315-134510.png"},
    };
    // As traced by the cases, runs of spaces and slashes become single hyphens, and a leading
    // "Чек" becomes the lowercase prefix "чек". Other titles get the prefix added, so "Заказ 7"
    // gives "чек-Заказ-7". A title with nothing left after "Чек", such as "", "Чек", "Чек .." or
    // "Чек /", falls back to the timestamp.
    for (const auto& c : cases) {
        const QString name = TReceiptPreview::defaultFileName(c.title, now);
        EXPECT_EQ(name, c.name) << c.title.toStdString();
        // Whatever the title, the name must hold no slash, so "12/5" comes out as "12-5".
        EXPECT_FALSE(name.contains(QLatin1Char('/'))) << name.toStdString();
    }
}

// Each save test gets its own temporary folder, so an empty folder proves that nothing was
// written.
class ReceiptPreviewSave : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    // Clicks "Сохранить PNG" with the file dialog answering answer; returns what the
    // dialog was offered.
    QString clickSave(TReceiptPreview& preview, const QString& answer) {
        QString offered;
        // The asker stands in for the file dialog. It checks that the dialog would open over the
        // preview, records the suggested name, and returns answer as the chosen path; an empty
        // answer acts as the operator cancelling.
        preview.setFileNameAsker([&](QWidget* parent, const QString& suggested) {
            EXPECT_EQ(parent, &preview);
            offered = suggested;
            return answer;
        });
        preview.btnSave->click();
        return offered;
    }

    QTemporaryDir m_dir;
};

TEST_F(ReceiptPreviewSave, TheButtonWritesAPngOfThePicture) {
    TReceiptPreview preview(kStream, QStringLiteral("Чек 125"));
    const QString path = m_dir.filePath(QStringLiteral("чек-125.png"));
    const QString offered = clickSave(preview, path);
    // The offered path may include a folder, so only its file name is compared with the default
    // name.
    EXPECT_EQ(QFileInfo(offered).fileName(), QStringLiteral("чек-125.png"));
    QImage loaded;
    ASSERT_TRUE(loaded.load(path, "PNG"));
    EXPECT_EQ(loaded.size(), preview.image().size());
    // The PNG is converted to RGB32 to match preview.image() pixel for pixel.
    EXPECT_EQ(loaded.convertToFormat(QImage::Format_RGB32), preview.image());
}

TEST_F(ReceiptPreviewSave, ChangingTheMindWritesNothing) {
    TReceiptPreview preview(kStream, QStringLiteral("Чек 125"));
    clickSave(preview, QString());
    // An empty answer must leave the folder untouched.
    EXPECT_TRUE(QDir(m_dir.path()).isEmpty());
}

// The box reports the failure over the preview only, and the preview stays.
TEST_F(ReceiptPreviewSave, AFileThatCannotBeWrittenIsAnError) {
    // showStream opens a real window that deletes itself on close, hence the QPointer.
    QPointer<TReceiptPreview> preview =
        TReceiptPreview::showStream(kStream, QStringLiteral("Чек 125"));
    // The subfolder does not exist, so writing the PNG must fail.
    const QString path = m_dir.filePath(QStringLiteral("missing/чек.png"));
    QString title, text;
    Qt::WindowModality modality = Qt::NonModal;
    QWidget* boxParent = nullptr;
    // The error box runs its own modal loop inside click(), so only a timer can see and answer it.
    // The timer is created on the heap and deletes itself from its own slot once the box is found.
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, timer, [&, timer] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        timer->stop();
        timer->deleteLater();
        title = box->windowTitle();
        text = box->text();
        modality = box->windowModality();
        boxParent = box->parentWidget();
        // Accepting the box ends its loop, so clickSave can return and the details recorded above
        // can be checked.
        box->accept();
    });
    timer->start();
    clickSave(*preview, path);
    EXPECT_EQ(title, QStringLiteral("Ошибка"));
    EXPECT_TRUE(text.contains(path)) << text.toStdString();
    EXPECT_EQ(modality, Qt::WindowModal);
    EXPECT_EQ(boxParent, preview.data());
    EXPECT_FALSE(QFileInfo::exists(path));
    ASSERT_FALSE(preview.isNull());
    EXPECT_TRUE(preview->isVisible());
    preview->close();
}

TEST(ReceiptPreview, OpensWithoutParentAndGoesAwayWhenClosed) {
    QPointer<TReceiptPreview> preview =
        TReceiptPreview::showStream(kStream, QStringLiteral("Чек 125"));
    ASSERT_FALSE(preview.isNull());
    EXPECT_EQ(preview->parentWidget(), nullptr);
    EXPECT_TRUE(preview->isVisible());
    // The preview is not modal, so no modal widget is active while it is shown.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr); // nothing else is blocked
    preview->btnClose->click();
    // Deletion on close comes later from the event loop, so the test waits for the QPointer to
    // become null.
    EXPECT_TRUE(testutil::waitUntil([&] { return preview.isNull(); }));
}

// A long receipt opens in a window that stays on its screen, buttons included: the
// picture scrolls instead. The window takes its size from the screen, so one of 1024×768
// gets a window that fits it as this one does.
TEST(ReceiptPreview, ALongReceiptOpensWithinTheScreenButtonsIncluded) {
    // Three hundred lines make a picture taller than 1000 pixels, taller than any screen.
    QByteArray stream;
    for (int i = 0; i < 300; ++i)
        stream += "Line " + QByteArray::number(i) + "\r\n";
    QPointer<TReceiptPreview> preview =
        TReceiptPreview::showStream(stream, QStringLiteral("Чек 126"));
    ASSERT_FALSE(preview.isNull());
    ASSERT_GT(preview->image().height(), 1000) << "a receipt longer than any screen";
    ASSERT_NE(preview->screen(), nullptr);
    const QRect area = preview->screen()->availableGeometry();
    EXPECT_TRUE(area.contains(preview->frameGeometry()))
        << "window " << preview->frameGeometry().width() << "x" << preview->frameGeometry().height()
        << " on a screen of " << area.width() << "x" << area.height();
    for (QPushButton* button : {preview->btnSave, preview->btnClose}) {
        // mapTo gives the button's top-left corner in window coordinates, so the check fails if a
        // button lies outside the visible window.
        const QRect inWindow(button->mapTo(preview.data(), QPoint(0, 0)), button->size());
        EXPECT_TRUE(preview->rect().contains(inWindow)) << button->text().toStdString();
    }
    preview->close();
}

} // namespace

#include "ui/Boxes.h"

#include <QDialog>
#include <QEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>

namespace {

class BoxCentring : public QObject {
public:
    explicit BoxCentring(QWidget* box)
        : QObject(box) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Resize || event->type() == QEvent::Show) {
            auto* box = static_cast<QWidget*>(watched);
            const QWidget* over = box->parentWidget() ? box->parentWidget()->window() : nullptr;
            QPoint centre;
            if (over && over->isVisible())
                centre = over->frameGeometry().center();
            else if (const QScreen* screen = screenOf(over))
                centre = screen->availableGeometry().center();
            else
                return false;
            QRect frame = box->frameGeometry();
            frame.moveCenter(centre);
            box->move(frame.topLeft());
        }
        return false;
    }
};

} // namespace

QMessageBox::StandardButton showMessageBox(QWidget* parent, QMessageBox::Icon icon,
                                           const QString& title, const QString& text,
                                           QMessageBox::StandardButtons buttons) {
    // On the heap and watched: the parent may be destroyed while the box is open (an
    // order window closed by its kiosk), and would then delete the box with it.
    QPointer<QMessageBox> box = new QMessageBox(icon, title, text, buttons, parent);
    // Qt places a box before it has taken its size, over its parent's geometry even
    // while the parent is hidden (the console in the tray: the screen's corner). The box
    // goes to the middle of its parent's window when that shows, else of the screen,
    // each time it takes its size, so that it is there when it appears.
    auto* centring = new BoxCentring(box);
    box->installEventFilter(centring);
    const int result = execWindowModal(*box);
    delete box.data();
    return static_cast<QMessageBox::StandardButton>(result);
}

int execWindowModal(QDialog& dialog) {
    if (dialog.parentWidget()) {
        dialog.setWindowModality(Qt::WindowModal);
        return dialog.exec();
    }
    // QDialog::exec() makes a window without parent application-modal; wait for the
    // answer without blocking anything instead.
    QPointer<QDialog> watched(&dialog);
    dialog.setWindowModality(Qt::NonModal);
    QEventLoop loop;
    QObject::connect(&dialog, &QDialog::finished, &loop, &QEventLoop::quit);
    QObject::connect(&dialog, &QObject::destroyed, &loop, &QEventLoop::quit);
    dialog.show();
    loop.exec(QEventLoop::DialogExec);
    return watched ? watched->result() : QDialog::Rejected;
}

void centreOnScreen(QWidget& window, const QScreen* screen) {
    if (!screen)
        return;
    if (!window.testAttribute(Qt::WA_WState_Created) || !window.isVisible())
        window.adjustSize();
    QRect frame = window.frameGeometry();
    if (frame.size().isEmpty())
        frame.setSize(window.size());
    frame.moveCenter(screen->availableGeometry().center());
    window.move(frame.topLeft());
}

QScreen* screenOf(const QWidget* window) {
    if (window && window->isVisible() && window->screen())
        return window->screen();
    return QGuiApplication::primaryScreen();
}

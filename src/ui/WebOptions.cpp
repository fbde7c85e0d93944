/*
 * Builds the "Табло в браузере" dialog, which edits the web board's settings and applies each
 * change at once. Every control handler copies m_settings, changes one field and passes the copy
 * to apply(). apply() completes the token, restarts the WebBoard only when needed, saves to the
 * ini file and redraws the address, the QR code and the state line. m_filling silences the
 * handlers while controls are filled from code. m_unsaved remembers a failed save, so the next
 * apply or closing the dialog tries again.
 */
#include "ui/WebOptions.h"

#include "platform/Error.h"
#include "ui/Boxes.h"
#include "ui/PortSpinBox.h"
#include "ui/QrCode.h"
#include "ui/WebBoardAddress.h"
#include "ui/WindowFont.h"
#include "web/WebBoard.h"

#include <QCheckBox>
#include <QClipboard>
#include <QColor>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

// The QR code's side on the screen, quiet zone included: a phone held at arm's length
// before the console's monitor finds and reads a symbol of this size at once.
constexpr int kQrSide = 264;

const QString kLoopback = QStringLiteral("127.0.0.1");

// Changes only the text colour of the label's own palette; the rest of its look stays as
// inherited.
void warningColour(QLabel* label) {
    QPalette warning = label->palette();
    warning.setColor(QPalette::WindowText, QColor(0xB0, 0x00, 0x20));
    label->setPalette(warning);
}

} // namespace

// web is dereferenced here, before any null check, so it must not be null. The dialog starts from
// the board's running settings; addresses feed both the Listen entries and the hosts.
TfrmWebOptions::TfrmWebOptions(QWidget* owner, WebBoard* web, QString iniFileName,
                               QStringList addresses)
    : QDialog(owner)
    , m_web(web)
    , m_iniFileName(std::move(iniFileName))
    , m_addresses(std::move(addresses))
    , m_settings(web->Settings()) {
    setObjectName(QStringLiteral("frmWebOptions"));
    setWindowTitle(QStringLiteral("Табло в браузере"));
    ApplyWindowFont(this);

    chkEnabled = new QCheckBox(QStringLiteral("Включено"));
    chkEnabled->setObjectName(QStringLiteral("chkEnabled"));

    // What was typed stays as typed, as in the other port fields of the console; a port
    // out of range is said under the field and is not served.
    edtPort = new PortSpinBox(1, 65535);
    edtPort->setObjectName(QStringLiteral("edtPort"));
    lblPortError = new QLabel;
    lblPortError->setObjectName(QStringLiteral("lblPortError"));
    warningColour(lblPortError);
    lblPortError->hide();

    cbxListen = new QComboBox;
    cbxListen->setObjectName(QStringLiteral("cbxListen"));
    chkShowSums = new QCheckBox(QStringLiteral("Показывать суммы"));
    chkShowSums->setObjectName(QStringLiteral("chkShowSums"));

    cbxHost = new QComboBox;
    cbxHost->setObjectName(QStringLiteral("cbxHost"));
    cbxHost->setToolTip(QStringLiteral("Адрес этого компьютера, по которому экраны откроют табло"));
    edtUrl = new QLineEdit;
    edtUrl->setObjectName(QStringLiteral("edtUrl"));
    edtUrl->setReadOnly(true);
    edtUrl->setMinimumWidth(360);
    btnCopy = new QPushButton(QStringLiteral("Копировать"));
    btnCopy->setObjectName(QStringLiteral("btnCopy"));
    btnNewToken = new QPushButton(QStringLiteral("Новый ключ"));
    btnNewToken->setObjectName(QStringLiteral("btnNewToken"));
    btnNewToken->setToolTip(
        QStringLiteral("Новый ключ в адресе табло: по старому адресу табло больше не открывается"));

    imgQr = new QLabel;
    imgQr->setObjectName(QStringLiteral("imgQr"));
    imgQr->setAlignment(Qt::AlignCenter);
    // Reserves the symbol's full side even while only the placeholder text is shown.
    imgQr->setMinimumSize(kQrSide, kQrSide);

    lblState = new QLabel;
    lblState->setObjectName(QStringLiteral("lblState"));
    lblState->setWordWrap(true);
    lblState->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lblSaveError = new QLabel;
    lblSaveError->setObjectName(QStringLiteral("lblSaveError"));
    lblSaveError->setWordWrap(true);
    warningColour(lblSaveError);
    lblSaveError->hide();

    auto* form = new QFormLayout;
    form->addRow(chkEnabled);
    form->addRow(QStringLiteral("Порт:"), edtPort);
    form->addRow(QString(), lblPortError);
    form->addRow(QStringLiteral("Подключения:"), cbxListen);
    form->addRow(chkShowSums);
    form->addRow(QStringLiteral("Компьютер в адресе:"), cbxHost);
    auto* urlRow = new QHBoxLayout;
    urlRow->addWidget(edtUrl, 1);
    urlRow->addWidget(btnCopy);
    form->addRow(QStringLiteral("Адрес табло:"), urlRow);
    auto* tokenRow = new QHBoxLayout;
    tokenRow->addWidget(btnNewToken);
    tokenRow->addStretch(1);
    form->addRow(QString(), tokenRow);

    auto* buttons = new QDialogButtonBox;
    btnClose = buttons->addButton(QStringLiteral("Закрыть"), QDialogButtonBox::RejectRole);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Enter ends the port's edit (and applies it), never closes the dialog: no button
    // takes it.
    for (QPushButton* b : {btnCopy, btnNewToken, btnClose}) {
        b->setAutoDefault(false);
        b->setDefault(false);
    }

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(imgQr, 0, Qt::AlignHCenter);
    layout->addWidget(lblState);
    layout->addWidget(lblSaveError);
    layout->addWidget(buttons);

    // Controls take the stored values with m_filling set; the address and state are then drawn
    // once from the filled controls.
    m_filling = true;
    chkEnabled->setChecked(m_settings.Enabled);
    edtPort->setValue(m_settings.Port);
    chkShowSums->setChecked(m_settings.ShowSums);
    fillListen();
    fillHosts();
    m_filling = false;
    showAddress();
    showState();

    connect(chkEnabled, &QCheckBox::toggled, this, &TfrmWebOptions::chkEnabledClick);
    // Runs on every keystroke so a range problem shows while typing; the value is applied only
    // when editing finishes.
    connect(edtPort, &QSpinBox::textChanged, this, [this] {
        const QString problem = edtPort->problem();
        lblPortError->setText(problem);
        lblPortError->setVisible(!problem.isEmpty());
    });
    connect(edtPort, &QAbstractSpinBox::editingFinished, this,
            &TfrmWebOptions::edtPortEditingFinished);
    connect(cbxListen, &QComboBox::currentIndexChanged, this, &TfrmWebOptions::cbxListenChange);
    connect(chkShowSums, &QCheckBox::toggled, this, &TfrmWebOptions::chkShowSumsClick);
    // The host is not a setting: choosing another only redraws the address and code and is never
    // saved.
    connect(cbxHost, &QComboBox::currentIndexChanged, this, [this] {
        if (!m_filling)
            showAddress();
    });
    connect(btnCopy, &QPushButton::clicked, this, &TfrmWebOptions::btnCopyClick);
    connect(btnNewToken, &QPushButton::clicked, this, &TfrmWebOptions::btnNewTokenClick);
    // A start or stop of the server, whatever caused it, refreshes the state line while the dialog
    // is open.
    connect(web, &WebBoard::stateChanged, this, &TfrmWebOptions::showState);
}

void TfrmWebOptions::fillListen() {
    cbxListen->clear();
    // Item data is the Listen value to store: empty for every address, else the address itself.
    cbxListen->addItem(QStringLiteral("С любого адреса"), QString());
    cbxListen->addItem(QStringLiteral("Только с этого компьютера (%1)").arg(kLoopback), kLoopback);
    for (const QString& address : std::as_const(m_addresses))
        cbxListen->addItem(QStringLiteral("Только по адресу %1").arg(address), address);
    const QString listen = m_settings.Listen;
    if (ListensEverywhere(listen)) {
        cbxListen->setCurrentIndex(0);
        return;
    }
    int index = cbxListen->findData(listen);
    if (index < 0) {
        // An address this machine does not have now (its network is down, or the file
        // was edited by hand): shown as it is, so that the dialog never changes it
        // unasked; the state below says why it does not serve.
        cbxListen->addItem(QStringLiteral("Только по адресу %1").arg(listen), listen);
        index = cbxListen->count() - 1;
    }
    cbxListen->setCurrentIndex(index);
}

void TfrmWebOptions::fillHosts() {
    // Saves and restores m_filling, so a call made during the constructor's filling leaves it set.
    const bool wasFilling = m_filling;
    m_filling = true;
    const QString chosen = cbxHost->currentText();
    const WebBoardHosts hosts = WebBoardHostsFor(m_settings.Listen, m_addresses);
    cbxHost->clear();
    cbxHost->addItems(hosts.hosts);
    const int index = cbxHost->findText(chosen);
    cbxHost->setCurrentIndex(index >= 0 ? index : 0);
    // Enabled only when there is a choice; showAddress also greys it out while the board is off.
    cbxHost->setEnabled(hosts.choice);
    m_filling = wasFilling;
}

QString TfrmWebOptions::Url() const {
    // Empty when there is no token yet or no host to name; callers treat empty as no address.
    if (m_settings.Token.isEmpty() || cbxHost->currentText().isEmpty())
        return {};
    // Uses the applied port rather than what is typed in the spin box, so the address matches what
    // the server was given.
    return WebBoardUrl(cbxHost->currentText(), m_settings.Port, m_settings.Token);
}

void TfrmWebOptions::showAddress() {
    const QString url = Url();
    edtUrl->setText(url);
    // Shows the beginning of a long address, the host and port, rather than its end.
    edtUrl->setCursorPosition(0);
    btnCopy->setEnabled(!url.isEmpty());
    // The address of a board that is off stays in view, greyed: the screens keep it.
    const bool on = m_settings.Enabled;
    edtUrl->setEnabled(on);
    cbxHost->setEnabled(on && WebBoardHostsFor(m_settings.Listen, m_addresses).choice);
    if (url.isEmpty()) {
        imgQr->clear();
        imgQr->setText(QStringLiteral("Адрес появится, когда табло будет включено"));
    } else {
        // Whole device pixels to each module, however the screen scales the window.
        const qreal ratio = std::max<qreal>(1.0, devicePixelRatioF());
        QPixmap qr =
            QPixmap::fromImage(QrImage(EncodeQr(url.toUtf8()), int(std::ceil(kQrSide * ratio))));
        qr.setDevicePixelRatio(ratio);
        imgQr->setPixmap(qr);
    }
    imgQr->setEnabled(on);
    // The state line quotes Url() too, so it follows a new host.
    showState();
}

void TfrmWebOptions::showState() {
    if (!m_web)
        return;
    QString text;
    if (!m_settings.Enabled) {
        text = QStringLiteral("Табло в браузере выключено");
    } else if (m_web->Serving()) {
        text = QStringLiteral("Табло доступно по адресу %1").arg(Url());
        if (WebBoardHostsFor(m_settings.Listen, m_addresses).localOnly)
            text += QStringLiteral("\nОткрыть его можно только на этом компьютере");
    } else {
        text = QStringLiteral("Табло недоступно: %1").arg(m_web->ErrorText());
    }
    lblState->setText(text);
}

// The single place where a control's change reaches the server and the file; s is a copy of
// m_settings with one field changed.
void TfrmWebOptions::apply(TWebSettings s) {
    if (!m_web)
        return;
    // Runs before the comparison, so anything it changes in s counts as a change and is applied
    // and saved.
    MakeWebTokenIfNeeded(s);
    const bool changed = !(s == m_web->Settings());
    // Updated even when Apply is skipped, so the dialog shows what was asked for.
    m_settings = s;
    // Applying the same settings again would restart the server and drop every screen's
    // connection for nothing; but a board that could not start (its port was taken) is
    // tried again, the port may be free now.
    if (changed || (s.Enabled && !m_web->Serving()))
        m_web->Apply(s);
    // A save that failed earlier is tried again here, even when nothing changed.
    if (changed || m_unsaved)
        save();
    showAddress();
}

bool TfrmWebOptions::save() {
    // Only the project's exception type is caught here; any other passes to the caller.
    try {
        SaveWebSettings(m_settings, m_iniFileName);
    } catch (const orvanta::Exception& e) {
        // Keeps the error in view and makes apply() and done() try the save again.
        m_unsaved = true;
        lblSaveError->setText(
            QStringLiteral("Настройки не сохранены в файл: %1\nТабло работает с ними до выхода "
                           "из программы; следующее изменение сохранит их снова.")
                .arg(e.message()));
        lblSaveError->show();
        return false;
    }
    m_unsaved = false;
    lblSaveError->clear();
    lblSaveError->hide();
    return true;
}

void TfrmWebOptions::chkEnabledClick() {
    if (m_filling)
        return;
    TWebSettings s = m_settings;
    s.Enabled = chkEnabled->isChecked();
    apply(s);
}

void TfrmWebOptions::edtPortEditingFinished() {
    const std::optional<int> port = edtPort->port();
    // Nothing happens if no valid port is typed, or if the port is unchanged and the board is off
    // or already serving. An unchanged port on an enabled board that failed to start is applied
    // again, since the port may now be free.
    if (!port || !m_web || (*port == m_settings.Port && (!m_settings.Enabled || m_web->Serving())))
        return;
    TWebSettings s = m_settings;
    s.Port = *port;
    apply(s);
}

void TfrmWebOptions::cbxListenChange() {
    if (m_filling || cbxListen->currentIndex() < 0)
        return;
    TWebSettings s = m_settings;
    s.Listen = cbxListen->currentData().toString();
    // Set before the hosts are filled: they follow the address listened on.
    m_settings.Listen = s.Listen;
    fillHosts();
    // apply compares with the board's own settings, not m_settings, so setting Listen early does
    // not hide the change.
    apply(s);
}

void TfrmWebOptions::chkShowSumsClick() {
    if (m_filling)
        return;
    TWebSettings s = m_settings;
    s.ShowSums = chkShowSums->isChecked();
    apply(s);
}

void TfrmWebOptions::btnCopyClick() {
    const QString url = Url();
    if (!url.isEmpty())
        QGuiApplication::clipboard()->setText(url);
}

void TfrmWebOptions::btnNewTokenClick() {
    const auto answer = showMessageBox(
        this, QMessageBox::Question, QStringLiteral("Новый ключ"),
        QStringLiteral("Экраны, открытые по нынешнему адресу, перестанут показывать табло, "
                       "пока их не откроют по новому адресу. Сделать новый ключ?"),
        QMessageBox::Yes | QMessageBox::No);
    // Any answer but Yes, closing the box included, keeps the old token.
    if (answer != QMessageBox::Yes)
        return;
    TWebSettings s = m_settings;
    s.Token = NewWebToken();
    apply(s);
}

void TfrmWebOptions::done(int result) {
    // A port typed and not yet applied applies now: what the dialog showed is what runs.
    edtPortEditingFinished();
    // If the save still fails, the operator is asked; No keeps the dialog open with the error
    // shown.
    if (m_unsaved && !save()) {
        const auto answer =
            showMessageBox(this, QMessageBox::Warning, QStringLiteral("Табло в браузере"),
                           QStringLiteral("%1\n\nЗакрыть окно?").arg(lblSaveError->text()),
                           QMessageBox::Yes | QMessageBox::No);
        if (answer != QMessageBox::Yes)
            return;
    }
    QDialog::done(result);
}

TfrmWebOptions* ShowWebOptions(QWidget* parent, WebBoard* web, const QString& iniFileName) {
    auto* dialog = new TfrmWebOptions(parent, web, iniFileName, NetworkAddresses());
    // The dialog deletes itself when closed, so the returned pointer is valid only until then.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Never application-modal: an order window must stay usable while this is open.
    dialog->setWindowModality(Qt::WindowModal);
    // open() returns at once; the caller goes on while the dialog is shown.
    dialog->open();
    return dialog;
}

/*
 * Builds and runs the print settings dialog, which chooses the receipt printer: either a page
 * printer with its font, or an ESC/POS printer reached over one of five connections, plus control
 * codes and barcodes. PrepareForShow copies the current settings into the controls. The controls'
 * signals feed UpdateOKButton, so OK and the test print are enabled only when the chosen
 * connection has what it needs. On OK, done validates through FormCloseQuery before FormClose
 * writes ControlSettings over the in-memory settings. The test print composes a sample order with
 * ControlSettings without applying them, and its result arrives later through the spooler's
 * finished signal, matched by job number; executeDialog wraps one showing and saves to the ini
 * file on OK.
 */
#include "ui/PrintDialog.h"

#include "common/GlobConst.h"
#include "platform/Error.h"
#include "platform/SerialPort.h"
#include "platform/Spooler.h"
#include "printing/PrintSettings.h"
#include "printing/ReceiptSpooler.h"
#include "printing/XMLUtils.h"
#include "ui/PortSpinBox.h"
#include "ui/PrintCommand.h"

#include <QApplication>
#include <QCheckBox>
#include <QColor>
#include <QComboBox>
#include <QDir>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPalette>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStyle>
#include <QTextLayout>
#include <QVBoxLayout>

#include <array>

namespace {

// Height of the test result label in text lines; fitTestResult elides after this many lines, so
// the label height and the eliding must agree.
constexpr int kTestResultLines = 2;
// Index i of cmbComRate is kComRates[i]; PrepareForShow and ControlSettings convert between rate
// and index through this order, e.g. 38400 is index 2.
constexpr std::array<int, 5> kComRates = {9600, 19200, 38400, 57600, 115200};

QLabel* makeLabel(const QString& name, const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    return label;
}

// Sets the object name and returns the same pointer, so creating, naming and assigning a control
// fit in one expression.
template <typename T> T* named(T* widget, const QString& name) {
    widget->setObjectName(name);
    return widget;
}

} // namespace

TfrmPrint::TfrmPrint(QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("frmPrint"));
    setWindowTitle(QStringLiteral("Печать"));

    // The seven images of the dialog, from the style so that they follow the desktop's
    // theme; the printer-type items show images 4 and 5.
    const QStyle::StandardPixmap pixmaps[7] = {
        QStyle::SP_FileIcon,           QStyle::SP_DirIcon,      QStyle::SP_DialogOkButton,
        QStyle::SP_DialogCancelButton, QStyle::SP_ComputerIcon, QStyle::SP_DriveHDIcon,
        QStyle::SP_MessageBoxWarning};
    for (QStyle::StandardPixmap pixmap : pixmaps)
        ImageList1.append(style()->standardIcon(pixmap));

    auto* root = new QVBoxLayout(this);

    auto* typeRow = new QHBoxLayout;
    lblDriverType =
        makeLabel(QStringLiteral("lblDriverType"), QStringLiteral("Тип принтера:"), this);
    cmbDriverType = named(new QComboBox(this), QStringLiteral("cmbDriverType"));
    cmbDriverType->setIconSize(QSize(16, 16));
    // Item 0 is the page printer and item 1 the ESC/POS printer; the rest of the file tests
    // currentIndex() == 1 and maps it to PrinterType 3.
    cmbDriverType->addItem(ImageList1.at(4), QStringLiteral("Драйвер Windows"));
    cmbDriverType->addItem(ImageList1.at(5), QStringLiteral("ESC/POS совместимый принтер"));
    lblDriverType->setBuddy(cmbDriverType);
    typeRow->addWidget(lblDriverType);
    typeRow->addWidget(cmbDriverType, 1);
    root->addLayout(typeRow);

    // The two printer groups share one place; only the chosen type's group shows.
    auto* driverPlace = new QWidget(this);
    // Both groups sit in one vertical layout; cmbDriverTypeChange hides one, and the other takes
    // the place.
    auto* driverStack = new QVBoxLayout(driverPlace);
    driverStack->setContentsMargins(0, 0, 0, 0);

    gbxWindowsDriver = named(new QGroupBox(QStringLiteral(" Принтер "), driverPlace),
                             QStringLiteral("gbxWindowsDriver"));
    auto* windowsGrid = new QGridLayout(gbxWindowsDriver);
    lblPrinters =
        makeLabel(QStringLiteral("lblPrinters"), QStringLiteral("Принтер:"), gbxWindowsDriver);
    cbxPrinters = named(new QComboBox(gbxWindowsDriver), QStringLiteral("cbxPrinters"));
    lblFontName =
        makeLabel(QStringLiteral("lblFontName"), QStringLiteral("Шрифт:"), gbxWindowsDriver);
    cbxFontName = named(new QComboBox(gbxWindowsDriver), QStringLiteral("cbxFontName"));
    lblFontSize =
        makeLabel(QStringLiteral("lblFontSize"), QStringLiteral("Размер:"), gbxWindowsDriver);
    cbxFontSize = named(new QComboBox(gbxWindowsDriver), QStringLiteral("cbxFontSize"));
    // Editable so any size can be typed; NoInsert keeps typed sizes out of the list, and
    // FormCloseQuery refuses text that is not a whole number of at least 1.
    cbxFontSize->setEditable(true);
    cbxFontSize->setInsertPolicy(QComboBox::NoInsert);
    for (int size = 4; size <= 30; ++size)
        cbxFontSize->addItem(QString::number(size));
    cbxFontSize->setEditText(QStringLiteral("8"));
    lblPrinters->setBuddy(cbxPrinters);
    lblFontName->setBuddy(cbxFontName);
    lblFontSize->setBuddy(cbxFontSize);
    windowsGrid->addWidget(lblPrinters, 0, 0);
    windowsGrid->addWidget(cbxPrinters, 0, 1, 1, 3);
    windowsGrid->addWidget(lblFontName, 1, 0);
    windowsGrid->addWidget(cbxFontName, 1, 1);
    windowsGrid->addWidget(lblFontSize, 1, 2);
    windowsGrid->addWidget(cbxFontSize, 1, 3);
    // Empty and hidden until PrepareForShow finds the configured font missing.
    lblFontNote = makeLabel(QStringLiteral("lblFontNote"), QString(), gbxWindowsDriver);
    lblFontNote->setWordWrap(true);
    lblFontNote->hide();
    windowsGrid->addWidget(lblFontNote, 2, 1, 1, 3);
    windowsGrid->setColumnStretch(1, 1);
    driverStack->addWidget(gbxWindowsDriver);

    gbxPOSDriver =
        named(new QGroupBox(QStringLiteral(" Порт "), driverPlace), QStringLiteral("gbxPOSDriver"));
    auto* posGrid = new QGridLayout(gbxPOSDriver);
    lblEscPosConnection = makeLabel(QStringLiteral("lblEscPosConnection"),
                                    QStringLiteral("Подключение:"), gbxPOSDriver);
    cmbEscPosConnection = named(new QComboBox(gbxPOSDriver), QStringLiteral("cmbEscPosConnection"));
    // The item order must match the ecSerial…ecScreen values and the order of the addPage calls
    // below, because one index serves as the stored value and as the page number.
    cmbEscPosConnection->addItems(connectionNames());
    lblEscPosConnection->setBuddy(cmbEscPosConnection);
    posGrid->addWidget(lblEscPosConnection, 0, 0);
    posGrid->addWidget(cmbEscPosConnection, 0, 1);

    // One page of fields per way of connecting, in the order of the items above.
    stkEscPosConnection =
        named(new QStackedWidget(gbxPOSDriver), QStringLiteral("stkEscPosConnection"));
    // Each call appends one page to the stack and returns it with its grid, so a page's index
    // equals the number of earlier calls.
    auto addPage = [this] {
        auto* page = new QWidget(stkEscPosConnection);
        auto* grid = new QGridLayout(page);
        grid->setContentsMargins(0, 0, 0, 0);
        grid->setColumnStretch(1, 1);
        stkEscPosConnection->addWidget(page);
        return std::pair{page, grid};
    };
    {
        auto [page, grid] = addPage();
        lblComPort = makeLabel(QStringLiteral("lblComPort"),
                               QStringLiteral("Номер коммуникационного порта:"), page);
        // FormCreate fills this with one item per serial port, the port number as item data.
        cmbComPort = named(new QComboBox(page), QStringLiteral("cmbComPort"));
        lblComRate = makeLabel(QStringLiteral("lblComRate"),
                               QStringLiteral("Скорость передачи данных:"), page);
        cmbComRate = named(new QComboBox(page), QStringLiteral("cmbComRate"));
        for (int rate : kComRates)
            cmbComRate->addItem(QString::number(rate));
        lblComPort->setBuddy(cmbComPort);
        lblComRate->setBuddy(cmbComRate);
        grid->addWidget(lblComPort, 0, 0);
        grid->addWidget(cmbComPort, 0, 1);
        grid->addWidget(lblComRate, 1, 0);
        grid->addWidget(cmbComRate, 1, 1);
    }
    {
        auto [page, grid] = addPage();
        lblEscPosDevice =
            makeLabel(QStringLiteral("lblEscPosDevice"), QStringLiteral("Устройство:"), page);
        cbxEscPosDevice = named(new QComboBox(page), QStringLiteral("cbxEscPosDevice"));
        // Editable so that a device path not in the list can be typed; ControlSettings takes the
        // trimmed text.
        cbxEscPosDevice->setEditable(true);
        cbxEscPosDevice->setInsertPolicy(QComboBox::NoInsert);
        cbxEscPosDevice->setToolTip(
            QStringLiteral("Файл устройства USB-принтера, например /dev/usb/lp0"));
        lblEscPosDevice->setBuddy(cbxEscPosDevice);
        grid->addWidget(lblEscPosDevice, 0, 0);
        grid->addWidget(cbxEscPosDevice, 0, 1);
        grid->setRowStretch(1, 1);
    }
    {
        auto [page, grid] = addPage();
        lblEscPosHost =
            makeLabel(QStringLiteral("lblEscPosHost"), QStringLiteral("Адрес принтера:"), page);
        edtEscPosHost = named(new QLineEdit(page), QStringLiteral("edtEscPosHost"));
        edtEscPosHost->setPlaceholderText(QStringLiteral("например 192.168.0.40"));
        lblEscPosPort = makeLabel(QStringLiteral("lblEscPosPort"), QStringLiteral("Порт:"), page);
        // What was typed stays as typed; a wrong port is said under the field and OK
        // refuses it.
        spnEscPosPort = named(new PortSpinBox(1, 65535, page), QStringLiteral("spnEscPosPort"));
        lblEscPosPortError = makeLabel(QStringLiteral("lblEscPosPortError"), QString(), page);
        QPalette warning = lblEscPosPortError->palette();
        warning.setColor(QPalette::WindowText, QColor(0xB0, 0x00, 0x20));
        lblEscPosPortError->setPalette(warning);
        // Refreshes the error text on every keystroke; the label only informs, and FormCloseQuery
        // checks problem() again on OK.
        connect(spnEscPosPort, &QSpinBox::textChanged, this,
                [this] { lblEscPosPortError->setText(spnEscPosPort->problem()); });
        lblEscPosHost->setBuddy(edtEscPosHost);
        lblEscPosPort->setBuddy(spnEscPosPort);
        grid->addWidget(lblEscPosHost, 0, 0);
        grid->addWidget(edtEscPosHost, 0, 1);
        grid->addWidget(lblEscPosPort, 1, 0);
        grid->addWidget(spnEscPosPort, 1, 1, Qt::AlignLeft);
        grid->addWidget(lblEscPosPortError, 2, 1);
    }
    {
        auto [page, grid] = addPage();
        lblEscPosQueue =
            makeLabel(QStringLiteral("lblEscPosQueue"), QStringLiteral("Очередь CUPS:"), page);
        cbxEscPosQueue = named(new QComboBox(page), QStringLiteral("cbxEscPosQueue"));
        cbxEscPosQueue->setToolTip(QStringLiteral(
            "Очередь, которая передаёт данные принтеру без обработки (raw), например "
            "созданная командой lpadmin -p Чеки -v usb://... -m raw"));
        lblEscPosQueue->setBuddy(cbxEscPosQueue);
        grid->addWidget(lblEscPosQueue, 0, 0);
        grid->addWidget(cbxEscPosQueue, 0, 1);
        grid->setRowStretch(1, 1);
    }
    {
        auto [page, grid] = addPage();
        lblEscPosScreen = makeLabel(
            QStringLiteral("lblEscPosScreen"),
            QStringLiteral("Чек не печатается, а показывается в окне «Просмотр чека» так, как "
                           "его напечатал бы принтер."),
            page);
        lblEscPosScreen->setWordWrap(true);
        grid->addWidget(lblEscPosScreen, 0, 0, 1, 2);
    }
    posGrid->addWidget(stkEscPosConnection, 1, 0, 1, 2);
    cbxEscPosStatus =
        named(new QCheckBox(QStringLiteral("Запрашивать состояние принтера (бумага, крышка)"),
                            gbxPOSDriver),
              QStringLiteral("cbxEscPosStatus"));
    posGrid->addWidget(cbxEscPosStatus, 2, 0, 1, 2);
    posGrid->setColumnStretch(1, 1);
    driverStack->addWidget(gbxPOSDriver);
    root->addWidget(driverPlace);

    gbxESCCodes =
        named(new QGroupBox(
                  QStringLiteral(" Управляющие коды принтера (вводятся при необходимости) "), this),
              QStringLiteral("gbxESCCodes"));
    auto* codesGrid = new QGridLayout(gbxESCCodes);
    const QString codeCaptions[4] = {
        QStringLiteral("Начало задания:"), QStringLiteral("Конец задания:"),
        QStringLiteral("Печать логотипа:"), QStringLiteral("Отрезка бумаги:")};
    // Pointers to the member pointers let one loop create the four numbered label and edit pairs
    // and store them in their fields.
    QLabel** codeLabels[4] = {&lblESCCode1, &lblESCCode2, &lblESCCode3, &lblESCCode4};
    QLineEdit** codeEdits[4] = {&edtESCCode1, &edtESCCode2, &edtESCCode3, &edtESCCode4};
    for (int i = 0; i < 4; ++i) {
        const QString n = QString::number(i + 1);
        *codeLabels[i] = makeLabel(QStringLiteral("lblESCCode") + n, codeCaptions[i], gbxESCCodes);
        *codeEdits[i] = named(new QLineEdit(gbxESCCodes), QStringLiteral("edtESCCode") + n);
        (*codeLabels[i])->setBuddy(*codeEdits[i]);
        codesGrid->addWidget(*codeLabels[i], i, 0);
        codesGrid->addWidget(*codeEdits[i], i, 1);
    }
    root->addWidget(gbxESCCodes);

    cbxBarCodeOrderName =
        named(new QCheckBox(QStringLiteral("Печатать штрих-код с номером заказа"), this),
              QStringLiteral("cbxBarCodeOrderName"));
    cbxBarCodePrice =
        named(new QCheckBox(QStringLiteral("Печатать штрих-код с ценой заказа"), this),
              QStringLiteral("cbxBarCodePrice"));
    root->addWidget(cbxBarCodeOrderName);
    root->addWidget(cbxBarCodePrice);
    root->addStretch(1);

    Bevel1 = named(new QFrame(this), QStringLiteral("Bevel1"));
    Bevel1->setFrameShape(QFrame::HLine);
    Bevel1->setFrameShadow(QFrame::Sunken);
    root->addWidget(Bevel1);

    // The test print and its result have a row of their own, above OK and Cancel, so the
    // result has the width to be read. It has a place that never changes: two lines beside
    // the button, whatever it says, so the button stays where the operator clicked it.
    auto* testRow = new QHBoxLayout;
    btnTestPrint = named(new QPushButton(QStringLiteral("Пробная печать"), this),
                         QStringLiteral("btnTestPrint"));
    // Not auto-default, so Enter pressed while this button has focus still goes to OK, the default
    // button, not to a test print.
    btnTestPrint->setAutoDefault(false);
    btnTestPrint->setToolTip(
        QStringLiteral("Напечатать образец чека с настройками, выбранными сейчас, не сохраняя их"));
    lblTestResult = makeLabel(QStringLiteral("lblTestResult"), QString(), this);
    lblTestResult->setWordWrap(true);
    lblTestResult->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // An ignored width keeps a long result from widening the fixed-size dialog; the fixed height
    // is two line spacings plus the margin above and below.
    lblTestResult->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    lblTestResult->setFixedHeight(kTestResultLines * lblTestResult->fontMetrics().lineSpacing() +
                                  2 * lblTestResult->margin());
    testRow->addWidget(btnTestPrint);
    testRow->addWidget(lblTestResult, 1);
    root->addLayout(testRow);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    btnOK = named(new QPushButton(QStringLiteral("Печать"), this), QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    btnCancel = named(new QPushButton(QStringLiteral("Отмена"), this), QStringLiteral("btnCancel"));
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    root->addLayout(buttons);

    // OK goes through accept, and so through the overridden done, which validates before the
    // dialog closes.
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(cmbDriverType, &QComboBox::currentIndexChanged, this,
            [this] { cmbDriverTypeChange(); });
    connect(cbxPrinters, &QComboBox::currentIndexChanged, this, [this] { cbxPrintersChange(); });
    // Index -1 (no item chosen) shows the first page rather than none.
    connect(cmbEscPosConnection, &QComboBox::currentIndexChanged, this, [this](int index) {
        stkEscPosConnection->setCurrentIndex(std::max(index, 0));
        // A preview has no printer to ask.
        cbxEscPosStatus->setEnabled(index != ecCupsRaw && index != ecScreen);
        UpdateOKButton();
    });
    // What the chosen connection needs decides OK, so every field of it is watched.
    connect(cmbComPort, &QComboBox::currentIndexChanged, this, [this] { UpdateOKButton(); });
    connect(cbxEscPosDevice, &QComboBox::currentTextChanged, this, [this] { UpdateOKButton(); });
    connect(edtEscPosHost, &QLineEdit::textChanged, this, [this] { UpdateOKButton(); });
    connect(cbxEscPosQueue, &QComboBox::currentIndexChanged, this, [this] { UpdateOKButton(); });
    connect(btnTestPrint, &QPushButton::clicked, this, [this] { btnTestPrintClick(); });
    // The spooler reports every receipt it finishes, not only test prints; testPrintFinished
    // filters them by job number.
    connect(&ReceiptSpooler::instance(), &ReceiptSpooler::finished, this,
            &TfrmPrint::testPrintFinished);

    // The connection fields and the test print need more room than the two groups had.
    setFixedSize(540, std::max(440, sizeHint().height()));
    // FormCreate fills the port and font lists before the first visibility and OK updates, which
    // read the controls. Here the page printer list is still empty, so OK starts disabled.
    FormCreate();
    cmbDriverTypeChange();
    UpdateOKButton();
}

TfrmPrint::~TfrmPrint() = default;

// Keeps the full text so fitTestResult can elide it again when the label's width changes, as on
// the first show.
void TfrmPrint::showTestResult(const QString& text) {
    FTestResult = text;
    fitTestResult();
}

void TfrmPrint::fitTestResult() {
    // What does not fit the two lines ends in "…"; the whole text is the tool tip.
    const QString& text = FTestResult;
    // Before the dialog is first shown the layout has not placed the label yet.
    if (layout())
        layout()->activate();
    const int width = lblTestResult->contentsRect().width();
    QString shown = text;
    // A zero width (label not placed yet) or an empty text shows the text unchanged.
    if (width > 0 && !text.isEmpty()) {
        const QFontMetrics metrics(lblTestResult->font());
        QTextLayout layout(text, lblTestResult->font());
        layout.beginLayout();
        // Lays out lines up to the second; if text remains after it, the rest from the second
        // line's start is elided to one width. E.g. a 120-character text whose second line starts
        // at 40 and holds 38: 78 < 120, so the label shows the first 40 characters plus the elided
        // remainder.
        for (int lines = 1;; ++lines) {
            QTextLine line = layout.createLine();
            if (!line.isValid())
                break;
            line.setLineWidth(width);
            if (lines == kTestResultLines) {
                const qsizetype start = line.textStart();
                if (start + line.textLength() < text.size())
                    shown = text.left(start) +
                            metrics.elidedText(text.mid(start), Qt::ElideRight, width);
                break;
            }
        }
        layout.endLayout();
    }
    lblTestResult->setText(shown);
    // The tool tip is set only when something was cut, and cleared otherwise so an earlier full
    // text does not linger.
    lblTestResult->setToolTip(shown == text ? QString() : text);
}

void TfrmPrint::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The label has its real width only now.
    fitTestResult();
}

void TfrmPrint::FormCreate() {
    // Ports numbered 0 or below are left out; the item data is the number that PrepareForShow
    // finds with findData(ComPort) and ControlSettings stores.
    for (const orvanta::SerialPortInfo& port : orvanta::availableSerialPorts(DataFolder)) {
        if (port.number > 0)
            cmbComPort->addItem(QStringLiteral("COM") + QString::number(port.number), port.number);
    }
    // One item per family: the font database names a family once per foundry that has it,
    // as "Family [Foundry]", and the receipt font is asked for by family alone.
    QStringList families;
    for (QString family : QFontDatabase::families()) {
        // bracket > 0 leaves a name that starts with " [" untouched.
        if (const qsizetype bracket = family.indexOf(QStringLiteral(" [")); bracket > 0)
            family.truncate(bracket);
        if (!families.contains(family))
            families << family;
    }
    cbxFontName->addItems(families);
}

QStringList TfrmPrint::connectionNames() {
    return {QStringLiteral("Последовательный порт (COM)"), QStringLiteral("USB"),
            QStringLiteral("Сеть (TCP/IP)"), QStringLiteral("Очередь CUPS (без обработки)"),
            QStringLiteral("Экран (просмотр чека)")};
}

QStringList TfrmPrint::usbPrinterDevices() {
    QStringList devices;
    // QDir::System is needed because device files are not regular files; a missing /dev/usb gives
    // an empty list.
    const QDir usb(QStringLiteral("/dev/usb"));
    for (const QString& name :
         usb.entryList({QStringLiteral("lp*")}, QDir::System | QDir::Files, QDir::Name))
        devices << usb.filePath(name);
    return devices;
}

void TfrmPrint::PrepareForShow() {
    // PrinterType 3 selects the ESC/POS item and any other value the page printer item.
    // cmbDriverTypeChange is called directly because setting an unchanged index emits no signal.
    cmbDriverType->setCurrentIndex(PrinterType == 3 ? 1 : 0);
    cmbDriverTypeChange();

    // An empty list must say why when the print service is down, or the operator looks
    // for a printer that was never removed.
    const bool serviceAnswers = orvanta::PrintServiceAnswers();
    const QString noService = QStringLiteral("служба печати CUPS не отвечает");
    // One query fills both the page printer list and the raw queue list.
    const QStringList queues = orvanta::InstalledPrinters();
    cbxPrinters->clear();
    cbxPrinters->addItems(queues);
    cbxPrinters->setPlaceholderText(serviceAnswers ? QString() : noService);
    // A saved name that is not in the list gives index -1. The combo then shows its placeholder,
    // OK stays disabled for that choice, and ControlSettings keeps the saved name.
    cbxPrinters->setCurrentIndex(cbxPrinters->findText(PrinterName));
    cbxPrintersChange();
    cbxEscPosQueue->clear();
    cbxEscPosQueue->addItems(queues);
    cbxEscPosQueue->setPlaceholderText(serviceAnswers ? QString() : noService);
    cbxEscPosQueue->setCurrentIndex(cbxEscPosQueue->findText(EscPosQueue));

    // A family this system lacks (the default one comes from another system) would leave
    // the field empty; the family the system prints in its place is shown instead, and said.
    int font = cbxFontName->findText(PrinterFontName);
    lblFontNote->hide();
    if (font < 0 && !PrinterFontName.isEmpty()) {
        // QFontInfo reports the family the font system actually resolves the name to. If that
        // family is not listed either, the index stays -1 and no note is shown.
        const QString substitute = QFontInfo(QFont(PrinterFontName)).family();
        font = cbxFontName->findText(substitute);
        if (font >= 0) {
            lblFontNote->setText(
                QStringLiteral("Шрифта «%1» нет в системе; выбран «%2», которым система его "
                               "заменяет.")
                    .arg(PrinterFontName, substitute));
            lblFontNote->show();
        }
    }
    cbxFontName->setCurrentIndex(font);
    cbxFontSize->setEditText(QString::number(PrinterFontSize));
    // findData gives -1 for a port that is absent now, so no port is chosen and ControlSettings
    // keeps ComPort.
    cmbComPort->setCurrentIndex(cmbComPort->findData(ComPort));

    const auto rate = std::find(kComRates.begin(), kComRates.end(), ComRate);
    // A saved rate outside the list shows the first one, 9600; e.g. 57600 gives index 3.
    cmbComRate->setCurrentIndex(rate == kComRates.end() ? 0 : int(rate - kComRates.begin()));

    // A value outside the five connections falls back to the serial connection.
    cmbEscPosConnection->setCurrentIndex(
        EscPosConnection >= ecSerial && EscPosConnection <= ecScreen ? EscPosConnection : ecSerial);
    cbxEscPosDevice->clear();
    // The device list is refreshed on each showing; setEditText after filling it keeps a saved
    // path even when that path is not among the devices found.
    cbxEscPosDevice->addItems(usbPrinterDevices());
    cbxEscPosDevice->setEditText(EscPosDevice);
    edtEscPosHost->setText(EscPosHost);
    spnEscPosPort->setValue(EscPosPort);
    cbxEscPosStatus->setChecked(EscPosStatus);

    edtESCCode1->setText(Code1);
    edtESCCode2->setText(Code2);
    edtESCCode3->setText(Code3);
    edtESCCode4->setText(Code4);
    cbxBarCodeOrderName->setChecked(BarCodeOrder);
    cbxBarCodePrice->setChecked(BarCodePrice);
    // Runs again once every control holds its value, because setters that leave a value unchanged
    // emit no signal.
    UpdateOKButton();
}

void TfrmPrint::done(int result) {
    // Only acceptance is validated; Cancel and closing the window close without touching the
    // settings.
    if (result == QDialog::Accepted && !FormCloseQuery())
        return;
    if (result == QDialog::Accepted)
        FormClose();
    QDialog::done(result);
}

bool TfrmPrint::FormCloseQuery() {
    // The port field counts only when it is the chosen way: an ESC/POS printer over the network.
    if (cmbDriverType->currentIndex() == 1 && cmbEscPosConnection->currentIndex() == ecNetwork) {
        if (const QString problem = spnEscPosPort->problem(); !problem.isEmpty()) {
            lblEscPosPortError->setText(problem);
            spnEscPosPort->setFocus();
            return false;
        }
    }
    bool ok = false;
    const int size = cbxFontSize->currentText().toInt(&ok);
    // A size below 1 point cannot be printed either; it is refused like a non-number.
    if (ok && size >= 1)
        return true;
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Ошибка"),
                    QStringLiteral("Неверный размер шрифта. Ожидается число."), QMessageBox::Ok,
                    this);
    box.setWindowModality(Qt::WindowModal); // blocks this dialog, not the order windows
    box.exec();
    cbxFontSize->setFocus();
    return false;
}

void TfrmPrint::FormClose() {
    // Writes the controls over the in-memory settings; executeDialog writes the file afterwards.
    ControlSettings().apply();
}

// A control left without a choice (no queue, no font of that name) keeps the saved value.
TPrintSettings TfrmPrint::ControlSettings() const {
    // Starting from the current settings is what lets a control without a choice keep the saved
    // value.
    TPrintSettings s = TPrintSettings::current();
    s.PrinterType = cmbDriverType->currentIndex() == 1 ? 3 : 0;
    if (cbxPrinters->currentIndex() >= 0)
        s.PrinterName = cbxPrinters->currentText();
    if (cbxFontName->currentIndex() >= 0)
        s.PrinterFontName = cbxFontName->currentText();
    // Not checked here: its callers in this file, done and btnTestPrintClick, pass FormCloseQuery
    // first, which ensures a whole number of at least 1.
    s.PrinterFontSize = cbxFontSize->currentText().toInt();
    if (cmbComPort->currentIndex() >= 0)
        s.ComPort = cmbComPort->currentData().toInt();
    const int rateIndex = cmbComRate->currentIndex();
    // Index 0 and any out-of-range index both give 9600, the first rate.
    s.ComRate = rateIndex >= 1 && rateIndex < int(kComRates.size()) ? kComRates[rateIndex] : 9600;
    s.Code1 = edtESCCode1->text();
    s.Code2 = edtESCCode2->text();
    s.Code3 = edtESCCode3->text();
    s.Code4 = edtESCCode4->text();
    s.BarCodeOrder = cbxBarCodeOrderName->isChecked();
    s.BarCodePrice = cbxBarCodePrice->isChecked();
    s.EscPosConnection = std::max(cmbEscPosConnection->currentIndex(), 0);
    // An empty device field keeps the saved device, while an empty host is stored empty.
    if (const QString device = cbxEscPosDevice->currentText().trimmed(); !device.isEmpty())
        s.EscPosDevice = device;
    s.EscPosHost = edtEscPosHost->text().trimmed();
    // port() is empty when the typed text is not a valid port; the saved port then stays.
    if (const std::optional<int> port = spnEscPosPort->port())
        s.EscPosPort = *port;
    if (cbxEscPosQueue->currentIndex() >= 0)
        s.EscPosQueue = cbxEscPosQueue->currentText();
    s.EscPosStatus = cbxEscPosStatus->isChecked();
    return s;
}

void TfrmPrint::cmbDriverTypeChange() {
    gbxWindowsDriver->setVisible(cmbDriverType->currentIndex() == 0);
    gbxPOSDriver->setVisible(cmbDriverType->currentIndex() == 1);
    // UpdateOKButton enables btnOK and btnTestPrint, so it runs only once the buttons have been
    // created.
    if (btnTestPrint)
        UpdateOKButton();
}

void TfrmPrint::cbxPrintersChange() {
    UpdateOKButton();
}

// OK needs what the chosen printer needs, nothing more: a page printer needs a queue, an
// ESC/POS printer the port, device, address or queue of its connection. (A rule that always
// asked for a page printer made an ESC/POS printer impossible to set up on a machine
// without one.)
void TfrmPrint::UpdateOKButton() {
    bool ready = false;
    // Anything but the ESC/POS item, including -1, counts as a page printer.
    if (cmbDriverType->currentIndex() != 1) {
        ready = cbxPrinters->currentIndex() >= 0;
    } else {
        switch (cmbEscPosConnection->currentIndex()) {
        case ecUsb:
            ready = !cbxEscPosDevice->currentText().trimmed().isEmpty();
            break;
        case ecNetwork:
            ready = !edtEscPosHost->text().trimmed().isEmpty();
            break;
        case ecCupsRaw:
            ready = cbxEscPosQueue->currentIndex() >= 0;
            break;
        case ecScreen:
            ready = true;
            break;
        // Serial, and any index not listed above, needs a COM port chosen.
        default:
            ready = cmbComPort->currentIndex() >= 0;
            break;
        }
    }
    btnOK->setEnabled(ready);
    // The test print needs the same fields as OK, because it prints with these controls.
    btnTestPrint->setEnabled(ready);
}

void TfrmPrint::btnTestPrintClick() {
    // Validates as OK does, possibly showing the font size error box; the dialog stays open either
    // way.
    if (!FormCloseQuery())
        return;
    // The receipt is composed with the controls' values and carries them to its sending;
    // the saved settings stay as they are (another window may print with them meanwhile).
    try {
        auto document = CreateXMLDocument();
        document->SetAsync(false);
        document->LoadXML(SampleOrderXml());
        // A nonzero start.job is a spooled job whose outcome arrives later through
        // testPrintFinished; zero means the receipt went to the preview window.
        const ReceiptStart start = StartOrderReceiptOrPreview(*document, ControlSettings(), this);
        FTestJob = start.job;
        showTestResult(start.job ? QStringLiteral("Пробный чек печатается: %1").arg(start.printer)
                                 : QStringLiteral("Пробный чек открыт в окне просмотра"));
    } catch (const orvanta::Exception& e) {
        showTestResult(QStringLiteral("Пробный чек не напечатан: %1").arg(e.message()));
    } catch (const std::exception& e) {
        showTestResult(
            QStringLiteral("Пробный чек не напечатан: %1").arg(QString::fromLocal8Bit(e.what())));
    }
}

void TfrmPrint::testPrintFinished(int job, const ReceiptOutcome& outcome) {
    // Outcomes of other receipts, such as an order window printing meanwhile, are ignored.
    // Clearing FTestJob means a second report of this job is ignored too.
    if (job != FTestJob)
        return;
    FTestJob = 0;
    if (!outcome.ok) {
        showTestResult(outcome.cancelled
                           ? QStringLiteral("Пробная печать остановлена")
                           : QStringLiteral("Пробный чек не напечатан: %1").arg(outcome.error));
        return;
    }
    // "Напечатан" only when the printer said so after the receipt: bytes that left for a
    // port with nothing on it are not a printed receipt.
    QString text;
    if (outcome.statusFine)
        text = QStringLiteral("Пробный чек напечатан: %1").arg(outcome.printer);
    else if (outcome.statusAsked && !outcome.statusAnswered)
        text = QStringLiteral("Пробный чек отправлен: %1. Принтер не ответил на запрос состояния.")
                   .arg(outcome.printer);
    else
        text = QStringLiteral("Пробный чек отправлен: %1.").arg(outcome.printer);
    // Warnings are appended after any of the three texts, joined by "; ".
    if (!outcome.warnings.isEmpty())
        text += QLatin1Char(' ') + outcome.warnings.join(QStringLiteral("; "));
    showTestResult(text);
}

namespace {

// Runs one showing of the dialog; asOptions changes only the title and the OK caption.
bool executeDialog(QWidget* owner, const QString& iniFileName, bool asOptions) {
    // The owner may be destroyed while the dialog runs (an order window closes at the end
    // of a payment); the dialog goes with it, and nothing of either is touched afterwards.
    QPointer<TfrmPrint> dialog = new TfrmPrint(owner);
    dialog->PrepareForShow();
    if (asOptions) {
        dialog->setWindowTitle(QStringLiteral("Настройка печати"));
        dialog->btnOK->setText(QStringLiteral("OK"));
    }
    // Modal to its owner only: an order window's print dialog must leave the other order
    // windows, the tray and the board usable.
    dialog->setWindowModality(Qt::WindowModal);
    // exec runs a local event loop. The owner, and the dialog with it, can be destroyed inside
    // that loop, and the QPointer then becomes null.
    const int result = dialog->exec();
    if (!dialog)
        return false;
    // Deleted here rather than left to the owner, so each call leaves no hidden dialog behind as
    // the owner's child.
    delete dialog.data();
    if (result != QDialog::Accepted)
        return false;
    // The settings were already applied in done; this writes them to the file, and any exception
    // it throws passes to the caller.
    SavePrintSettings(iniFileName, kPrintSettingsSection);
    return true;
}

} // namespace

bool ExecutePrintOptions(QWidget* owner, const QString& iniFileName) {
    return executeDialog(owner, iniFileName, true);
}

bool ExecutePrintDialog(QWidget* owner, const QString& iniFileName) {
    return executeDialog(owner, iniFileName, false);
}

#pragma once

#include "console/WebSettings.h"

#include <QDialog>
#include <QPointer>
#include <QString>
#include <QStringList>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class PortSpinBox;
class WebBoard;

// "Табло в браузере": whether and where the console serves its board to the venue's
// screens (section Web), the board's address with its key, as text to copy and as a QR
// code a tablet's camera opens, and whether the console serves it now.
//
// A change applies at once, without OK: the board is served with it and it is saved to
// the configuration file, so the dialog always shows what runs. The port applies when its
// edit ends (Enter, the field left, the dialog closed), so that a port typed digit by
// digit does not restart the server at each digit. A file that cannot be written is said
// in the dialog; the settings serve all the same, the next change saves them again, and
// closing asks before it gives them up to the end of the program.
class TfrmWebOptions : public QDialog {
    Q_OBJECT
public:
    // web: the main window's board (the dialog applies to it and reads its state);
    // addresses: this machine's network addresses (NetworkAddresses()).
    TfrmWebOptions(QWidget* owner, WebBoard* web, QString iniFileName, QStringList addresses);

    // The settings the dialog shows and serves with.
    const TWebSettings& Settings() const { return m_settings; }
    // The board's address as it shows now; empty while there is no key.
    QString Url() const;
    // Whether the last save of the settings failed.
    bool Unsaved() const { return m_unsaved; }

    void done(int result) override;

    QCheckBox* chkEnabled = nullptr;
    PortSpinBox* edtPort = nullptr;
    QLabel* lblPortError = nullptr;
    QComboBox* cbxListen = nullptr; // item data: the Listen value
    QCheckBox* chkShowSums = nullptr;
    QComboBox* cbxHost = nullptr; // the host the address names
    QLineEdit* edtUrl = nullptr;
    QPushButton* btnCopy = nullptr;
    QPushButton* btnNewToken = nullptr;
    QLabel* imgQr = nullptr;
    QLabel* lblState = nullptr;
    QLabel* lblSaveError = nullptr;
    QPushButton* btnClose = nullptr;

    void chkEnabledClick();
    void edtPortEditingFinished();
    void cbxListenChange();
    void chkShowSumsClick();
    void btnCopyClick();
    void btnNewTokenClick();

private:
    void fillListen();
    void fillHosts();
    // Serves with s (a key made at the first enabling) when it differs from what is
    // served, and saves it; then shows it.
    void apply(TWebSettings s);
    bool save();
    void showAddress();
    void showState();

    QPointer<WebBoard> m_web;
    QString m_iniFileName;
    QStringList m_addresses;
    TWebSettings m_settings;
    bool m_unsaved = false;
    bool m_filling = false;
};

// The main window's "Табло в браузере...": shows the dialog over web's settings, modal
// to parent's window only (an order window stays usable), and returns at once. The
// dialog deletes itself when closed.
TfrmWebOptions* ShowWebOptions(QWidget* parent, WebBoard* web, const QString& iniFileName);

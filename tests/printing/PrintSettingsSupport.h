#pragma once

// The print settings as one value, for tests that change them: taken, compared,
// applied, and put back with the data folder when a test's scope ends.
#include "common/GlobConst.h"
#include "printing/PrintSettings.h"

#include <QString>
#include <QTemporaryDir>

#include <ostream>

namespace testutil {

using PrintSettingsSnapshot = TPrintSettings;

} // namespace testutil

// Found by GoogleTest through the value's own namespace.
inline void PrintTo(const TPrintSettings& s, std::ostream* os) {
    *os << s.PrinterType << " '" << s.PrinterName.toStdString() << "' '"
        << s.PrinterFontName.toStdString() << "' " << s.PrinterFontSize << " COM" << s.ComPort
        << " " << s.ComRate << " '" << s.Code1.toStdString() << "' '" << s.Code2.toStdString()
        << "' '" << s.Code3.toStdString() << "' '" << s.Code4.toStdString() << "' "
        << s.BarCodeOrder << s.BarCodePrice << " via " << s.EscPosConnection << " '"
        << s.EscPosDevice.toStdString() << "' '" << s.EscPosHost.toStdString()
        << "':" << s.EscPosPort << " '" << s.EscPosQueue.toStdString() << "' status "
        << s.EscPosStatus << " configured " << s.PrintSettingsConfigured << " drawer "
        << s.DrawerOnConfirm << " pin " << s.DrawerPin << " " << s.DrawerPulse << " ms signal "
        << s.DrawerOpenSignal;
}

namespace testutil {

// Puts the print settings and the data folder back, so that tests do not leak into
// each other.
class SavedPrintSettings {
public:
    SavedPrintSettings() = default;
    SavedPrintSettings(const SavedPrintSettings&) = delete;
    SavedPrintSettings& operator=(const SavedPrintSettings&) = delete;
    ~SavedPrintSettings() {
        m_settings.apply();
        DataFolder = m_dataFolder;
    }

private:
    PrintSettingsSnapshot m_settings = PrintSettingsSnapshot::current();
    QString m_dataFolder = DataFolder;
};

// The console's data folder (its journal) and configuration file "Console.ini" in a
// folder of the test's own, all put back when the test's scope ends.
class ConsoleFolder {
public:
    ConsoleFolder() {
        DataFolder = m_dir.path() + QLatin1Char('/');
        IniFileName = DataFolder + QStringLiteral("Console.ini");
    }
    ConsoleFolder(const ConsoleFolder&) = delete;
    ConsoleFolder& operator=(const ConsoleFolder&) = delete;
    ~ConsoleFolder() { IniFileName = m_savedIni; }

    QString Path() const { return m_dir.path(); }

private:
    SavedPrintSettings m_saved; // the data folder too
    QString m_savedIni = IniFileName;
    QTemporaryDir m_dir;
};

} // namespace testutil

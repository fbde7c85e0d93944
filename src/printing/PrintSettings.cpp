/*
 * Print settings exist twice: as process-wide globals, which LoadPrintSettings fills from one INI
 * section and SavePrintSettings writes back, and as TPrintSettings values, which current() copies
 * out of the globals and apply() copies into them. Every global starts from a default-constructed
 * TPrintSettings, so the struct's own member initialisers are the single source of defaults.
 * Loading keeps a global's present value for any key the file lacks, and a few keys are checked or
 * clamped on the way in. DecodeCodeText turns a code text with <hex> escapes into the raw bytes
 * sent to the printer.
 */
#include "printing/PrintSettings.h"

#include "common/FormatSettings.h"
#include "core/IniFile.h"

#include <algorithm>

namespace {

// One place for the defaults: the value's own.
const TPrintSettings kDefaults;

} // namespace

// Defined after kDefaults in the same file, so kDefaults is already constructed when these read
// its members.
int PrinterType = kDefaults.PrinterType;
QString PrinterName = kDefaults.PrinterName;
QString PrinterFontName = kDefaults.PrinterFontName;
int PrinterFontSize = kDefaults.PrinterFontSize;
int ComPort = kDefaults.ComPort;
int ComRate = kDefaults.ComRate;
QString Code1 = kDefaults.Code1;
QString Code2 = kDefaults.Code2;
QString Code3 = kDefaults.Code3;
QString Code4 = kDefaults.Code4;
bool BarCodeOrder = kDefaults.BarCodeOrder;
bool BarCodePrice = kDefaults.BarCodePrice;
int EscPosConnection = kDefaults.EscPosConnection;
QString EscPosDevice = kDefaults.EscPosDevice;
QString EscPosHost = kDefaults.EscPosHost;
int EscPosPort = kDefaults.EscPosPort;
QString EscPosQueue = kDefaults.EscPosQueue;
bool EscPosStatus = kDefaults.EscPosStatus;
bool PrintSettingsConfigured = kDefaults.PrintSettingsConfigured;
bool DrawerOnConfirm = kDefaults.DrawerOnConfirm;
int DrawerPin = kDefaults.DrawerPin;
int DrawerPulse = kDefaults.DrawerPulse;
bool DrawerOpenSignal = kDefaults.DrawerOpenSignal;

// A snapshot of every global at once, which a caller can hold while the globals change; a field
// added to TPrintSettings has to be added here, in apply, in LoadPrintSettings and in
// SavePrintSettings too, or it keeps its default in the copy.
TPrintSettings TPrintSettings::current() {
    TPrintSettings s;
    s.PrinterType = ::PrinterType;
    s.PrinterName = ::PrinterName;
    s.PrinterFontName = ::PrinterFontName;
    s.PrinterFontSize = ::PrinterFontSize;
    s.ComPort = ::ComPort;
    s.ComRate = ::ComRate;
    s.Code1 = ::Code1;
    s.Code2 = ::Code2;
    s.Code3 = ::Code3;
    s.Code4 = ::Code4;
    s.BarCodeOrder = ::BarCodeOrder;
    s.BarCodePrice = ::BarCodePrice;
    s.EscPosConnection = ::EscPosConnection;
    s.EscPosDevice = ::EscPosDevice;
    s.EscPosHost = ::EscPosHost;
    s.EscPosPort = ::EscPosPort;
    s.EscPosQueue = ::EscPosQueue;
    s.EscPosStatus = ::EscPosStatus;
    s.PrintSettingsConfigured = ::PrintSettingsConfigured;
    s.DrawerOnConfirm = ::DrawerOnConfirm;
    s.DrawerPin = ::DrawerPin;
    s.DrawerPulse = ::DrawerPulse;
    s.DrawerOpenSignal = ::DrawerOpenSignal;
    return s;
}

// The reverse of current(): it sets the globals only and writes nothing to the file;
// SavePrintSettings does that.
void TPrintSettings::apply() const {
    ::PrinterType = PrinterType;
    ::PrinterName = PrinterName;
    ::PrinterFontName = PrinterFontName;
    ::PrinterFontSize = PrinterFontSize;
    ::ComPort = ComPort;
    ::ComRate = ComRate;
    ::Code1 = Code1;
    ::Code2 = Code2;
    ::Code3 = Code3;
    ::Code4 = Code4;
    ::BarCodeOrder = BarCodeOrder;
    ::BarCodePrice = BarCodePrice;
    ::EscPosConnection = EscPosConnection;
    ::EscPosDevice = EscPosDevice;
    ::EscPosHost = EscPosHost;
    ::EscPosPort = EscPosPort;
    ::EscPosQueue = EscPosQueue;
    ::EscPosStatus = EscPosStatus;
    ::PrintSettingsConfigured = PrintSettingsConfigured;
    ::DrawerOnConfirm = DrawerOnConfirm;
    ::DrawerPin = DrawerPin;
    ::DrawerPulse = DrawerPulse;
    ::DrawerOpenSignal = DrawerOpenSignal;
}

// Each read passes the global's present value as its fallback, so a key missing from the file
// leaves that setting as it was, and a second load of a partial section does not reset the rest.
void LoadPrintSettings(const QString& FileName, const QString& Section) {
    const TIniFile ini(FileName);
    PrinterType = ini.ReadInteger(Section, QStringLiteral("PrinterType"), PrinterType);
    PrinterName = ini.ReadString(Section, QStringLiteral("PrinterName"), PrinterName);
    PrinterFontName = ini.ReadString(Section, QStringLiteral("PrinterFontName"), PrinterFontName);
    PrinterFontSize = ini.ReadInteger(Section, QStringLiteral("PrinterFontSize"), PrinterFontSize);
    ComPort = ini.ReadInteger(Section, QStringLiteral("ComPort"), ComPort);
    ComRate = ini.ReadInteger(Section, QStringLiteral("ComRate"), ComRate);
    Code1 = ini.ReadString(Section, QStringLiteral("Code1"), Code1);
    Code2 = ini.ReadString(Section, QStringLiteral("Code2"), Code2);
    Code3 = ini.ReadString(Section, QStringLiteral("Code3"), Code3);
    Code4 = ini.ReadString(Section, QStringLiteral("Code4"), Code4);
    BarCodeOrder = ini.ReadBool(Section, QStringLiteral("BarCodeOrder"), BarCodeOrder);
    BarCodePrice = ini.ReadBool(Section, QStringLiteral("BarCodePrice"), BarCodePrice);
    EscPosConnection =
        ini.ReadInteger(Section, QStringLiteral("EscPosConnection"), EscPosConnection);
    EscPosDevice = ini.ReadString(Section, QStringLiteral("EscPosDevice"), EscPosDevice);
    EscPosHost = ini.ReadString(Section, QStringLiteral("EscPosHost"), EscPosHost);
    EscPosPort = ini.ReadInteger(Section, QStringLiteral("EscPosPort"), EscPosPort);
    EscPosQueue = ini.ReadString(Section, QStringLiteral("EscPosQueue"), EscPosQueue);
    EscPosStatus = ini.ReadBool(Section, QStringLiteral("EscPosStatus"), EscPosStatus);
    DrawerOnConfirm = ini.ReadBool(Section, QStringLiteral("DrawerOnConfirm"), DrawerOnConfirm);
    // Only the two pins the command knows: any other number would open the drawer on a
    // pin the operator did not choose.
    if (const int pin = ini.ReadInteger(Section, QStringLiteral("DrawerPin"), DrawerPin);
        pin == 0 || pin == 1)
        DrawerPin = pin;
    // Out-of-range pulse lengths are pulled to the nearest bound rather than refused: a value
    // below kDrawerPulseMinMs becomes kDrawerPulseMinMs.
    DrawerPulse = std::clamp(ini.ReadInteger(Section, QStringLiteral("DrawerPulse"), DrawerPulse),
                             kDrawerPulseMinMs, kDrawerPulseMaxMs);
    DrawerOpenSignal = ini.ReadBool(Section, QStringLiteral("DrawerOpenSignal"), DrawerOpenSignal);
    // The flag is only ever raised here, never cleared: a file without the section leaves it as it
    // already was.
    if (ini.SectionExists(Section))
        PrintSettingsConfigured = true;
}

// Every setting but PrintSettingsConfigured is written; that flag is not stored as a key but
// follows from the section being present.
void SavePrintSettings(const QString& FileName, const QString& Section) {
    TIniFile ini(FileName);
    ini.WriteInteger(Section, QStringLiteral("PrinterType"), PrinterType);
    ini.WriteString(Section, QStringLiteral("PrinterName"), PrinterName);
    ini.WriteString(Section, QStringLiteral("PrinterFontName"), PrinterFontName);
    ini.WriteInteger(Section, QStringLiteral("PrinterFontSize"), PrinterFontSize);
    ini.WriteInteger(Section, QStringLiteral("ComPort"), ComPort);
    ini.WriteInteger(Section, QStringLiteral("ComRate"), ComRate);
    ini.WriteString(Section, QStringLiteral("Code1"), Code1);
    ini.WriteString(Section, QStringLiteral("Code2"), Code2);
    ini.WriteString(Section, QStringLiteral("Code3"), Code3);
    ini.WriteString(Section, QStringLiteral("Code4"), Code4);
    ini.WriteBool(Section, QStringLiteral("BarCodeOrder"), BarCodeOrder);
    ini.WriteBool(Section, QStringLiteral("BarCodePrice"), BarCodePrice);
    ini.WriteInteger(Section, QStringLiteral("EscPosConnection"), EscPosConnection);
    ini.WriteString(Section, QStringLiteral("EscPosDevice"), EscPosDevice);
    ini.WriteString(Section, QStringLiteral("EscPosHost"), EscPosHost);
    ini.WriteInteger(Section, QStringLiteral("EscPosPort"), EscPosPort);
    ini.WriteString(Section, QStringLiteral("EscPosQueue"), EscPosQueue);
    ini.WriteBool(Section, QStringLiteral("EscPosStatus"), EscPosStatus);
    ini.WriteBool(Section, QStringLiteral("DrawerOnConfirm"), DrawerOnConfirm);
    ini.WriteInteger(Section, QStringLiteral("DrawerPin"), DrawerPin);
    ini.WriteInteger(Section, QStringLiteral("DrawerPulse"), DrawerPulse);
    ini.WriteBool(Section, QStringLiteral("DrawerOpenSignal"), DrawerOpenSignal);
    ini.UpdateFile();
    // Matches what LoadPrintSettings concludes on finding the section that was just written.
    PrintSettingsConfigured = true;
}

// Other characters up to 0xFF become one byte each; "<hex>" becomes one byte; "<" followed by
// another "<" becomes a literal '<'; any other character inside the brackets, or any character
// above 0xFF, makes the whole text nullopt. For example, "A<1b>" gives the two bytes 0x41 0x1B,
// and "<>" gives one zero byte.
std::optional<QByteArray> DecodeCodeText(QStringView CodeText) {
    QByteArray bytes;
    bytes.reserve(CodeText.size());
    qsizetype i = 0;
    const qsizetype n = CodeText.size();
    while (i < n) {
        const char16_t c = CodeText.at(i++).unicode();
        if (c != u'<') {
            // The texts are ASCII; a character beyond one byte has no byte of its own,
            // and sending some other byte in its place could be any command.
            if (c > 0xFF)
                return std::nullopt;
            bytes.append(static_cast<char>(c));
            continue;
        }
        // Digits accumulate without limit, the earlier ones shifting out of the low byte: "<123>"
        // keeps only 0x23. A text that ends before the closing ">" adds nothing for that escape.
        unsigned value = 0;
        bool closed = false;
        while (i < n && !closed) {
            const char16_t e = CodeText.at(i++).unicode();
            if (const int d = HexDigitValue(e); d >= 0) {
                value = (value << 4) | static_cast<unsigned>(d); // only the low byte counts
            } else if (e == u'>') {
                bytes.append(static_cast<char>(value & 0xFF));
                closed = true;
            } else if (e == u'<') {
                bytes.append('<');
                closed = true;
            } else {
                return std::nullopt;
            }
        }
    }
    // An empty text gives an empty array, not nullopt.
    return bytes;
}

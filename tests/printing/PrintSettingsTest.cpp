/*
 * Checks that print settings load from and save to an ini file in each test's own temporary
 * folder, and that text codes decode to the right bytes. The fixture applies the fresh-process
 * defaults before and after each test, so every test starts from the same values. Defaults are
 * read once, by the first fixture test to run. Whether a value counts as read decides what a load
 * keeps, and the expected defaults show this. The last test feeds a table of code texts to
 * DecodeCodeText, where an empty optional means the whole text is rejected.
 */
#include "printing/PrintSettings.h"

#include "PrintSettingsSupport.h"
#include "TestUtil.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <optional>

namespace {

using Settings = testutil::PrintSettingsSnapshot;

// The values a fresh process starts with, taken by the first test before it changes
// anything (not at static initialisation, whose order between files is not fixed).
const Settings& defaults() {
    // A function-local static is set up on the first call only; every later call returns that same
    // object for the rest of the process.
    static const Settings values = Settings::current();
    return values;
}

class PrintSettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Stops the test if the temporary folder could not be made, since path() would then point
        // nowhere.
        ASSERT_TRUE(dir.isValid());
        defaults().apply();
    }
    // GoogleTest runs TearDown even after a failed assertion, so settings changed by a broken test
    // do not reach the next one.
    void TearDown() override { defaults().apply(); }

    // The file sits in the fixture's temporary folder, which is removed along with the fixture.
    QString path() const { return dir.filePath(QStringLiteral("Console.ini")); }

    QTemporaryDir dir;
};

TEST_F(PrintSettingsTest, FreshFileGivesTheDefaults) {
    // Nineteen values in the order of the snapshot's members; the last two are EscPosStatus true
    // and PrintSettingsConfigured false.
    const Settings expected{3,
                            QString(),
                            QStringLiteral("Courier New Cyr"),
                            8,
                            1,
                            19200,
                            QStringLiteral("<1B>t<07><1B><33><08>"),
                            QString(),
                            QStringLiteral("<1C>p<01><00>"),
                            QStringLiteral("<1D>V<42><08>"),
                            false,
                            false,
                            ecSerial,
                            QStringLiteral("/dev/usb/lp0"),
                            QString(),
                            9100,
                            QString(),
                            true,
                            false};
    EXPECT_EQ(defaults(), expected);
    // A file without the section is not a configuration: nothing may print by guess.
    LoadPrintSettings(path(), QStringLiteral("Printing"));
    // Nothing has written path() yet, so this load finds no file and changes no setting, not even
    // PrintSettingsConfigured.
    EXPECT_EQ(Settings::current(), expected);
    // A bare section header with no keys is enough to mark the settings as configured.
    testutil::writeFile(path(), "[Printing]\r\n");
    LoadPrintSettings(path(), QStringLiteral("Printing"));
    EXPECT_TRUE(PrintSettingsConfigured);
}

TEST_F(PrintSettingsTest, SaveThenLoadReturnsEverySetting) {
    const Settings saved{0,
                         QStringLiteral("Чековый принтер"),
                         QStringLiteral("DejaVu Sans Mono"),
                         11,
                         34,
                         115200,
                         QStringLiteral(" <1B>@ "), // blanks at the edges must survive
                         QStringLiteral("\"<1B>d<03>\""),
                         QStringLiteral("<<x>>"),
                         QString(),
                         true,
                         true,
                         ecCupsRaw,
                         QStringLiteral("/dev/usb/lp1"),
                         QStringLiteral("192.168.0.40"),
                         9101,
                         QStringLiteral("Чеки"),
                         false,
                         true};
    saved.apply();
    SavePrintSettings(path(), QStringLiteral("Printing"));
    defaults().apply();
    LoadPrintSettings(path(), QStringLiteral("printing")); // section names ignore case
    EXPECT_EQ(Settings::current(), saved);

    // Keys in the order of the settings, integers in decimal, booleans as 1 and 0.
    const QString text = QString::fromUtf8(testutil::readFile(path()));
    // Text values are matched only up to '=', since their spelling in the file is not checked
    // here. EscPosConnection=3 is ecCupsRaw written as its number.
    const QStringList keys = {"PrinterType=0",
                              "PrinterName=",
                              "PrinterFontName=",
                              "PrinterFontSize=11",
                              "ComPort=34",
                              "ComRate=115200",
                              "Code1=",
                              "Code2=",
                              "Code3=",
                              "Code4=",
                              "BarCodeOrder=1",
                              "BarCodePrice=1",
                              "EscPosConnection=3",
                              "EscPosDevice=/dev/usb/lp1",
                              "EscPosHost=192.168.0.40",
                              "EscPosPort=9101",
                              "EscPosQueue=",
                              "EscPosStatus=0"};
    // Each search starts where the last key was found, which checks the order. The leading '\n'
    // makes each key start its own line. A missing key gives -1, and std::max keeps the old
    // position so later keys are still searched.
    qsizetype at = 0;
    for (const QString& key : keys) {
        const qsizetype found = text.indexOf(QLatin1Char('\n') + key, at);
        EXPECT_GE(found, 0) << key.toStdString() << " in\n" << text.toStdString();
        at = std::max(found, at);
    }
}

TEST_F(PrintSettingsTest, MissingOrUnreadableValuesKeepTheSetting) {
    testutil::writeFile(path(), "[Printing]\r\n"
                                "PrinterType=1\r\n"
                                "PrinterFontSize=large\r\n"
                                "ComPort=5\r\n"
                                "ComRate=\r\n"
                                "BarCodeOrder=yes\r\n"
                                "BarCodePrice=1\r\n"
                                "Code4=\r\n");
    // ComRate= is empty and BarCodeOrder=yes is no number, so neither reads and both values set
    // here must survive the load.
    ComRate = 9600; // a value loaded before, kept when the file has none that reads
    BarCodeOrder = true;
    LoadPrintSettings(path(), QStringLiteral("Printing"));
    EXPECT_EQ(PrinterType, 1); // unsupported types load unchanged
    // "large" does not read, so the default 8 applied in SetUp stays.
    EXPECT_EQ(PrinterFontSize, 8);
    EXPECT_EQ(ComPort, 5);
    EXPECT_EQ(ComRate, 9600);
    EXPECT_TRUE(BarCodeOrder);
    EXPECT_TRUE(BarCodePrice);
    EXPECT_EQ(Code4, QString()); // a present empty text is a value
    EXPECT_EQ(Code1, defaults().Code1);
    EXPECT_EQ(PrinterFontName, defaults().PrinterFontName);
}

TEST_F(PrintSettingsTest, DrawerKeysSaveLoadAndStayInRange) {
    EXPECT_FALSE(defaults().DrawerOnConfirm);
    EXPECT_EQ(defaults().DrawerPin, 0);
    EXPECT_EQ(defaults().DrawerPulse, 100);
    EXPECT_TRUE(defaults().DrawerOpenSignal);

    DrawerOnConfirm = true;
    DrawerPin = 1;
    DrawerPulse = 250;
    DrawerOpenSignal = false;
    SavePrintSettings(path(), QStringLiteral("Printing"));
    // Taken after the save, so it holds the default EscPosStatus true, which appears in the file
    // as 1.
    const Settings saved = Settings::current();
    const QString text = QString::fromUtf8(testutil::readFile(path()));
    // The drawer keys must directly follow EscPosStatus in this order, each ending in a bare '\n',
    // even though the hand-written files here use "\r\n".
    EXPECT_TRUE(text.contains(QStringLiteral("\nEscPosStatus=1\nDrawerOnConfirm=1\nDrawerPin=1\n"
                                             "DrawerPulse=250\nDrawerOpenSignal=0\n")))
        << text.toStdString();
    defaults().apply();
    LoadPrintSettings(path(), QStringLiteral("Printing"));
    EXPECT_EQ(Settings::current(), saved);

    // A pulse out of range is brought into it; a pin the command does not know, or a
    // value that is no number, keeps what the setting had (here the default).
    const struct {
        const char* lines;
        int pin;
        int pulse;
    } cases[] = {
        {"DrawerPulse=2\r\nDrawerPin=1\r\n", 1, 2},
        {"DrawerPulse=510\r\n", 0, 510},
        {"DrawerPulse=1\r\n", 0, 2},
        {"DrawerPulse=-30\r\n", 0, 2},
        {"DrawerPulse=511\r\n", 0, 510},
        {"DrawerPulse=99999\r\n", 0, 510},
        {"DrawerPulse=long\r\nDrawerPin=5\r\n", 0, 100},
        {"DrawerPulse=\r\nDrawerPin=-1\r\n", 0, 100},
        {"DrawerPin=pin5\r\n", 0, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines);
        // Defaults are applied before each case, so a value that is kept is always the default,
        // never one left by the case before.
        defaults().apply();
        testutil::writeFile(path(), QByteArray("[Printing]\r\n") + c.lines);
        LoadPrintSettings(path(), QStringLiteral("Printing"));
        EXPECT_EQ(DrawerPin, c.pin);
        EXPECT_EQ(DrawerPulse, c.pulse);
    }
}

TEST_F(PrintSettingsTest, SaveToAFolderThatDoesNotExistRaises) {
    // The save does not create the missing "none" folder; the test expects some std::exception.
    EXPECT_THROW(SavePrintSettings(dir.filePath(QStringLiteral("none/Console.ini")),
                                   QStringLiteral("Printing")),
                 std::exception);
}

struct DecodeCase {
    const char16_t* text;
    // An empty optional means the text is rejected as a whole.
    std::optional<QByteArray> bytes;
};

TEST(DecodeCodeTextTest, Table) {
    using B = QByteArray;
    // For example, "<1B>t<07>" gives 1B 74 07, where the bracketed hex digits may be of either
    // case. "<1B5>" gives B5, and "<>" gives one zero byte.
    const DecodeCase cases[] = {
        {u"", B()},
        {u"<1B>t<07><1B><33><08>", B("\x1B\x74\x07\x1B\x33\x08", 6)},
        {u"<1d>V<42><08>", B("\x1D\x56\x42\x08", 4)},
        {u"<1D>V<42><08>", B("\x1D\x56\x42\x08", 4)},
        {u"<>", B("\x00", 1)},
        {u"<<", B("<")},
        {u"<1<41>", B("\x3C\x34\x31\x3E", 4)},
        {u"<1B5>", B("\xB5")},
        {u"<123456789AbC>", B("\xBC")}, // only the low eight bits of a long value
        {u"E<1B", B("E")},              // an escape open at the end is dropped
        {u"<", B()},
        {u"<1G>", std::nullopt},
        {u"<1B>E1<1G>", std::nullopt}, // nothing of a rejected text, not even its start
        {u"< 1B>", std::nullopt},
        {u"<1B> <1B>", B("\x1B\x20\x1B", 3)},
        {u">", B(">")},
        {u"<1C>p<01><00>", B("\x1C\x70\x01\x00", 4)},
        {u"\u00E9", B("\xE9")},        // one byte: its code
        {u"<1B>\u042F", std::nullopt}, // no byte is the code of a Cyrillic letter
    };
    for (const DecodeCase& c : cases) {
        const QString text = QString::fromUtf16(c.text);
        const std::optional<QByteArray> got = DecodeCodeText(text);
        SCOPED_TRACE(text.toStdString());
        // Stops here on a mismatch, so the dereference of c.bytes below only runs when both sides
        // hold bytes.
        ASSERT_EQ(got.has_value(), c.bytes.has_value());
        if (got) {
            // Comparing spaced hex strings makes a failure print readable byte lists, with
            // embedded zero bytes shown.
            EXPECT_EQ(got->toHex(' ').toStdString(), c.bytes->toHex(' ').toStdString());
        }
    }
}

} // namespace

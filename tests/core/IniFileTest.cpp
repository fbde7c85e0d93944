// The configuration file rules, on real files in a temporary folder.
#include "core/IniFile.h"

#include "TestUtil.h"
#include "platform/CodePages.h"
#include "platform/Error.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Each test gets its own temporary folder, and path() names a file in it, c.ini by default.
class IniFile : public ::testing::Test {
protected:
    QString path(const QString& name = QStringLiteral("c.ini")) const { return dir.filePath(name); }
    QTemporaryDir dir;
};

// A file that does not exist is not an error: each reader returns the default it was given.
TEST_F(IniFile, MissingFileGivesTheDefaults) {
    TIniFile ini(path(QStringLiteral("none.ini")));
    EXPECT_EQ(ini.ReadString(QStringLiteral("A"), QStringLiteral("K"), QStringLiteral("d")),
              QStringLiteral("d"));
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("A"), QStringLiteral("K"), 7), 7);
    EXPECT_TRUE(ini.ReadBool(QStringLiteral("A"), QStringLiteral("K"), true));
}

// Section and key names match whatever their case. Unquoted values lose their outer blanks, while
// quoted ones lose only the quotes. A non-number keeps the default, $ marks hexadecimal, and 2
// reads as true. A key in another section is not found.
TEST_F(IniFile, ReadsValuesByTheProfileRules) {
    testutil::writeFile(path(),
                        "; comment\n[Printing]\nPrinterType = 0 \nComRate=abc\nBarCodeOrder=2\n"
                        "Code1=\"  spaced  \"\nHex=$1F\nNeg=-16777201\n[other]\nx=1\n");
    TIniFile ini(path());
    const QString s = QStringLiteral("printing");
    EXPECT_EQ(ini.ReadInteger(s, QStringLiteral("printertype"), 3), 0);
    EXPECT_EQ(ini.ReadInteger(s, QStringLiteral("ComRate"), 19200), 19200); // not a number
    EXPECT_TRUE(ini.ReadBool(s, QStringLiteral("BarCodeOrder"), false));
    EXPECT_EQ(ini.ReadString(s, QStringLiteral("Code1"), {}), QStringLiteral("  spaced  "));
    EXPECT_EQ(ini.ReadInteger(s, QStringLiteral("Hex"), 0), 31);
    EXPECT_EQ(ini.ReadInteger(s, QStringLiteral("Neg"), 0), -16777201);
    EXPECT_FALSE(ini.ValueExists(s, QStringLiteral("x")));
}

// A 5000-character value comes back cut to 2047 characters.
TEST_F(IniFile, LongValuesAreCutTo2047Characters) {
    testutil::writeFile(path(), "[S]\nK=" + QByteArray(5000, 'a') + "\n");
    EXPECT_EQ(TIniFile(path()).ReadString(QStringLiteral("S"), QStringLiteral("K"), {}).size(),
              2047);
}

// Writing with different case updates the existing Count key under its own spelling. The leading
// comment and the Other section stay first. Cyrillic text and blanks at a value's edges survive
// saving, and booleans are written as 0 or 1.
TEST_F(IniFile, WritingKeepsUnknownSectionsKeysAndComments) {
    testutil::writeFile(path(), "; kept\n[Other]\nkey=value\n\n[DeviceList]\nCount=1\n");
    {
        TIniFile ini(path());
        ini.WriteInteger(QStringLiteral("devicelist"), QStringLiteral("COUNT"), 2);
        ini.WriteString(QStringLiteral("DeviceList0"), QStringLiteral("Name"),
                        QStringLiteral("Киоск «Юг»"));
        ini.WriteBool(QStringLiteral("DeviceList0"), QStringLiteral("Enabled"), false);
        ini.WriteString(QStringLiteral("DeviceList0"), QStringLiteral("Address"),
                        QStringLiteral(" padded "));
        ini.UpdateFile();
    }
    const QString text = QString::fromUtf8(testutil::readFile(path()));
    EXPECT_TRUE(text.startsWith(QStringLiteral("; kept\n[Other]\nkey=value\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("Count=2\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("Enabled=0\n")));
    TIniFile ini(path());
    EXPECT_EQ(ini.ReadString(QStringLiteral("DeviceList0"), QStringLiteral("Name"), {}),
              QStringLiteral("Киоск «Юг»"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("DeviceList0"), QStringLiteral("Address"), {}),
              QStringLiteral(" padded "));
    EXPECT_EQ(ini.ReadString(QStringLiteral("Other"), QStringLiteral("key"), {}),
              QStringLiteral("value"));
}

TEST_F(IniFile, ReadsCodePage1251WhenTheFileIsNotUtf8) {
    // A file made only of code page 1251 bytes is read as that code page.
    testutil::writeFile(path(), "[DeviceList0]\r\nName=" + orvanta::toCp1251(u"Касса №2") + "\r\n");
    EXPECT_EQ(
        TIniFile(path()).ReadString(QStringLiteral("DeviceList0"), QStringLiteral("Name"), {}),
        QStringLiteral("Касса №2"));
}

// A file written here, with one line edited on Windows in its ANSI code page: that line
// is read as 1251 and every other line stays UTF-8. Saving writes the whole file as UTF-8.
TEST_F(IniFile, EachLineIsReadAsUtf8OrElseAsCodePage1251) {
    // The file starts with a UTF-8 byte order mark and has CRLF line ends, and only the middle
    // Name line is in 1251.
    testutil::writeFile(
        path(), "\xEF\xBB\xBF[DeviceList0]\r\nName=" + QStringLiteral("Киоск «Юг»").toUtf8() +
                    "\r\n[DeviceList1]\r\nName=" + orvanta::toCp1251(u"Касса №2") +
                    "\r\n[DeviceList2]\r\nName=" + QStringLiteral("Зал ☕").toUtf8() + "\r\n");
    const struct {
        const char* section;
        QString name;
    } cases[] = {
        {"DeviceList0", QStringLiteral("Киоск «Юг»")},
        {"DeviceList1", QStringLiteral("Касса №2")},
        {"DeviceList2", QStringLiteral("Зал ☕")},
    };
    {
        TIniFile ini(path());
        for (const auto& c : cases)
            EXPECT_EQ(ini.ReadString(QLatin1String(c.section), QStringLiteral("Name"), {}), c.name)
                << c.section;
        // A write followed by UpdateFile rewrites the file. The saved bytes must hold the 1251
        // name re-encoded as UTF-8, still ending in CRLF.
        ini.WriteInteger(QStringLiteral("DeviceList"), QStringLiteral("Count"), 3);
        ini.UpdateFile();
    }
    const QByteArray saved = testutil::readFile(path());
    EXPECT_TRUE(saved.contains(QStringLiteral("Name=Касса №2\r\n").toUtf8())) << saved.constData();
    TIniFile again(path());
    for (const auto& c : cases)
        EXPECT_EQ(again.ReadString(QLatin1String(c.section), QStringLiteral("Name"), {}), c.name)
            << c.section;
}

TEST_F(IniFile, FailedSaveRaisesWithTheFileNameAndKeepsTheOldFile) {
    // A folder that is gone, and a name that is taken by a folder.
    const QString gone = dir.filePath(QStringLiteral("gone/c.ini"));
    // Saving where the folder is missing must throw, and the message must name the file.
    TIniFile ini(gone);
    ini.WriteInteger(QStringLiteral("S"), QStringLiteral("K"), 1);
    try {
        ini.UpdateFile();
        FAIL() << "saved into a missing folder";
    } catch (const orvanta::Exception& e) {
        EXPECT_TRUE(e.message().contains(gone)) << e.message().toStdString();
    }

    testutil::writeFile(path(), "[S]\nK=old\n");
    TIniFile writer(path());
    writer.WriteString(QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("new"));
    // The folder becomes unwritable for renames by replacing the file's place with a folder.
    ASSERT_TRUE(QFile::rename(path(), path(QStringLiteral("kept.ini"))));
    ASSERT_TRUE(QDir().mkpath(path() + QStringLiteral("/x")));
    EXPECT_THROW(writer.UpdateFile(), orvanta::Exception);
    EXPECT_EQ(testutil::readFile(path(QStringLiteral("kept.ini"))), QByteArray("[S]\nK=old\n"));
    // Nothing half-written is left beside it.
    const QStringList left = QDir(dir.path()).entryList(QDir::Files);
    // No temporary file is left in the folder after the failed save.
    EXPECT_EQ(left, QStringList{QStringLiteral("kept.ini")});
}

TEST_F(IniFile, WrittenValueReadsTheSameBeforeAndAfterSaving) {
    // Line breaks cannot be stored; the value read from memory must already be the one
    // the file will give back, blanks at the edges included.
    const struct {
        const char* written;
        const char* readBack;
    } cases[] = {
        {"\nline", " line"},
        {"a\r\nb", "a  b"},
        {"end\r", "end "},
        {"  both  ", "  both  "},
    };
    // Each CR and each LF becomes one blank, so "a\r\nb" reads "a  b". The value in memory has
    // that form even before saving, and blanks at the edges are kept through the file.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.written);
        const QString expected = QString::fromUtf8(c.readBack);
        {
            // Each case rewrites the same c.ini, reading once from memory and once from a fresh
            // object after the save.
            TIniFile ini(path());
            ini.WriteString(QStringLiteral("S"), QStringLiteral("K"), QString::fromUtf8(c.written));
            EXPECT_EQ(ini.ReadString(QStringLiteral("S"), QStringLiteral("K"), QString()),
                      expected);
            ini.UpdateFile();
        }
        EXPECT_EQ(TIniFile(path()).ReadString(QStringLiteral("S"), QStringLiteral("K"), QString()),
                  expected);
    }
}

} // namespace

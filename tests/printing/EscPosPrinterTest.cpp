/*
 * Tests the ESC/POS receipt printer at the byte level: how it lays out sale, discount and total
 * lines, how it turns font styles and the configured codes into commands, how it keeps order text
 * from acting as commands, and how it encodes barcodes and serial port numbers. The in-memory
 * fixture hands the printer a MemoryEscPosOutput and compares the captured stream with expected
 * bytes. The serial fixture prints through a socat pseudo-terminal pair instead, so the same
 * receipt can be checked byte for byte, read back by an outside ESC/POS decoder, and used to
 * provoke port errors. Both fixtures set global print settings, which PrintEnvironment puts back
 * afterwards.
 */
#include "printing/EscPosPrinter.h"

#include "PrintSettingsSupport.h"
#include "SerialSupport.h"
#include "TestUtil.h"
#include "common/FormatSettings.h"
#include "common/GlobConst.h"
#include "platform/CodePages.h"
#include "platform/Error.h"
#include "printing/PrintSettings.h"
#include "printing/ReceiptText.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QMap>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <functional>

namespace {

// With the default settings a job starts with kStart and then kLogo, and ends with kCrLf and then
// kCut (see JobStartAndEndCodes), so these constants are reused across the expected streams.
const QByteArray kStart("\x1B\x74\x07\x1B\x33\x08", 6);
const QByteArray kLogo("\x1C\x70\x01\x00", 4);
const QByteArray kCut("\x1D\x56\x42\x08", 4);
const QByteArray kBoldPlain("\x1B\x45\x31\x1B\x2D\x30", 6); // bold on, underline off
const QByteArray kPlain("\x1B\x45\x30\x1B\x2D\x30", 6);     // bold off, underline off
const QByteArray kCrLf("\r\n");

// Never truncates: a string already n or more characters long comes back unchanged, which lets
// over-long fields "run on" in the expected lines.
QString padRight(const QString& s, int n) {
    return s.size() >= n ? s : s + QString(n - s.size(), QLatin1Char(' '));
}

QString padLeft(const QString& s, int n) {
    return s.size() >= n ? s : QString(n - s.size(), QLatin1Char(' ')) + s;
}

// One line as the printer receives it: padded to the 48 columns, code page 866, CR LF.
QByteArray line(const QString& text) {
    // Padding comes before encoding, so the 48 counts characters, and each cp866 character is one
    // byte: a full line is 48 bytes plus CR LF.
    return orvanta::toCp866(padRight(text, 48)) + kCrLf;
}

// A line of the three receipt columns: description 0..29, quantity 30..36, amount 37..47.
QString columns(const QString& description, const QString& quantity, const QString& amount) {
    // The widths 30 + 7 + 11 add up to the 48 columns; quantity and amount are right-aligned
    // within their fields.
    return padRight(description, 30) + padLeft(quantity, 7) + padLeft(amount, 11);
}

// Compares as spaced upper-case hex so a failing expectation shows readable bytes, including
// control codes.
QString hex(const QByteArray& bytes) {
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

// Settings and formats the tests print with, put back afterwards.
class PrintEnvironment {
public:
    // The expected date texts, such as "сб, 30 дек. 1899, 00:00", and the amounts with
    // space-grouped thousands are written for this locale.
    PrintEnvironment() { InitFormatSettings(QLocale(QLocale::Russian, QLocale::Russia)); }

private:
    // Saves the global print settings on construction and restores them on destruction, so tests
    // that assign Code1, ComPort and the like do not leak into later tests.
    testutil::SavedPrintSettings m_saved;
};

// The printer writing into memory, so a test reads the stream it composed.
class EscPosStreamTest : public ::testing::Test {
protected:
    // The printer takes ownership of the output, so output is a non-owning pointer that stays
    // valid as long as printer does. The member environment is built before this body runs, so
    // TPrintSettings::current() already sees the locale and the saved settings.
    EscPosStreamTest() {
        auto out = std::make_unique<MemoryEscPosOutput>();
        output = out.get();
        printer = std::make_unique<TESCPOSPrinter>(std::move(out), TPrintSettings::current());
    }

    // Opens a check with an empty header, then forgets what it sent.
    void open() {
        // The zero date and the empty organisation still print a header; clearing afterwards
        // leaves each case only the bytes of its own call.
        printer->OpenCheck(ctSale, "Чек 1", "", "1", TKioskInfo{}, TOrganizationInfo{}, 0);
        output->clear();
    }

    // Declared first, so it is destroyed last, after the printer, and restores the settings only
    // once nothing is printing any more.
    PrintEnvironment environment;
    MemoryEscPosOutput* output = nullptr;
    std::unique_ptr<TESCPOSPrinter> printer;
};

TEST_F(EscPosStreamTest, LineLayouts) {
    // The guillemets become straight quotes of the same count, so the line stays 30 characters.
    // The description column holds 0..29, so 30 fits and a 31st character moves the description
    // onto its own line.
    const QString d30 = QStringLiteral("Салат «Цезарь» с курицей, 250г"); // 30 characters
    ASSERT_EQ(d30.size(), 30);
    const QString d29 = QString(29, QLatin1Char('x'));
    const struct {
        const char* name;
        std::function<void(TESCPOSPrinter&)> print;
        QByteArray expected;
    } cases[] = {
        {"a 30-character description shares the line",
         [&](TESCPOSPrinter& p) { p.Sale(d30, 1, 2, 75, 0, 0, 0, 0); },
         line(columns("Салат \"Цезарь\" с курицей, 250г", "2.0", "150.00 р."))},
        {"a 31-character description gets a line of its own",
         [&](TESCPOSPrinter& p) { p.Sale(d30 + "!", 1, 2, 75, 0, 0, 0, 0); },
         line("Салат \"Цезарь\" с курицей, 250г!") + line(columns("", "2.0", "150.00 р."))},
        {"a label that grows past the column by a substitution moves too",
         [&](TESCPOSPrinter& p) { p.Buy(d29 + "…", 1, 1, 1, 0, 0, 0, 0); },
         line(d29 + "...") + line(columns("", "1.0", "1.00 р."))},
        {"a long quantity is partly overwritten by the amount",
         [](TESCPOSPrinter& p) { p.Sale("Вода", 1, 123456.789, 0.01, 0, 0, 0, 0); },
         orvanta::toCp866(padRight("Вода", 30) + "123456." + "1 234.57 р.") + kCrLf},
        {"a long quantity before a short amount leaves blanks, not its tail",
         [](TESCPOSPrinter& p) { p.Sale("Вода", 1, 1234567, 0, 0, 0, 0, 0); },
         orvanta::toCp866(padRight("Вода", 30) + "1234567    0.00 р.") + kCrLf},
        {"an article name of 100 000 characters goes out as one full printer line",
         [](TESCPOSPrinter& p) { p.Sale(QString(100000, 'x'), 1, 1, 1, 0, 0, 0, 0); },
         QByteArray(1022, 'x') + kCrLf + line(columns("", "1.0", "1.00 р."))},
        {"an amount wider than its column runs on",
         [](TESCPOSPrinter& p) { p.Sale("Банкет", 1, 1, 1234567.5, 0, 0, 0, 0); },
         orvanta::toCp866(padRight("Банкет", 30) + "    1.0" + "1 234 567.50 р.") + kCrLf},
        {"surcharge", [](TESCPOSPrinter& p) { p.Charge("", 10); },
         line(columns("НАДБАВКА ", "", "10.00 р."))},
        {"discount", [](TESCPOSPrinter& p) { p.Discount("по карте", 0.5); },
         line(columns("СКИДКА по карте", "", "0.50 р."))},
        {"divider", [](TESCPOSPrinter& p) { p.PrintDiv(); }, QByteArray(48, '-') + kCrLf},
        {"text in a span without ending the line sends nothing",
         [](TESCPOSPrinter& p) { p.PrintText("abc", 0, 10, false, false); }, QByteArray()},
        {"an ended right-aligned text",
         [](TESCPOSPrinter& p) { p.PrintText("Итого", 0, 47, true, true); },
         QByteArray(43, ' ') + QByteArray("\x88\xE2\xAE\xA3\xAE") + kCrLf},
        {"a paper feed is one CR LF", [](TESCPOSPrinter& p) { p.PaperFeed(5); }, kCrLf},
        {"the cut code", [](TESCPOSPrinter& p) { p.PaperCut(true); }, kCut},
        {"the logo code", [](TESCPOSPrinter& p) { p.PrintLogo(); }, kLogo},
    };
    // Each case reopens the check and clears the output first, so the cases do not see each
    // other's bytes.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        open();
        c.print(*printer);
        // On failure the stream is also shown decoded from cp866, next to the hex.
        EXPECT_EQ(hex(output->data()), hex(c.expected))
            << orvanta::fromCp866(output->data()).toStdString();
    }
}

// Only bold and underline map to codes: italic and strike-out add nothing, and every style set
// sends both the bold and the underline command, on or off.
TEST_F(EscPosStreamTest, FontStylesBecomeBoldAndUnderlineCodes) {
    const struct {
        TFontStyles style;
        QByteArray bytes;
    } cases[] = {
        {{fsBold, fsUnderline}, QByteArray("\x1B\x45\x31\x1B\x2D\x31")},
        {{}, kPlain},
        {{fsBold}, kBoldPlain},
        {{fsUnderline, fsItalic, fsStrikeOut}, QByteArray("\x1B\x45\x30\x1B\x2D\x31")},
    };
    for (const auto& c : cases) {
        open();
        // The text is held back until a line end, and its width comes from the span: columns 0..5
        // give "ab" padded to 6 characters, not to 48.
        printer->PrintText("ab", 0, 5, false, false); // codes go ahead of a waiting line
        printer->PrintFont("Any", 30, c.style);
        // An empty text that ends the line flushes the held "ab", so the font codes come out ahead
        // of it in the stream.
        printer->PrintText("", 0, 0, false, true);
        EXPECT_EQ(hex(output->data()), hex(c.bytes + "ab    \r\n"));
    }
}

// Code1 gives the bytes at the start of a job, Code3 the logo bytes that follow them, and Code2
// the bytes sent after the cut. A code the angle-bracket grammar cannot parse, such as "<1B", is
// left out entirely rather than partly sent.
TEST_F(EscPosStreamTest, JobStartAndEndCodes) {
    const struct {
        const char* name;
        QString code1, code2, code3;
        QByteArray start, end;
    } cases[] = {
        {"defaults", Code1, "", Code3, kStart + kLogo, kCrLf + kCut},
        {"an end-of-job code follows the cut", Code1, "<1B>@", "", kStart, kCrLf + kCut + "\x1B@"},
        {"a start code the grammar rejects is not sent at all", "<1B>t<0G>", "<1B", Code3, kLogo,
         kCrLf + kCut},
    };
    // The same printer and output serve all cases: CloseCheck closes the output, and the next
    // OpenCheck opens it again.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Code1 = c.code1;
        Code2 = c.code2;
        Code3 = c.code3;
        // The globals are read only through a settings object, so the printer must be handed a
        // fresh TPrintSettings::current() before it sees the new codes.
        printer->SetSettings(TPrintSettings::current());
        // Date 0 prints as 30 Dec 1899, the zero of TDateTime; an empty header and no organisation
        // leave only the order line, the date and a divider.
        printer->OpenCheck(ctInfoText, "", "", "7", TKioskInfo{}, TOrganizationInfo{}, 0);
        // A text-only check has no column titles.
        EXPECT_EQ(hex(output->data()),
                  hex(c.start + kBoldPlain + line("Заказ № 7") + kPlain +
                      line("сб, 30 дек. 1899, 00:00") + line(QString(48, '-'))));
        output->clear();
        // The total line is "Итого" padded to 30 with the amount right-aligned in the remaining 18
        // columns, wrapped in the bold and plain codes, and followed by the job end.
        printer->CloseCheck("7", "", 0, 0, 0, 0, "");
        EXPECT_EQ(hex(output->data()),
                  hex(kBoldPlain + line(padRight("Итого", 30) + padLeft("0.00 р.", 18)) + kPlain +
                      c.end));
        EXPECT_FALSE(output->isOpen());
        EXPECT_FALSE(printer->CheckOpened());
        output->clear();
    }
}

// Cancelling sends only the job end, a line feed and the cut, with nothing for the sale already
// sent, and then closes both the output and the check.
TEST_F(EscPosStreamTest, CancelAfterOpenFeedsCutsAndCloses) {
    open();
    printer->Sale("Чай", 1, 1, 50, 0, 0, 0, 0);
    output->clear();
    printer->CancelCheck();
    EXPECT_EQ(hex(output->data()), hex(kCrLf + kCut));
    EXPECT_FALSE(output->isOpen());
    EXPECT_FALSE(printer->CheckOpened());
}

TEST_F(EscPosStreamTest, RecoverAlwaysSucceeds) {
    EXPECT_EQ(printer->Name(), QStringLiteral("ESC/POS"));
    // The test expects Recover to report success and leave none of the error or paper flags set.
    EXPECT_TRUE(printer->Recover(1, 2, 3, "4"));
    EXPECT_FALSE(printer->Error() || printer->PaperLow() || printer->PaperOut());
}

// Control characters in the header, the kiosk name and free text are sent as spaces, and the order
// number's angle-bracket notation is printed literally, never decoded into commands. If any of
// them got through, a second cut sequence would show up in the stream.
TEST_F(EscPosStreamTest, OrderTextCannotSteerThePrinter) {
    // With the order barcode enabled, the order number also goes into the barcode data, which is
    // checked at the end.
    BarCodeOrder = true;
    printer->SetSettings(TPrintSettings::current());
    // The literal is split so that the letter after the escape is not read as another hex digit of
    // it; "\x1Dd", for example, would be a single character.
    const TKioskInfo kiosk{1, "", "",
                           QStringLiteral("Киоск\x1D"
                                          "V\x42\x08"),
                           QString()};
    // The "d" after the escape is a hex digit, so the split keeps it a character of its own; the
    // tab and the control characters each become one space, giving "Кафе d  Уют".
    printer->OpenCheck(ctSale, "",
                       QStringLiteral("Кафе\x1B"
                                      "d\x05\tУют"),
                       "<1D>V<42>", kiosk, TOrganizationInfo{}, 0);
    // The escape character becomes a space and the "@" stays as text, giving "a @b".
    printer->PrintText(QStringLiteral("a\x1B@b"), 0, 47, false, true);
    printer->CancelCheck();
    const QByteArray& s = output->data();
    // The name and the order number print as text; the only cut is the one of the job end.
    EXPECT_EQ(s.count(QByteArray("\x1D\x56")), 1);
    EXPECT_TRUE(s.endsWith(kCrLf + kCut));
    EXPECT_TRUE(s.contains(line("Кафе d  Уют")));
    EXPECT_TRUE(s.contains(line("Киоск V\x42 ")));
    EXPECT_TRUE(s.contains(line("Заказ № <1D>V<42>")));
    EXPECT_TRUE(s.contains(line("a @b")));
    // The length byte 0x0B is the 9 characters of "<1D>V<42>" plus 2 for the "{B" prefix; the data
    // appears exactly as typed.
    const QByteArray barcode =
        QByteArray("\x1D\x68\x32\x1D\x77\x02\x1D\x6B\x49\x0B{B<1D>V<42>\r\n");
    EXPECT_TRUE(s.contains(barcode)) << hex(s).toStdString();
}

// Turns characters cp866 lacks into near equivalents: the rouble sign becomes "р.", guillemets and
// curly quotes become straight ones, dashes and the minus sign become "-", and the ellipsis
// becomes "...". Every control character becomes one space, so CR LF yields two. Characters cp866
// has are kept, and so is "€", which only becomes "?" when encoded.
TEST(ReceiptTextTest, SubstitutesWhatCodePage866Lacks) {
    const struct {
        const char16_t* text;
        const char16_t* expected;
    } cases[] = {
        {u"1\u00A0234.50\u00A0\u20BD", u"1 234.50 р."},
        {u"\u00ABМаргарита\u00BB \u2014 30\u201340 см\u2026", u"\"Маргарита\" - 30-40 см..."},
        {u"1\u202F000 \u201Cx\u201D \u2018y\u2019 \u22125", u"1 000 \"x\" 'y' -5"},
        {u"a\tb\r\nc\x1B\x01", u"a b  c  "},
        {u"Ёё № €", u"Ёё № €"}, // the code page has the first ones; "€" stays for "?"
        {u"", u""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(orvanta::receiptText(QString::fromUtf16(c.text)), QString::fromUtf16(c.expected));
    }
}

TEST_F(EscPosStreamTest, CharactersWithoutEquivalentPrintAsQuestionMarks) {
    open();
    // "₽" is substituted before encoding, while "€" and "☺" reach cp866 unreplaced and go out as
    // "?".
    printer->PrintText(QStringLiteral("5 € ₽ ☺"), 0, 47, false, true);
    EXPECT_EQ(output->data(), line("5 ? р. ?"));
}

// The code text is in the printer's angle-bracket notation, and the byte after <49> is the data
// length plus 2 for the "{B" prefix: "1" gives 03 and ten digits give 0C. A literal "<" is doubled
// to "<<". 253 characters give FF, the largest value a byte can hold, so 254 gives an empty
// result, as does any control character.
TEST(EscPosBarCodeTest, CodeTextAndLength) {
    const struct {
        QString text;
        QString expected;
    } cases[] = {
        {"1", "<1D>h<32><1D>w<02><1D>k<49><03><7B><42>1<0D><0A>"},
        {"1234567890", "<1D>h<32><1D>w<02><1D>k<49><0C><7B><42>1234567890<0D><0A>"},
        {"a<b>", "<1D>h<32><1D>w<02><1D>k<49><06><7B><42>a<<b><0D><0A>"},
        {"\x1D"
         "V",
         ""}, // a control character is no Code 128 set B data: the barcode is left out
        {QString(253, 'x'),
         "<1D>h<32><1D>w<02><1D>k<49><FF><7B><42>" + QString(253, 'x') + "<0D><0A>"},
        {QString(254, 'x'), ""}, // the length byte cannot count it
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TESCPOSPrinter::barCodeCodeText(c.text), c.expected) << c.text.size();
    }
    // What the printer receives for "a<b>": the "<" is data.
    EXPECT_EQ(*DecodeCodeText(TESCPOSPrinter::barCodeCodeText("a<b>")),
              QByteArray("\x1D\x68\x32\x1D\x77\x02\x1D\x6B\x49\x06{Ba<b>\r\n"));
}

// ---- on a serial line -------------------------------------------------------------

// One part of the expected receipt: its bytes and how the ESC/POS decoder names it.
struct Piece {
    // Concatenating the bytes of all pieces gives the raw stream, and concatenating their decoded
    // lists gives what the decoder should report.
    QByteArray bytes;
    QStringList decoded;
};

Piece codes(const QByteArray& bytes, const QStringList& decoded) {
    return {bytes, decoded};
}

// Mirrors line(): one 48-column line, which the decoder reports as "LINE " followed by the padded
// text.
Piece text(const QString& visible) {
    const QString padded = padRight(visible, 48);
    return {orvanta::toCp866(padded) + kCrLf, {QStringLiteral("LINE ") + padded}};
}

Piece barcode(const QByteArray& data) {
    // The length byte is the data size plus 2 for "{B", so data longer than 253 bytes would not
    // fit the char.
    const QByteArray bytes =
        QByteArray("\x1D\x68\x32\x1D\x77\x02\x1D\x6B\x49") + char(data.size() + 2) + "{B" + data;
    // The third decoded entry covers everything from index 8 of bytes onward, that is the last
    // command byte, the length and the data; the CR LF after the barcode decodes as an empty "LINE
    // ".
    return {bytes + kCrLf,
            {"GS h 32", "GS w 02", "GS k " + hex(bytes.mid(8)), QStringLiteral("LINE ")}};
}

// An order number that looks like a cut command, to show once more that it is printed and barcoded
// as plain text.
const QString kOrderName = QStringLiteral("<1D>V<42>");

// The receipt the composition of an order drives through the printer: header of several
// lines, kiosk, order line, date, organisation, sale lines short and long, a discount, a
// surcharge, the shipment line, total, footer, both barcodes.
void printWholeReceipt(TInvoicePrinter& p) {
    const TKioskInfo kiosk{12, "{guid}", "uin-1", "Киоск №1", "ТЦ «Центральный», 2 этаж"};
    const TOrganizationInfo org{"ООО «Ромашка»", "г. Москва, ул. Мира, 1", "7700000000",
                                "+7 495 123-45-67", false};
    // EncodeDateTime returns something optional; dereferencing assumes the date is valid.
    const TDateTime date = *EncodeDateTime(2024, 3, 15, 14, 5, 30);
    // The header's CR LF breaks split it into two lines, and the trailing break adds no empty
    // line; the title "Чек ..." does not appear among the expected pieces.
    p.OpenCheck(ctSale, "Чек " + kOrderName, "Кафе «Уют»\r\nДобро пожаловать!\r\n", kOrderName,
                kiosk, org, date);
    p.PrintDiv();
    // 2 × 150 gives 300.00 and 2 × 650 gives 1 300.00, so the fifth argument 20 does not change
    // the printed amount.
    p.Sale("Капучино", 1, 2, 150, 0, 0, 0, 0);
    p.Sale("Пицца «Маргарита» большая — 40 см", 2, 2, 650, 20, 0, 0, 0);
    // An empty reason still leaves "СКИДКА " with its trailing space in the description column.
    p.Discount("", 50);
    p.Charge("Корректировка цены", 15.5);
    p.PrintDiv();
    p.PrintText("Навынос: стойка 3", 0, p.Width() - 1, false, true);
    // 300 + 1300 − 50 + 15.5 = 1565.5, the total passed here, and 2000 − 1565.5 = 434.5. The "\n"
    // in the footer splits it into two lines.
    p.CloseCheck(kOrderName, "Спасибо за покупку!\nЖдём Вас снова", 1565.5, 2000, 0, 434.5, "");
}

// The expected receipt in stream order. The logo comes before the header, the order barcode
// follows the date, and the organisation block has its prefixes "Адрес ", "ИНН " and "Тел. ". The
// name of 37 characters after substitution takes a line of its own. The price barcode carries the
// total as "1565.50" and comes before the footer.
std::vector<Piece> expectedWholeReceipt() {
    const QString div(48, QLatin1Char('-'));
    return {
        codes(kStart, {"ESC t 07", "ESC 3 08"}),
        codes(kLogo, {"FS p 01 00"}),
        text("Кафе \"Уют\""),
        text("Добро пожаловать!"),
        text("Киоск №1"),
        text("ТЦ \"Центральный\", 2 этаж"),
        codes(kBoldPlain, {"ESC E 31", "ESC - 30"}),
        text("Заказ № <1D>V<42>"),
        codes(kPlain, {"ESC E 30", "ESC - 30"}),
        text("пт, 15 мар. 2024, 14:05"),
        barcode("<1D>V<42>"),
        text(div),
        text("ООО \"Ромашка\""),
        text("Адрес г. Москва, ул. Мира, 1"),
        text("ИНН 7700000000"),
        text("Тел. +7 495 123-45-67"),
        text(div),
        text(columns("Наименование", "Кол-во", "Итого")),
        text(div),
        text(columns("Капучино", "2.0", "300.00 р.")),
        text("Пицца \"Маргарита\" большая - 40 см"),
        text(columns("", "2.0", "1 300.00 р.")),
        text(columns("СКИДКА ", "", "50.00 р.")),
        text(columns("НАДБАВКА Корректировка цены", "", "15.50 р.")),
        text(div),
        text("Навынос: стойка 3"),
        codes(kBoldPlain, {"ESC E 31", "ESC - 30"}),
        text(padRight("Итого", 30) + padLeft("1 565.50 р.", 18)),
        codes(kPlain, {"ESC E 30", "ESC - 30"}),
        barcode("1565.50"),
        text("Спасибо за покупку!"),
        text("Ждём Вас снова"),
        codes(kCrLf, {"LINE "}),
        codes(kCut, {"GS V 42 08"}),
    };
}

// A socat pair of serial lines; COM7 of a temporary data folder is one end of it.
class EscPosSerialTest : public ::testing::Test {
protected:
    // COM7 is the port the link in the data folder serves; the other port numbers the tests use
    // are arranged there separately.
    static constexpr int kPort = 7;

    // The order of steps matters: the pair must exist before com7 can be linked to its first end,
    // and ComPort is set only once the link is there.
    void SetUp() override {
        if (!testutil::SocatPair::available())
            GTEST_SKIP() << "socat is not installed: no serial line pair for the printer";
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(socat.start(dir.path())) << "socat did not make the pseudo terminals";
        ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("data/dosdevices")));
        // The trailing slash is needed because comLink appends "dosdevices/com<n>" directly to
        // DataFolder.
        DataFolder = dir.filePath(QStringLiteral("data")) + QLatin1Char('/');
        // A com<n> link under dosdevices decides the device for that port number, ahead of the
        // fixed /dev mapping.
        ASSERT_TRUE(QFile::link(socat.endA(), comLink(kPort)));
        ComPort = kPort;
        ComRate = 19200;
        BarCodeOrder = true;
        BarCodePrice = true;
        // With status queries on, the printer would wait for answers the capture never sends.
        EscPosStatus = false; // the line's far end is a capture, not a printer that answers
    }

    QString comLink(int n) const {
        return DataFolder + QStringLiteral("dosdevices/com") + QString::number(n);
    }

    // Prints through the serial port and returns what arrived at the far end.
    QByteArray printOverTheLine(const std::function<void(TESCPOSPrinter&)>& print) {
        // The capture starts before the printer exists, so no byte written after OpenCheck opens
        // the port can be missed.
        testutil::SerialCapture capture;
        EXPECT_TRUE(capture.start(socat.endB()));
        // Unlike the memory fixture, this printer opens the serial port from the settings, on
        // OpenCheck (see PortErrors), not in its constructor.
        TESCPOSPrinter printer(TPrintSettings::current());
        print(printer);
        // Returns whatever reached the far end after print has finished.
        return capture.finish();
    }

    // Declared before dir and socat, so the settings are restored only after the socat pair and
    // the temporary folder are gone.
    PrintEnvironment environment;
    QTemporaryDir dir;
    testutil::SocatPair socat;
};

TEST_F(EscPosSerialTest, WholeReceiptArrivesByteForByte) {
    QByteArray expected;
    for (const Piece& piece : expectedWholeReceipt())
        expected += piece.bytes;
    // The check must be closed once CloseCheck has run, which also closes the port.
    const QByteArray got = printOverTheLine([](TESCPOSPrinter& p) {
        printWholeReceipt(p);
        EXPECT_FALSE(p.CheckOpened());
    });
    EXPECT_EQ(hex(got), hex(expected)) << orvanta::fromCp866(got).toStdString();
}

TEST_F(EscPosSerialTest, IndependentDecoderReadsTheCommands) {
    QString why;
    // Skips with the reason reported by the installation check when the decoder cannot run.
    if (!testutil::nposDecoderInstalled(&why))
        GTEST_SKIP() << why.toStdString();
    const QByteArray got = printOverTheLine([](TESCPOSPrinter& p) { printWholeReceipt(p); });
    // An empty result means the decoder failed, with the reason in why, so it is asserted before
    // the lists are compared.
    const QStringList decoded = testutil::nposDecode(got, dir.path(), &why);
    ASSERT_FALSE(decoded.isEmpty()) << why.toStdString();

    QStringList expected;
    for (const Piece& piece : expectedWholeReceipt())
        expected += piece.decoded;
    EXPECT_EQ(decoded, expected) << decoded.join('\n').toStdString();
}

TEST_F(EscPosSerialTest, CancelAfterOpenFeedsCutsAndClosesThePort) {
    // With the order barcode off, the header ends at the divider and the column titles.
    BarCodeOrder = false;
    const QByteArray got = printOverTheLine([](TESCPOSPrinter& p) {
        // With the fifth organisation field true, the organisation named "x" prints none of its
        // lines and no divider of its own.
        p.OpenCheck(ctSale, "", "", "5", TKioskInfo{}, TOrganizationInfo{"x", "", "", "", true}, 0);
        p.CancelCheck();
        EXPECT_FALSE(p.CheckOpened());
        // Closed: the next write finds no port.
        EXPECT_THROW(p.PaperFeed(1), orvanta::Exception);
    });
    // A ctSale check, unlike the text-only one, adds the column titles after the divider;
    // CancelCheck then adds only CR LF and the cut.
    const QByteArray expected = kStart + kLogo + kBoldPlain + line("Заказ № 5") + kPlain +
                                line("сб, 30 дек. 1899, 00:00") + line(QString(48, '-')) +
                                line(columns("Наименование", "Кол-во", "Итого")) + kCrLf + kCut;
    EXPECT_EQ(hex(got), hex(expected));
}

// Turns a thrown orvanta::Exception into its message, so a case can compare errors as strings and
// also check that nothing was raised.
QString errorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const orvanta::Exception& e) {
        return e.message();
    }
    return QStringLiteral("(nothing raised)");
}

// Each case builds a fresh printer; the error comes from OpenCheck. A missing device, whether a
// dangling link or port 97 with no mapping, gives the "cannot open" message. A target that opens
// but cannot be set up, a regular file or an unsupported speed, gives the "cannot configure"
// message.
TEST_F(EscPosSerialTest, PortErrors) {
    const QString regularFile = dir.filePath(QStringLiteral("not-a-port"));
    testutil::writeFile(regularFile, "x");
    // A dangling link: it still decides the device for port 8, and opening that path fails.
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("missing")), comLink(8)));
    ASSERT_TRUE(QFile::link(regularFile, comLink(9)));
    const struct {
        const char* name;
        int port, rate;
        QString message;
    } cases[] = {
        {"a link to nothing", 8, 19200, "ESCPOS.PortOpen: невозможно открыть COM порт"},
        {"no device for the number", 97, 19200, "ESCPOS.PortOpen: невозможно открыть COM порт"},
        {"a file that is not a serial device", 9, 19200,
         "ESCPOS.PortOpen: невозможно настроить COM порт"},
        {"a speed the line does not have", kPort, 12345,
         "ESCPOS.PortOpen: невозможно настроить COM порт"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ComPort = c.port;
        ComRate = c.rate;
        TESCPOSPrinter printer(TPrintSettings::current());
        EXPECT_EQ(errorOf([&] { printer.OpenCheck(ctSale, "", "", "1", {}, {}, 0); }), c.message);
    }
}

// Ports 1–32 map to ttyS0–31, 33–64 to ttyUSB0–31 and 65–96 to ttyACM0–31; port 7, for example,
// gives 7 − 1 = ttyS6. 0 and 97 map to nothing. A dosdevices link wins over this mapping, even a
// dangling one, and it is the only way to reach a number outside 1–96, such as 150.
TEST_F(EscPosSerialTest, PortNumbersAndTheirDevices) {
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("missing")), comLink(3)));
    ASSERT_TRUE(QFile::link(socat.endB(), comLink(150)));
    const struct {
        int number;
        QString device;
    } cases[] = {
        {1, "/dev/ttyS0"},
        {32, "/dev/ttyS31"},
        {33, "/dev/ttyUSB0"},
        {64, "/dev/ttyUSB31"},
        {65, "/dev/ttyACM0"},
        {96, "/dev/ttyACM31"},
        {0, ""},
        {97, ""},
        {kPort, comLink(kPort)},
        {3, comLink(3)}, // the link decides, even one that leads nowhere
        {150, comLink(150)},
    };
    // The number is streamed along so a failing case names its port.
    for (const auto& c : cases)
        EXPECT_EQ(orvanta::serialPortDevice(c.number, DataFolder), c.device) << c.number;
    // Without a data folder only the fixed mapping is left.
    EXPECT_EQ(orvanta::serialPortDevice(kPort, QString()), QStringLiteral("/dev/ttyS6"));
    EXPECT_EQ(orvanta::serialPortDevice(150, QString()), QString());

    // The list offers the ports that lead to a device, the links among them.
    QMap<int, QString> listed;
    // Only ports whose device exists are listed, so the dangling link for 3 is left out, while
    // linked numbers such as 150 appear with the link as their device.
    for (const orvanta::SerialPortInfo& port : orvanta::availableSerialPorts(DataFolder))
        listed[port.number] = port.device;
    EXPECT_EQ(listed.value(kPort), comLink(kPort));
    EXPECT_EQ(listed.value(150), comLink(150));
    EXPECT_FALSE(listed.contains(3));
    for (auto it = listed.cbegin(); it != listed.cend(); ++it)
        EXPECT_TRUE(QFileInfo::exists(it.value())) << it.value().toStdString();
}

// Without OpenCheck no port is open, so every write raises "порт не открыт".
TEST_F(EscPosSerialTest, WritingToAClosedPortRaises) {
    TESCPOSPrinter printer(TPrintSettings::current());
    const QString closed = QStringLiteral("ESCPOS.PrintOut: порт не открыт");
    EXPECT_EQ(errorOf([&] { printer.CancelCheck(); }), closed);
    EXPECT_EQ(errorOf([&] { printer.PrintDiv(); }), closed);
    // Codes that decode to nothing send nothing, so they need no port.
    Code3 = QString();
    printer.SetSettings(TPrintSettings::current());
    EXPECT_EQ(errorOf([&] { printer.PrintLogo(); }), QStringLiteral("(nothing raised)"));
}

TEST_F(EscPosSerialTest, ALineThatWentAwayIsAnErrorNotAPrintedReceipt) {
    TESCPOSPrinter printer(TPrintSettings::current());
    printer.OpenCheck(ctSale, "", "", "1", {}, {}, 0);
    // Stopping socat removes the far end, so the next write to the port fails.
    socat.stop();
    EXPECT_EQ(errorOf([&] { printer.Sale("Чай", 1, 1, 50, 0, 0, 0, 0); }),
              QStringLiteral("ESCPOS.PrintOut: ошибка записи в COM порт"));
    // Cancelling fails the same way, yet leaves the port closed for the next receipt.
    EXPECT_EQ(errorOf([&] { printer.CancelCheck(); }),
              QStringLiteral("ESCPOS.PrintOut: ошибка записи в COM порт"));
    // The failed CancelCheck still closed the port, so this write reports "not open" rather than
    // another write error.
    EXPECT_EQ(errorOf([&] { printer.PaperFeed(1); }),
              QStringLiteral("ESCPOS.PrintOut: порт не открыт"));
}

} // namespace

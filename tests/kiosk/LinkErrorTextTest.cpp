// The operator's words for the link's errors: Russian, with the system's words kept.
#include "kiosk/LinkErrorText.h"

#include "TestUtil.h"

#include <gtest/gtest.h>

namespace {

TEST(LinkErrorText, SaysItInRussianAndKeepsTheSystemsWords) {
    // error is the text the link reports; shown is what the operator is expected to read.
    const struct {
        const char* error;
        const char* shown;
    } cases[] = {
        {"Connection refused: 127.0.0.1:7000",
         "соединение отклонено (Connection refused), 127.0.0.1:7000"},
        {"Connection timed out: kiosk-3.lan:5000",
         "киоск не отвечает (Connection timed out), kiosk-3.lan:5000"},
        {"No route to host: ::1:5000", "нет маршрута до киоска (No route to host), ::1:5000"},
        {"Something new: 10.0.0.1:5000", "ошибка соединения (Something new), 10.0.0.1:5000"},
        {"Host not found: kiosk-3 (Name or service not known)",
         "адрес киоска не найден (Host not found: Name or service not known), kiosk-3"},
        {"Disconnected by zero length data",
         "киоск закрыл соединение (Disconnected by zero length data)"},
        {"Read error: Connection reset by peer",
         "соединение сброшено (Read error: Connection reset by peer)"},
        {"Read error: Connection timed out",
         "киоск не отвечает (Read error: Connection timed out)"},
        {"Write error: Broken pipe", "соединение разорвано (Write error: Broken pipe)"},
        {"Write error: Odd failure", "ошибка записи (Write error: Odd failure)"},
        {"Connection reset by peer", "соединение сброшено (Connection reset by peer)"},
        {"Line too long", "слишком длинная строка от киоска (Line too long)"},
        {"Invalid escape at position 7", "ошибка в данных киоска (Invalid escape at position 7)"},
        {"std::bad_alloc", "не хватает памяти (std::bad_alloc)"},
        {"boom in the attempt", "ошибка связи (boom in the attempt)"},
        // Already the operator's words (the journal's record of a refused version).
        {"версия киоска не поддерживается: 13.9.0.0", "версия киоска не поддерживается: 13.9.0.0"},
        {"", ""},
    };
    // Streaming the raw error names the failing case in the test output.
    for (const auto& c : cases)
        EXPECT_EQ(LinkErrorText(QString::fromUtf8(c.error)), QString::fromUtf8(c.shown)) << c.error;
}

} // namespace

/*
 * Tests the order-sum caption's rounding to kopecks and how KioskOrder::NameOf takes the order's
 * name from an order XML document.
 */
#include "console/KioskOrder.h"

#include <gtest/gtest.h>

namespace {

// Take 12.996 as an example: it is 1299.6 kopecks, which rounds to 1300, so the roubles become 13
// with 00 kopecks. For -2.5 the minus sign is expected on both parts.
TEST(KioskOrder, SumTextRoundsKopecksHalvesToEven) {
    struct Case {
        double sum;
        const char* text;
    } cases[] = {
        {250, "Сумма заказа: 250 руб. 00 коп."},
        {99.99, "Сумма заказа: 99 руб. 99 коп."},
        {1234.5, "Сумма заказа: 1234 руб. 50 коп."},
        {-1, "Сумма заказа: -1 руб. 00 коп."},
        {0, "Сумма заказа: 0 руб. 00 коп."},
        // 0.125 and 2.625 are exact in binary: the half goes to the even neighbour.
        {0.125, "Сумма заказа: 0 руб. 12 коп."},
        {0.375, "Сумма заказа: 0 руб. 38 коп."},
        {2.625, "Сумма заказа: 2 руб. 62 коп."},
        {0.05, "Сумма заказа: 0 руб. 05 коп."},
        // A fraction that rounds to a whole rouble carries into the roubles.
        {12.996, "Сумма заказа: 13 руб. 00 коп."},
        {-2.5, "Сумма заказа: -2 руб. -50 коп."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OrderSumText(c.sum), QString::fromUtf8(c.text)) << c.sum;
}

// Only a name directly under the root order element counts, with its blanks trimmed. A kiosk's
// nested name is skipped, and a truncated or empty document or another root element gives an empty
// name.
TEST(KioskOrder, NameOfTheDocument) {
    const struct {
        const char* document;
        const char* name;
    } cases[] = {
        {"<order><name>125</name></order>", "125"},
        {"<order><kiosk><name>Киоск</name></kiosk><name> A-7 </name></order>", "A-7"},
        {"<order><kiosk><name>Киоск</name></kiosk></order>", ""},
        {"<order><name>1", ""},
        {"", ""},
        {"<other><name>9</name></other>", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KioskOrder::NameOf(QString::fromUtf8(c.document)), QString::fromUtf8(c.name))
            << c.document;
}

} // namespace

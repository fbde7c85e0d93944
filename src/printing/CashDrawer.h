#pragma once

#include "printing/PrintSettings.h"

#include <QByteArray>
#include <QString>

// The cash drawer hangs on the ESC/POS receipt printer and opens with a pulse the printer
// puts on a pin of its drawer connector.

// The pulse command ESC p m t1 t2: m is 0 for pin 2 (pin 0) and 1 for pin 5 (pin 1, any
// other value is taken as 0); t1 the pulse in the printer's 2 ms steps, pulseMs first
// brought into kDrawerPulseMinMs..kDrawerPulseMaxMs and an odd one rounded up, so that the
// solenoid gets at least the time asked for; t2, the pause after it, 2 × t1 and at most 255.
QByteArray CashDrawerPulse(int pin, int pulseMs);

// An opening of the drawer that has left the operator's hands.
struct DrawerStart {
    int job = 0;     // its job on ReceiptSpooler::instance(); 0 when nothing was sent
    QString printer; // the printer's name for the operator
    // Why no drawer can open with these settings (the page printer has none); empty
    // when the pulse was sent or previewed.
    QString refusal;
    // With the ESC/POS screen connection nothing is sent: the pulse comes back for the
    // caller to show in its preview ("[денежный ящик]"), as a receipt does.
    QByteArray preview;
};

// Opens the drawer on the ESC/POS printer of Settings, through whatever connection they
// choose. The pulse goes to the spooler ahead of the receipts that wait, right after the
// one printing now; the call itself never waits for the printer, and the outcome arrives
// with ReceiptSpooler::drawerFinished, carrying reason (why it was opened, for the
// operator and the journal). Never throws.
DrawerStart OpenCashDrawer(const TPrintSettings& Settings, const QString& reason);

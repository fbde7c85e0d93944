/*
 * Implements the recording printer used in place of a device. Each overridden operation turns its
 * arguments into text and passes a TPrinterCall to record, which appends it to FCalls and then
 * throws when the call matches the call number or a per-operation occurrence set to fail.
 * OpenCheck, CloseCheck, CancelCheck and Recover also run the TInvoicePrinter versions, so the
 * base keeps its check state. Whether each records before or after that base call decides the
 * state a failing call leaves behind. lines, lines(op) and count read FCalls back.
 */
#include "RecordingPrinterSupport.h"

#include "platform/Error.h"

#include <QLocale>

namespace testutil {

namespace {

// Booleans become 1 and 0, as in PaperCut(1).
QString boolText(bool value) {
    return value ? QStringLiteral("1") : QStringLiteral("0");
}

TPrinterCall makeCall(const char* op, QStringList args = {}) {
    TPrinterCall call;
    call.Op = QString::fromLatin1(op);
    call.Args = std::move(args);
    return call;
}

} // namespace

QString numberText(double value) {
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

// For example, Op PaperFeed with Args {3} gives PaperFeed(3), and a call without arguments gives
// PrintLogo().
QString TPrinterCall::line() const {
    return Op + QLatin1Char('(') + Args.join(QLatin1Char(',')) + QLatin1Char(')');
}

// The base takes the settings current now; the name and width are set only after it is
// constructed.
TRecordingPrinter::TRecordingPrinter(int width)
    : TInvoicePrinter(TPrintSettings::current()) {
    FName = QStringLiteral("Recording");
    FWidth = width;
}

QStringList TRecordingPrinter::lines() const {
    QStringList result;
    for (const TPrinterCall& call : FCalls)
        result << call.line();
    return result;
}

QStringList TRecordingPrinter::lines(const QString& op) const {
    QStringList result;
    for (const TPrinterCall& call : FCalls)
        if (call.Op == op)
            result << call.line();
    return result;
}

int TRecordingPrinter::count(const QString& op) const {
    int n = 0;
    for (const TPrinterCall& call : FCalls)
        if (call.Op == op)
            ++n;
    return n;
}

void TRecordingPrinter::record(TPrinterCall call) {
    // op is copied because call is moved into FCalls on the next line. The call is stored before
    // the checks, so a failing call is recorded too. failAtCall(3) throws on the third call
    // overall, since the size already includes this one, and FFailAtCall 0 turns that check off.
    // count(op) also includes this call, so failIn(Sale, 2) throws at the second Sale.
    const QString op = call.Op;
    FCalls.push_back(std::move(call));
    bool fail = FFailAtCall > 0 && static_cast<int>(FCalls.size()) == FFailAtCall;
    for (const TFailRule& rule : FFailRules)
        if (rule.Op == op && count(op) == rule.Occurrence)
            fail = true;
    if (fail)
        throw orvanta::Exception(failureMessage(op));
}

// The style set is written as its integer value.
void TRecordingPrinter::PrintFont(const QString& FontName, int FontSize, TFontStyles FontStyle) {
    record(makeCall("PrintFont", {FontName, QString::number(FontSize),
                                  QString::number(static_cast<int>(FontStyle))}));
}

void TRecordingPrinter::PrintText(const QString& Text, int x1, int x2, bool RightJust, bool Ln) {
    record(makeCall("PrintText", {Text, QString::number(x1), QString::number(x2),
                                  boolText(RightJust), boolText(Ln)}));
}

void TRecordingPrinter::PrintHeader(const QString& Title, const QString& Header,
                                    const QString& OrderName, const TKioskInfo& Kiosk,
                                    const TOrganizationInfo& Organization, TDateTime DateTime) {
    // The date goes into Args as a number and is also kept whole in DateTime, next to the kiosk
    // and organization.
    TPrinterCall call = makeCall("PrintHeader", {Title, Header, OrderName, numberText(DateTime)});
    call.Kiosk = Kiosk;
    call.Organization = Organization;
    call.DateTime = DateTime;
    record(std::move(call));
}

void TRecordingPrinter::PrintFooter(const QString& Footer) {
    record(makeCall("PrintFooter", {Footer}));
}

void TRecordingPrinter::PrintLogo() {
    record(makeCall("PrintLogo"));
}

void TRecordingPrinter::PrintDiv() {
    record(makeCall("PrintDiv"));
}

void TRecordingPrinter::PrintBarCode(const QString& Text) {
    record(makeCall("PrintBarCode", {Text}));
}

void TRecordingPrinter::PaperFeed(int Units) {
    record(makeCall("PaperFeed", {QString::number(Units)}));
}

void TRecordingPrinter::PaperCut(bool Full) {
    record(makeCall("PaperCut", {boolText(Full)}));
}

void TRecordingPrinter::UpdateStatus() {
    record(makeCall("UpdateStatus"));
}

bool TRecordingPrinter::Recover(int Data1, int Data2, double Data3, const QString& Data4) {
    record(makeCall("Recover",
                    {QString::number(Data1), QString::number(Data2), numberText(Data3), Data4}));
    // Delegated only after recording, so a Recover told to fail never reaches the base.
    return TInvoicePrinter::Recover(Data1, Data2, Data3, Data4);
}

void TRecordingPrinter::OpenCheck(TInvoiceCheckType CheckType, const QString& Title,
                                  const QString& Header, const QString& OrderName,
                                  const TKioskInfo& Kiosk, const TOrganizationInfo& Organization,
                                  TDateTime DateTime) {
    TPrinterCall call = makeCall("OpenCheck", {QString::number(static_cast<int>(CheckType)), Title,
                                               Header, OrderName, numberText(DateTime)});
    call.Kiosk = Kiosk;
    call.Organization = Organization;
    call.DateTime = DateTime;
    // A driver that fails while opening has no check open.
    record(std::move(call));
    TInvoicePrinter::OpenCheck(CheckType, Title, Header, OrderName, Kiosk, Organization, DateTime);
}

// Sale, Buy, Charge and Discount only record; the base versions are not called.
void TRecordingPrinter::Sale(const QString& Text, int Department, double Quantity, double Price,
                             double Tax1, double Tax2, double Tax3, double Tax4) {
    record(makeCall("Sale",
                    {Text, QString::number(Department), numberText(Quantity), numberText(Price),
                     numberText(Tax1), numberText(Tax2), numberText(Tax3), numberText(Tax4)}));
}

void TRecordingPrinter::Buy(const QString& Text, int Department, double Quantity, double Price,
                            double Tax1, double Tax2, double Tax3, double Tax4) {
    record(
        makeCall("Buy", {Text, QString::number(Department), numberText(Quantity), numberText(Price),
                         numberText(Tax1), numberText(Tax2), numberText(Tax3), numberText(Tax4)}));
}

void TRecordingPrinter::Charge(const QString& Text, double Charge) {
    record(makeCall("Charge", {Text, numberText(Charge)}));
}

void TRecordingPrinter::Discount(const QString& Text, double Discount) {
    record(makeCall("Discount", {Text, numberText(Discount)}));
}

void TRecordingPrinter::CloseCheck(const QString& Text, const QString& Footer, double TotalPrice,
                                   double Summ, double Discount, double Change,
                                   const QString& Address) {
    record(makeCall("CloseCheck", {Text, Footer, numberText(TotalPrice), numberText(Summ),
                                   numberText(Discount), numberText(Change), Address}));
    // Recorded before the base close, so a CloseCheck told to fail leaves the base check open and
    // CheckOpened() reports it.
    TInvoicePrinter::CloseCheck(Text, Footer, TotalPrice, Summ, Discount, Change, Address);
}

void TRecordingPrinter::CancelCheck() {
    // The check counts as abandoned even when the device fails to say so.
    TInvoicePrinter::CancelCheck();
    record(makeCall("CancelCheck"));
}

} // namespace testutil

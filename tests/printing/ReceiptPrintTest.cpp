// Composing a receipt for the screen connection: printing hands the stream back for the
// caller to show and opens no window of its own, so that a program without windows
// composes the same receipt the console shows.
#include "PrintSettingsSupport.h"
#include "TestUtil.h"

#include "printing/EscPosConnections.h"
#include "printing/EscPosPrinter.h"
#include "printing/OrderDocument.h"
#include "printing/PrintSettings.h"
#include "printing/ReceiptPrint.h"
#include "printing/XMLUtils.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QObject>
#include <QWindow>

#include <memory>

namespace {

QByteArray composedStream(const TXMLDocument& document) {
    auto output = std::make_unique<MemoryEscPosOutput>();
    const MemoryEscPosOutput* memory = output.get();
    TESCPOSPrinter printer(std::move(output), TPrintSettings::current());
    PrintOrderDocument(&printer, &document);
    return memory->data();
}

} // namespace

TEST(ReceiptPrint, TheScreenConnectionHandsTheReceiptBackAndOpensNoWindow) {
    testutil::SavedPrintSettings saved;
    PrinterType = 3;
    EscPosConnection = ecScreen;
    auto document = CreateXMLDocument();
    document->SetAsync(false);
    document->LoadXML(SampleOrderXml());
    ASSERT_EQ(document->ParseErrorCode(), 0);

    QObject owner;
    const QList<QWindow*> before = QGuiApplication::topLevelWindows();
    const ReceiptStart start = StartOrderReceipt(*document, TPrintSettings::current(), &owner);
    QCoreApplication::processEvents();

    EXPECT_EQ(QGuiApplication::topLevelWindows(), before);
    EXPECT_EQ(start.job, 0);
    EXPECT_EQ(start.title, QStringLiteral("Чек 125"));
    EXPECT_EQ(start.preview, composedStream(*document));
    EXPECT_FALSE(start.preview.isEmpty());
}

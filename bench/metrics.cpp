// What keeping /metrics current costs the operator's thread: taking the figures of the
// console core and making the document, for 100 and 1000 kiosks with long Russian names
// (one with characters to escape), an order waiting and counts filled in. Run by hand:
// ./metrics
#include "common/GlobConst.h"
#include "console/ConsoleCore.h"
#include "web/MetricsText.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

MetricsFigures figuresOf(int count) {
    MetricsFigures figures;
    for (int i = 0; i < count; ++i) {
        MetricsKiosk kiosk;
        kiosk.id = QStringLiteral("3f2a9c1e-%1").arg(i, 6, 10, QLatin1Char('0'));
        kiosk.name = i == 0 ? QStringLiteral("Киоск \"у входа\" \\ зал\nвторой")
                            : QStringLiteral("Киоск самообслуживания %1, зал у окна").arg(i + 1);
        kiosk.state = i % 10 == 0 ? tsError : tsWorkingIdle;
        kiosk.enabled = i % 50 != 0;
        figures.kiosks.push_back(kiosk);
        if (i % 3 == 0)
            figures.counts.linkLosses.insert(kiosk.id, quint64(i));
    }
    figures.ordersWaiting = 3;
    figures.oldestWaitSeconds = 42.5;
    figures.counts.orders.fill(1234);
    figures.counts.waitBuckets.fill(100);
    figures.counts.waitSum = 12345.678;
    figures.counts.waitCount = 800;
    return figures;
}

// The document from figures already taken: the text alone.
void BM_MetricsText(benchmark::State& state) {
    const MetricsFigures figures = figuresOf(int(state.range(0)));
    qsizetype bytes = 0;
    for (auto _ : state) {
        const QByteArray text = MetricsText(figures);
        bytes = text.size();
        benchmark::DoNotOptimize(text.constData());
    }
    state.counters["bytes"] = double(bytes);
}
BENCHMARK(BM_MetricsText)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

// One publication's work on the main thread: the figures taken from a console core of
// that many kiosks (not connected: their threads are not started), then the text.
void BM_MetricsOfCore(benchmark::State& state) {
    // No journal: nothing of the disk in the figure; the settings from an empty file.
    QTemporaryDir dir;
    DataFolder.clear();
    IniFileName = dir.filePath(QStringLiteral("bench.ini"));
    ConsoleCore core;
    for (int i = 0; i < state.range(0); ++i) {
        auto device = TDeviceItem::Create(QStringLiteral("127.0.0.1"), 5000 + i);
        device->Name = QStringLiteral("Киоск самообслуживания %1, зал у окна").arg(i + 1);
        core.AddKiosk(device);
    }
    for (auto _ : state) {
        const QByteArray text = MetricsText(MetricsFiguresOf(core));
        benchmark::DoNotOptimize(text.constData());
    }
}
BENCHMARK(BM_MetricsOfCore)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

/*
 * While active, checks once a second whether anything the /metrics document shows has changed, and
 * only then rebuilds and publishes it. List changes arrive as a flag set by the model's signals;
 * the other figures are compared with those the last publication recorded.
 */
#include "web/MetricsPublisher.h"

#include "console/ConsoleCore.h"
#include "console/DeviceListModel.h"
#include "console/JournalRecorder.h"
#include "web/MetricsText.h"
#include "web/WebService.h"

#include <QTimer>

namespace {
const std::string kMetricsPath = "/metrics";
}

MetricsPublisher::MetricsPublisher(ConsoleCore* core, WebService* service, QObject* parent)
    : QObject(parent)
    , m_core(core)
    , m_service(service)
    , m_check(new QTimer(this)) {
    m_check->setInterval(kCheckIntervalMs);
    connect(m_check, &QTimer::timeout, this, &MetricsPublisher::check);
    // Any change of the list: a state, a name, a kiosk added or removed.
    const DeviceListModel* model = core->Model();
    // The signal only marks the list as changed; the document waits for the next check.
    const auto listChanged = [this] { m_listChanged = true; };
    connect(model, &QAbstractItemModel::dataChanged, this, listChanged);
    connect(model, &QAbstractItemModel::rowsInserted, this, listChanged);
    connect(model, &QAbstractItemModel::rowsRemoved, this, listChanged);
    connect(model, &QAbstractItemModel::rowsMoved, this, listChanged);
    connect(model, &QAbstractItemModel::modelReset, this, listChanged);
}

void MetricsPublisher::SetActive(bool active) {
    if (active)
        m_check->start();
    else
        m_check->stop();
}

void MetricsPublisher::PublishNow() {
    const MetricsFigures figures = MetricsFiguresOf(*m_core);
    m_listChanged = false;
    // These are what check compares with. The initial values (list marked changed, -1 for wait and
    // pending) make the first check publish.
    m_generation = figures.counts.generation;
    m_oldestWait = qint64(figures.oldestWaitSeconds);
    m_pending = figures.journalPending;
    m_service->PublishDocument(kMetricsPath, kMetricsContentType, MetricsText(figures));
}

void MetricsPublisher::check() {
    // The first open order is taken as the longest waiting, as in MetricsFiguresOf, and compared
    // in whole seconds, so a waiting order republishes about once a second.
    const QList<ConsoleCore::OrderId> open = m_core->OpenOrders();
    qint64 oldestWait = 0;
    if (!open.isEmpty())
        if (const KioskOrder* oldest = m_core->Order(open.constFirst()))
            oldestWait = oldest->waiting.elapsed() / 1000;
    if (m_listChanged || m_core->Metrics().Counts().generation != m_generation ||
        oldestWait != m_oldestWait || m_core->Journal()->pending() != m_pending)
        PublishNow();
}

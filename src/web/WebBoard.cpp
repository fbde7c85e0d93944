#include "web/WebBoard.h"

#include "console/ConsoleCore.h"
#include "console/DeviceListModel.h"
#include "console/JournalRecorder.h"
#include "console/ListTurnChanges.h"
#include "web/BoardPage.h"
#include "web/KiosksJson.h"
#include "web/MetricsPublisher.h"
#include "web/WebService.h"

#include <QDateTime>
#include <QPalette>
#include <QTimer>

#include <algorithm>

WebBoard::WebBoard(ConsoleCore* core, QObject* parent)
    : QObject(parent)
    , m_core(core)
    , m_service(new WebService(this))
    , m_publish(new QTimer(this))
    , m_metrics(new MetricsPublisher(core, m_service, this))
    , m_changes(new ListTurnChanges(core->Model(), this)) {
    m_publish->setSingleShot(true);
    m_publish->setInterval(kPublishDelayMs);
    connect(m_publish, &QTimer::timeout, this, &WebBoard::PublishNow);
    // The page never changes while the program runs; what it shows comes from the API.
    m_service->PublishDocument("/board", "text/html; charset=utf-8", BoardPage());
    // One event per kiosk however often it changed in the turn.
    connect(m_changes, &ListTurnChanges::ready, this, &WebBoard::flushEvents);
    const DeviceListModel* model = core->Model();
    connect(model, &QAbstractItemModel::dataChanged, this, &WebBoard::changed);
    connect(model, &QAbstractItemModel::rowsInserted, this, &WebBoard::changed);
    connect(model, &QAbstractItemModel::rowsRemoved, this, &WebBoard::changed);
    connect(model, &QAbstractItemModel::rowsMoved, this, &WebBoard::changed);
    connect(model, &QAbstractItemModel::modelReset, this, &WebBoard::changed);
    connect(model, &QAbstractItemModel::dataChanged, this, &WebBoard::rowsChanged);
    connect(model, &QAbstractItemModel::rowsInserted, this, &WebBoard::listChanged);
    connect(model, &QAbstractItemModel::rowsRemoved, this, &WebBoard::listChanged);
    connect(model, &QAbstractItemModel::rowsMoved, this, &WebBoard::listChanged);
    connect(model, &QAbstractItemModel::modelReset, this, &WebBoard::listChanged);
    connect(model, &QAbstractItemModel::layoutChanged, this, &WebBoard::listChanged);
}

WebBoard::~WebBoard() = default;

bool WebBoard::Apply(const TWebSettings& settings) {
    // Served where and to whom it was: only what is sent changes (the sums), and the
    // screens keep their connections rather than all coming back at once.
    const bool sameServer = m_service->Serving() && settings.Enabled &&
                            settings.Listen == m_settings.Listen &&
                            settings.Port == m_settings.Port && settings.Token == m_settings.Token;
    m_settings = settings;
    m_error.clear();
    // Sums shown or not, and rows changed while nothing was served: made anew.
    m_rowJson.clear();
    if (!settings.Enabled) {
        m_metrics->SetActive(false);
        m_service->Stop();
        m_changes->Clear();
        emit stateChanged();
        return true;
    }
    // The document first, so that the first request after the start already has it. It
    // is a snapshot event too: a client that comes back finds the list as the new
    // settings show it (sums or not), whatever it had before.
    publishDocument(true);
    m_metrics->PublishNow();
    if (sameServer) {
        emit stateChanged();
        return true;
    }
    const bool started = m_service->Start(settings.Listen, settings.Port, settings.Token);
    m_metrics->SetActive(started);
    if (!started)
        m_error = m_service->ErrorText();
    emit stateChanged();
    return started;
}

bool WebBoard::Serving() const {
    return m_service->Serving();
}

int WebBoard::Port() const {
    return m_service->Port();
}

void WebBoard::changed() {
    // Nobody to tell while the service is off; Apply publishes before it starts.
    if (m_settings.Enabled && !m_publish->isActive())
        m_publish->start();
}

void WebBoard::rowsChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight) {
    // Whatever is served, a kept object of a changed row is stale.
    for (int row = std::max(topLeft.row(), 0);
         row <= bottomRight.row() && row < int(m_rowJson.size()); ++row)
        m_rowJson[std::size_t(row)].clear();
}

void WebBoard::listChanged() {
    // Rows came, went or moved: no kept object is known to stand where it stood.
    m_rowJson.clear();
}

void WebBoard::flushEvents() {
    const ListTurnChanges::Changes changes = m_changes->Take();
    if (!m_settings.Enabled || !m_service->Serving())
        return;
    if (changes.whole)
        return publishDocument(true);
    const int rows = m_core->Model()->rowCount();
    const QPalette palette = WebPalette();
    std::vector<QByteArray> kiosks;
    kiosks.reserve(changes.rows.size());
    for (const int row : changes.rows) {
        if (row < rows)
            kiosks.push_back(rowJson(row, palette));
    }
    m_service->PublishKioskEvents(kiosks);
    // A storm beyond what the stream keeps: a new document lets the oldest events go.
    if (m_service->SnapshotWanted())
        PublishNow();
}

void WebBoard::PublishNow() {
    publishDocument(false);
}

const QByteArray& WebBoard::rowJson(int row, const QPalette& palette) {
    const DeviceListModel& model = *m_core->Model();
    if (m_rowJson.size() != std::size_t(model.rowCount()))
        m_rowJson.assign(std::size_t(model.rowCount()), QByteArray());
    QByteArray& kept = m_rowJson[std::size_t(row)];
    if (kept.isEmpty())
        kept =
            KioskJsonBytes(ViewOf(model, row, palette, CoreOrders(*m_core)), m_settings.ShowSums);
    return kept;
}

void WebBoard::publishDocument(bool snapshot) {
    m_publish->stop();
    const int rows = m_core->Model()->rowCount();
    const QPalette palette = WebPalette();
    std::vector<QByteArray> kiosks;
    kiosks.reserve(std::size_t(rows));
    for (int row = 0; row < rows; ++row)
        kiosks.push_back(rowJson(row, palette));
    const QByteArray document =
        KiosksJson(m_core->Journal()->console(), QDateTime::currentDateTime(), kiosks);
    if (snapshot) {
        // The snapshot has every change gathered so far.
        m_changes->Clear();
        m_service->PublishSnapshot(document);
    } else {
        m_service->Publish(document);
    }
}

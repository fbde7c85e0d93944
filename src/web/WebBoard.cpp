#include "web/WebBoard.h"

#include "console/ConsoleCore.h"
#include "console/DeviceListModel.h"
#include "console/JournalRecorder.h"
#include "web/BoardPage.h"
#include "web/KiosksJson.h"
#include "web/WebService.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QPalette>
#include <QTimer>

#include <algorithm>

WebBoard::WebBoard(ConsoleCore* core, QObject* parent)
    : QObject(parent)
    , m_core(core)
    , m_service(new WebService(this))
    , m_publish(new QTimer(this))
    , m_flush(new QTimer(this)) {
    m_publish->setSingleShot(true);
    m_publish->setInterval(kPublishDelayMs);
    connect(m_publish, &QTimer::timeout, this, &WebBoard::PublishNow);
    // The page never changes while the program runs; what it shows comes from the API.
    m_service->PublishDocument("/board", "text/html; charset=utf-8", BoardPage());
    // Fires once the turn's posted changes are all handled: one event per kiosk however
    // often it changed in the turn.
    m_flush->setSingleShot(true);
    m_flush->setInterval(0);
    connect(m_flush, &QTimer::timeout, this, &WebBoard::flushEvents);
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
}

WebBoard::~WebBoard() = default;

bool WebBoard::Apply(const TWebSettings& settings) {
    m_settings = settings;
    m_error.clear();
    if (!settings.Enabled) {
        m_service->Stop();
        clearEvents();
        emit stateChanged();
        return true;
    }
    // The document first, so that the first request after the start already has it. It
    // is a snapshot event too: a client that comes back finds the list as the new
    // settings show it (sums or not), whatever it had before.
    publishDocument(true);
    const bool started = m_service->Start(settings.Listen, settings.Port, settings.Token);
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
    if (!m_settings.Enabled || m_snapshotDue)
        return;
    const int rows = m_core->Model()->rowCount();
    if (int(m_dirty.size()) < rows)
        m_dirty.resize(std::size_t(rows), 0);
    for (int row = std::max(topLeft.row(), 0); row <= bottomRight.row() && row < rows; ++row) {
        if (!m_dirty[std::size_t(row)]) {
            m_dirty[std::size_t(row)] = 1;
            m_dirtyRows.push_back(row);
        }
    }
    if (!m_flush->isActive())
        m_flush->start();
}

void WebBoard::listChanged() {
    if (!m_settings.Enabled)
        return;
    // Rows changed before now may stand elsewhere: the snapshot has them all.
    clearEvents();
    m_snapshotDue = true;
    if (!m_flush->isActive())
        m_flush->start();
}

void WebBoard::clearEvents() {
    m_dirtyRows.clear();
    m_dirty.clear();
    m_snapshotDue = false;
}

void WebBoard::flushEvents() {
    if (!m_settings.Enabled || !m_service->Serving()) {
        clearEvents();
        return;
    }
    if (m_snapshotDue)
        return publishDocument(true);
    const DeviceListModel& model = *m_core->Model();
    // As KiosksJson resolves the system colours, so that an event's object is the one
    // the document holds.
    const QPalette palette = qobject_cast<QGuiApplication*>(QCoreApplication::instance())
                                 ? QGuiApplication::palette()
                                 : QPalette();
    const WebOrderOf orders = CoreOrders(*m_core);
    std::vector<QByteArray> kiosks;
    kiosks.reserve(m_dirtyRows.size());
    for (const int row : m_dirtyRows) {
        if (row < model.rowCount())
            kiosks.push_back(
                QJsonDocument(KioskJson(ViewOf(model, row, palette, orders), m_settings.ShowSums))
                    .toJson(QJsonDocument::Compact));
    }
    clearEvents();
    m_service->PublishKioskEvents(kiosks);
    // A storm beyond what the stream keeps: a new document lets the oldest events go.
    if (m_service->SnapshotWanted())
        PublishNow();
}

void WebBoard::PublishNow() {
    publishDocument(false);
}

void WebBoard::publishDocument(bool snapshot) {
    m_publish->stop();
    const QByteArray document =
        KiosksJson(*m_core->Model(), m_core->Journal()->console(), QDateTime::currentDateTime(),
                   m_settings.ShowSums, CoreOrders(*m_core));
    if (snapshot) {
        clearEvents();
        m_service->PublishSnapshot(document);
    } else {
        m_service->Publish(document);
    }
}

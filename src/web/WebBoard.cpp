#include "web/WebBoard.h"

#include "console/ConsoleCore.h"
#include "console/DeviceListModel.h"
#include "console/JournalRecorder.h"
#include "web/BoardPage.h"
#include "web/KiosksJson.h"
#include "web/WebService.h"

#include <QDateTime>
#include <QTimer>

WebBoard::WebBoard(ConsoleCore* core, QObject* parent)
    : QObject(parent)
    , m_core(core)
    , m_service(new WebService(this))
    , m_publish(new QTimer(this)) {
    m_publish->setSingleShot(true);
    m_publish->setInterval(kPublishDelayMs);
    connect(m_publish, &QTimer::timeout, this, &WebBoard::PublishNow);
    // The page never changes while the program runs; what it shows comes from the API.
    m_service->PublishDocument("/board", "text/html; charset=utf-8", BoardPage());
    const DeviceListModel* model = core->Model();
    connect(model, &QAbstractItemModel::dataChanged, this, &WebBoard::changed);
    connect(model, &QAbstractItemModel::rowsInserted, this, &WebBoard::changed);
    connect(model, &QAbstractItemModel::rowsRemoved, this, &WebBoard::changed);
    connect(model, &QAbstractItemModel::rowsMoved, this, &WebBoard::changed);
    connect(model, &QAbstractItemModel::modelReset, this, &WebBoard::changed);
}

WebBoard::~WebBoard() = default;

bool WebBoard::Apply(const TWebSettings& settings) {
    m_settings = settings;
    m_error.clear();
    if (!settings.Enabled) {
        m_service->Stop();
        emit stateChanged();
        return true;
    }
    // The document first, so that the first request after the start already has it.
    PublishNow();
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

void WebBoard::PublishNow() {
    m_publish->stop();
    m_service->Publish(KiosksJson(*m_core->Model(), m_core->Journal()->console(),
                                  QDateTime::currentDateTime(), m_settings.ShowSums,
                                  CoreOrders(*m_core)));
}

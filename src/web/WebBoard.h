#pragma once

#include "console/WebSettings.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <vector>

class ConsoleCore;
class ListTurnChanges;
class MetricsPublisher;
class QModelIndex;
class QPalette;
class QTimer;
class WebService;

// The console core on the web: serves its kiosk list and the board page (/board) with the
// section Web settings, and republishes the /api/kiosks document whenever the list model
// says something changed.
// Changes that come together (a storm of state changes, the waiting orders' second tick)
// make one document a moment later, so the main thread's cost does not grow with them.
//
// The event stream /api/events follows every change at once: at the end of the event
// loop's turn each kiosk that changed in it is one "kiosk" event, its object made once
// here and shared by every client; a kiosk that came, went or moved makes a "snapshot"
// of the whole list instead.
//
// Main thread only.
class WebBoard : public QObject {
    Q_OBJECT
public:
    // How soon after a change the document is made again: well within the second a page
    // has to follow a change.
    static constexpr int kPublishDelayMs = 100;

    explicit WebBoard(ConsoleCore* core, QObject* parent = nullptr);
    ~WebBoard() override;

    // Serves as the settings say, at once: a changed port or token restarts the service,
    // disabled stops it. False when enabled and it cannot serve (ErrorText says why).
    bool Apply(const TWebSettings& settings);
    const TWebSettings& Settings() const { return m_settings; }
    bool Serving() const;
    // Why it does not serve although enabled, in the operator's words; empty otherwise.
    QString ErrorText() const { return m_error; }
    // The port it serves on; 0 while it does not.
    int Port() const;

    // Makes and publishes the document now (a change waiting for its moment included).
    void PublishNow();

signals:
    // Serving started, stopped or failed.
    void stateChanged();

private:
    void changed();
    void rowsChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight);
    void listChanged();
    void flushEvents();
    // The document now; as a snapshot event too when the list itself changed.
    void publishDocument(bool snapshot);
    // The row's kiosk object, made now unless kept.
    const QByteArray& rowJson(int row, const QPalette& palette);

    ConsoleCore* m_core;
    WebService* m_service;
    QTimer* m_publish;
    MetricsPublisher* m_metrics; // the /metrics document
    ListTurnChanges* m_changes;  // for the event stream
    // Each row's kiosk object as last made, empty where the row changed since: the
    // document is put together from them, so a change costs its own kiosk, not the
    // whole list (1000 kiosks took 15 ms a document).
    std::vector<QByteArray> m_rowJson;
    TWebSettings m_settings;
    QString m_error;
};

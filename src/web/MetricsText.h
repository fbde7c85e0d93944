#pragma once

#include "console/ConsoleMetrics.h"
#include "kiosk/ClientThread.h"

#include <QByteArray>
#include <QString>

#include <vector>

class ConsoleCore;

// The /metrics document: the console's figures in the Prometheus text format 0.0.4, for a
// Prometheus server to scrape. What it shows is chosen here: kiosks by id, name and state,
// counts and waits; never an order's contents or sum.

// The content type Prometheus expects of the text format; names are the operator's own
// UTF-8 text, so the character set is said.
inline constexpr char kMetricsContentType[] = "text/plain; version=0.0.4; charset=utf-8";

struct MetricsKiosk {
    QString id; // the record's stable id
    QString name;
    TThreadState state = tsSuspended;
    bool enabled = false;
};

// Everything the document shows, taken at one moment.
struct MetricsFigures {
    std::vector<MetricsKiosk> kiosks; // in the list's order
    int ordersWaiting = 0;
    double oldestWaitSeconds = 0; // 0 when none waits
    qint64 journalPending = 0;
    ConsoleCounts counts;
};

// The figures of the console core now.
MetricsFigures MetricsFiguresOf(const ConsoleCore& core);

// The document: HELP and TYPE for every family, every kiosk state listed (0 included) so
// that no series vanishes while its count is 0.
QByteArray MetricsText(const MetricsFigures& figures);

// A label's value as the format writes it between its quotes: backslash, double quote and
// line feed escaped, the rest UTF-8 as it is.
QByteArray MetricsLabelValue(const QString& value);

#pragma once

#include <QString>

// The operator's words for why a kiosk's link failed or was lost. The link keeps the
// system's own text (the trace, the system log and the journal need it as it is); what
// the operator reads says the same in Russian and keeps the system's words in brackets
// as a detail for whoever looks further: "Connection refused: 127.0.0.1:7000" reads
// "соединение отклонено (Connection refused), 127.0.0.1:7000". A text that is already
// Russian stays as it is; an empty one stays empty.
QString LinkErrorText(const QString& error);

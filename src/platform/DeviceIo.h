#pragma once

#include <QByteArrayView>
#include <QtGlobal>

#include <atomic>

namespace orvanta {

// Reads what a device sends back (a serial line, a printer's device file), open
// non-blocking: up to max bytes, waiting at most timeoutMs for the first of them. Returns
// the bytes read; 0 when none came in time, or the device hung up or failed. A read that
// returns 0 with nothing waiting (a raw tty without VMIN, the usblp driver) is taken as
// "nothing yet", never as the end.
qsizetype readWithin(int fd, char* buffer, qsizetype max, int timeoutMs);

// Bytes written to fd that have not left yet: a tty's output queue, or a TCP socket's
// bytes the peer has not acknowledged. 0 when the descriptor cannot say.
qsizetype pendingOutput(int fd);

// Writes data to a device open non-blocking, for as long as the device keeps taking it: a
// slow printer may take a long receipt over minutes, and that is no failure. It gives up
// only when the device has taken nothing for idleMs (nothing could be written and its
// output queue did not shrink), when the device fails, or as soon as stop (when given)
// becomes true. Returns the bytes written; *error gets the errno of a failure, 0 after a
// time-out or a stop.
qsizetype writeWhileTaken(int fd, QByteArrayView data, int idleMs, const std::atomic<bool>* stop,
                          int* error);

} // namespace orvanta

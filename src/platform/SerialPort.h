#pragma once

#include <QByteArrayView>
#include <QList>
#include <QString>

#include <atomic>

namespace orvanta {

// Device of the serial port COMn: DataFolder/dosdevices/comN when that link exists (the
// convention of Windows compatibility layers), else /dev/ttyS(n-1) for 1..32,
// /dev/ttyUSB(n-33) for 33..64, /dev/ttyACM(n-65) for 65..96. Empty for any other n.
// dataFolder ends with "/" or is empty.
QString serialPortDevice(int number, const QString& dataFolder);

struct SerialPortInfo {
    int number = 0; // n of COMn
    QString device;
};

// The ports whose device exists, by number, for a port choice in the settings.
QList<SerialPortInfo> availableSerialPorts(const QString& dataFolder);

// A serial port for writing a byte stream: raw 8 data bits, no parity, one stop bit.
// Not copyable; closes itself when destroyed.
class SerialPort {
public:
    enum class OpenResult {
        Opened,
        CannotOpen,      // no such device, busy, no permission
        CannotConfigure, // not a serial device, or the speed is not supported
        CannotPurge,     // the queues could not be cleared
    };

    SerialPort() = default;
    ~SerialPort();
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    // Opens device exclusively, sets the line and clears both queues. A port already
    // open is closed first. On failure the port is closed.
    OpenResult open(const QString& device, int baudRate);
    void close();
    bool isOpen() const { return m_fd >= 0; }

    static constexpr int kWriteIdleTimeoutMs = 10000;
    // A write gives up when the line has taken no byte for ms (a printer holding the
    // line with flow control while it prints a logo takes nothing for a while, and a long
    // receipt at a low speed takes long as a whole: neither is a failure).
    void setWriteIdleTimeout(int ms) { m_writeIdleMs = ms; }
    // A write stops as soon as stop becomes true; nullptr: never (the default).
    void setWriteStop(const std::atomic<bool>* stop) { m_writeStop = stop; }

    // Writes data while the line takes it; returns the number of bytes written, which is
    // less than data.size() when the line took nothing for the idle time, the write was
    // stopped, or the device failed.
    qsizetype write(QByteArrayView data);
    // The errno of the last write that failed; 0 when it ran out of time or was stopped.
    int lastWriteError() const { return m_writeError; }
    // Bytes written that have not left on the line yet.
    qsizetype pendingOutput() const;

    // Waits up to timeoutMs for input and reads up to max bytes of it; 0 when nothing
    // came in time or the port is closed or failed. For the answers of a printer.
    qsizetype read(char* buffer, qsizetype max, int timeoutMs);
    // Drops what arrived and was not read, so the next read sees only a fresh answer.
    void discardInput();

private:
    int m_fd = -1;
    int m_writeIdleMs = kWriteIdleTimeoutMs;
    const std::atomic<bool>* m_writeStop = nullptr;
    int m_writeError = 0;
};

} // namespace orvanta

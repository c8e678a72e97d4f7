/*
 * Wraps a QSerialPort for the console's serial line. Open tries once and logs a failure, then
 * reopen_timer_ calls Retry every interval until TryOpen succeeds. A read or resource error sets
 * failing_, which silences OnReadyRead, and a zero-delay single shot closes the port and starts
 * the same retries. Arriving bytes are announced to on_rx_char_ with their count, and the handler
 * takes them with ReadStr; Close stops the timer and so ends any retrying.
 */
#include "remote/com_port.h"

#include <QTimer>

#include "remote/serial_port_name.h"

namespace vexto::remote {

TComPort::TComPort(QObject* parent) : QObject(parent) {
  connect(&serial_, &QSerialPort::readyRead, this, &TComPort::OnReadyRead);
  connect(&serial_, &QSerialPort::errorOccurred, this, &TComPort::OnError);
  // The timer is a child of this object, so it still exists while the destructor's Close uses it
  // and is deleted afterwards by QObject.
  reopen_timer_ = new QTimer(this);
  reopen_timer_->setInterval(kReopenIntervalMs);
  connect(reopen_timer_, &QTimer::timeout, this, &TComPort::Retry);
}

bool TComPort::Reopening() const {
  return reopen_timer_->isActive();
}

TComPort::~TComPort() {
  Close();
}

void TComPort::Log(const std::string& line) const {
  if (logger_) logger_(line);
}

bool TComPort::Open() {
  if (serial_.isOpen()) return true;
  if (TryOpen(true)) return true;
  reopen_timer_->start();
  return false;
}

void TComPort::Retry() {
  // Retry passes false so a missing device logs nothing every 2 s; only the reopen is logged.
  if (serial_.isOpen() || !TryOpen(false)) return;
  reopen_timer_->stop();
  Log("Comunicação Serial: " + port_ + " (" + device_path_ + ") aberta de novo");
}

bool TComPort::TryOpen(bool log_failure) {
  const std::string path = SerialDevicePath(port_);
  device_path_ = path;
  // Cleared on every attempt so a port that opens again handles reads again.
  failing_ = false;
  serial_.setPortName(QString::fromStdString(path));
  serial_.setBaudRate(QSerialPort::Baud9600);
  serial_.setDataBits(QSerialPort::Data8);
  serial_.setParity(QSerialPort::NoParity);
  serial_.setStopBits(QSerialPort::OneStop);
  serial_.setFlowControl(QSerialPort::NoFlowControl);
  serial_.setReadBufferSize(1024);
  // A setting that yields an empty device path fails without an open attempt.
  if (path.empty() || !serial_.open(QIODevice::ReadWrite)) {
    if (log_failure) {
      Log("Comunicação Serial: Unable to open com port " + port_ + " (" + path +
          "): " + serial_.errorString().toStdString());
    }
    serial_.clearError();
    return false;
  }
  // A pseudo-terminal refuses these; the port works all the same.
  serial_.setDataTerminalReady(false);
  serial_.setRequestToSend(false);
  serial_.clearError();
  return true;
}

void TComPort::Close() {
  reopen_timer_->stop();
  if (serial_.isOpen()) serial_.close();
  serial_.clearError();
}

int TComPort::ReadStr(std::string& s, int count) {
  s.clear();
  if (count <= 0 || !serial_.isOpen()) return 0;
  s.resize(static_cast<std::size_t>(count));
  const qint64 n = serial_.read(s.data(), count);
  // A read that returns 0 or -1 leaves s empty, so the result is between 0 and count.
  s.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return static_cast<int>(s.size());
}

void TComPort::OnReadyRead() {
  if (failing_) return;
  const qint64 waiting = serial_.bytesAvailable();
  if (waiting <= 0) return;
  ++rx_events_;
  if (on_rx_char_) {
    on_rx_char_(static_cast<int>(waiting));
  } else {
    // Bytes are read and discarded so they do not pile up in the 1024-byte buffer.
    serial_.read(waiting);  // nobody listens: drop the bytes
  }
}

void TComPort::OnError(QSerialPort::SerialPortError error) {
  // Only read and resource errors close the port; other error kinds are left alone here.
  if (error != QSerialPort::ReadError && error != QSerialPort::ResourceError) return;
  // A burst of errors from one failure is logged and handled once.
  if (failing_ || !serial_.isOpen()) return;
  failing_ = true;
  Log("Comunicação Serial: ReadFile function failed on " + port_ + " (" + device_path_ +
      "): " + serial_.errorString().toStdString() + "; porta fechada");
  // Closed on the next turn of the event loop, outside the serial port's own notification; then
  // tried again until the device is back.
  QTimer::singleShot(0, this, [this] {
    // A TryOpen in the meantime clears failing_, and the reopened port is then left open.
    if (!failing_) return;
    Close();
    reopen_timer_->start();
  });
}

}  // namespace vexto::remote

// SIGTERM, SIGINT and SIGHUP close the console the way "Sair" does, whatever box or dialog is
// open. The signal handler only writes one byte to a self-pipe; a QSocketNotifier on the GUI
// thread reads it (in whichever event loop runs: the main one or a box's own) and then:
// 1. turns the message service quiet: no box is shown from then on, texts go to the event log,
//    questions are answered No;
// 2. asks every event loop to end (QCoreApplication::exit): each open box or dialog returns as
//    if cancelled and a box opened later returns at once, so the commands that opened them unwind;
// 3. the program entry, back from the main loop, runs the close sequence (CloseRequested()).
// So the close never runs inside a command that still waits on a box, and nothing that command
// does after its box touches a runtime already taken down.
#pragma once

#include <QObject>
#include <functional>
#include <string>

class QSocketNotifier;

namespace vexto {

class TCloseSignals : public QObject {
  Q_OBJECT

 public:
  using Logger = std::function<void(const std::string& line)>;
  // Installs the handlers; `log` receives the texts of boxes raised after the signal (it must not
  // throw). One instance per process.
  explicit TCloseSignals(Logger log);
  ~TCloseSignals() override;

  // A close signal arrived: the caller of the main loop runs the close sequence.
  bool CloseRequested() const { return requested_; }

 private:
  void OnSignal();

  Logger log_;
  QSocketNotifier* notifier_ = nullptr;
  bool requested_ = false;
};

}  // namespace vexto

// The system's message boxes in one place: a plain information box (one OK button), a warning or
// error box, and a Yes/No question. Tests install a script that answers instead of a person.
//
// A "\r" in a text is shown as a line break.
//
// Two modes keep a box from holding back the show or the close:
// - Deferred (start-up): boxes without a question are queued instead of shown, and
//   ShowDeferred() shows them from the event loop once the window is up, in the order they were
//   raised, with the same texts. Meanwhile the frame pump, the HTTP control and the serial line
//   run. Questions are never deferred (start-up asks none).
// - Quiet (a close requested by a signal): nothing is shown any more; the text of every box goes
//   to the quiet log instead, each question is answered No, and boxes still queued are logged.
//   Quiet mode lasts until the process ends.
//
// Contract: GUI thread only. With no script installed the real modal boxes are shown.
#pragma once

#include <functional>
#include <string>

class QWidget;

namespace vexto {

class TMessageService {
 public:
  enum class Kind { Inform, Error, StyleNotFound, AskYesNoWarning, AskYesNo };
  // Returns the answer for questions (true = Yes); ignored for the other kinds.
  using Script = std::function<bool(Kind kind, const std::string& text)>;

  static void SetScript(Script script);
  static bool HasScript();

  static void Inform(const std::string& text);
  static void Error(const std::string& text);
  // The box of a missing visual style: error icon and a close button.
  static void StyleNotFound(const std::string& text);
  // Warning box with Yes and No; only Yes gives true.
  static bool AskYesNoWarning(const std::string& text);
  // Confirmation box with Yes and No; only Yes gives true.
  static bool AskYesNo(const std::string& text);

  // Whether a question (AskYesNoWarning, AskYesNo) waits for its answer now. A real box runs a
  // nested event loop, in which queued work (remote commands) would otherwise run underneath
  // the question and change what it asks about; such work checks this first.
  static bool QuestionOpen();

  // Parent for the real boxes (the main window once it exists).
  static void SetParent(QWidget* parent);

  // Deferred mode from now until ShowDeferred.
  static void BeginDeferring();
  // Leaves deferred mode and queues one call onto the event loop that shows the queued boxes,
  // one after the other. The queue holds the boxes of one start-up (a handful); it is not bounded
  // otherwise.
  static void ShowDeferred();
  // How many boxes wait for ShowDeferred's call (tests).
  static int DeferredCount();

  // Quiet mode from now on; `log` receives the text of each box (it must not throw).
  using QuietLog = std::function<void(const std::string& text)>;
  static void BeQuiet(QuietLog log);
  static bool Quiet();
};

}  // namespace vexto

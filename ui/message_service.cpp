/*
 * Routes every message box of the program through a few static slots: a test script, a parent
 * widget, the deferred queue and the quiet log. Each public call first asks Divert whether a mode
 * takes the box; if not, a script answers it, and only without a script does a real modal
 * QMessageBox open. Questions count themselves open for their whole life through QuestionScope, so
 * QuestionOpen stays true inside the nested event loop of a real box. ShowDeferred later replays
 * the queue through the same public calls.
 */
#include "ui/message_service.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <deque>

namespace vexto {

namespace {
// Function-local statics are created on first use, so no order of static initialisation across
// files matters.
TMessageService::Script& ScriptSlot() {
  static TMessageService::Script script;
  return script;
}
QPointer<QWidget>& ParentSlot() {
  static QPointer<QWidget> parent;
  return parent;
}

struct PendingBox {
  TMessageService::Kind kind;
  std::string text;
};

// Quiet mode is marked by a non-empty quiet_log alone; BeQuiet never leaves it empty.
struct Modes {
  bool deferring = false;
  std::deque<PendingBox> deferred;
  TMessageService::QuietLog quiet_log;  // set: quiet mode
};

Modes& ModeSlot() {
  static Modes modes;
  return modes;
}

// Questions waiting for their answer (nested boxes count each).
int& OpenQuestions() {
  static int open = 0;
  return open;
}
// Counting by scope drops the count again however the question ends, even when the script throws.
class QuestionScope {
 public:
  QuestionScope() { ++OpenQuestions(); }
  ~QuestionScope() { --OpenQuestions(); }
  QuestionScope(const QuestionScope&) = delete;
  QuestionScope& operator=(const QuestionScope&) = delete;
};

// True when the box was taken care of by a mode (queued, or logged in quiet mode).
bool Divert(TMessageService::Kind kind, const std::string& text) {
  Modes& modes = ModeSlot();
  // Quiet mode is checked first, so it wins over deferring and takes questions too; the asking
  // call then returns false, meaning No.
  if (modes.quiet_log) {
    modes.quiet_log(text);
    return true;
  }
  const bool question =
      kind == TMessageService::Kind::AskYesNo || kind == TMessageService::Kind::AskYesNoWarning;
  if (modes.deferring && !question) {
    modes.deferred.push_back({kind, text});
    return true;
  }
  return false;
}
QString Title() {
  return QStringLiteral("Vexto");
}
// "\r" in the system's texts is a line break.
QString Shown(const std::string& text) {
  QString shown = QString::fromStdString(text);
  // Order matters: "\r\n" becomes one "\n" first, where replacing lone "\r" first would make it
  // two breaks. Example: "a\r\nb" and "a\rb" both show as "a\nb".
  shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  return shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
}
}  // namespace

void TMessageService::SetScript(Script script) {
  ScriptSlot() = std::move(script);
}
bool TMessageService::HasScript() {
  return static_cast<bool>(ScriptSlot());
}
void TMessageService::SetParent(QWidget* parent) {
  ParentSlot() = parent;
}

void TMessageService::Inform(const std::string& text) {
  if (Divert(Kind::Inform, text)) return;
  if (ScriptSlot()) {
    ScriptSlot()(Kind::Inform, text);
    return;
  }
  QMessageBox::information(ParentSlot(), Title(), Shown(text), QMessageBox::Ok);
}

void TMessageService::Error(const std::string& text) {
  if (Divert(Kind::Error, text)) return;
  if (ScriptSlot()) {
    ScriptSlot()(Kind::Error, text);
    return;
  }
  QMessageBox::critical(ParentSlot(), Title(), Shown(text), QMessageBox::Ok);
}

void TMessageService::StyleNotFound(const std::string& text) {
  if (Divert(Kind::StyleNotFound, text)) return;
  if (ScriptSlot()) {
    ScriptSlot()(Kind::StyleNotFound, text);
    return;
  }
  QMessageBox::critical(ParentSlot(), Title(), Shown(text), QMessageBox::Close);
}

bool TMessageService::QuestionOpen() {
  return OpenQuestions() > 0;
}

bool TMessageService::AskYesNoWarning(const std::string& text) {
  if (Divert(Kind::AskYesNoWarning, text)) return false;
  const QuestionScope open;
  if (ScriptSlot()) return ScriptSlot()(Kind::AskYesNoWarning, text);
  return QMessageBox::warning(ParentSlot(), Title(), Shown(text),
                              QMessageBox::Yes | QMessageBox::No,
                              QMessageBox::No) == QMessageBox::Yes;
}

void TMessageService::BeginDeferring() {
  ModeSlot().deferring = true;
}

void TMessageService::ShowDeferred() {
  ModeSlot().deferring = false;
  // Posted with zero delay, so the boxes open from the running event loop after the caller
  // returns. Each modal box holds the loop until closed, so they appear one at a time, and each
  // goes through Divert again: if quiet mode began meanwhile, the rest are logged.
  QTimer::singleShot(0, qApp, [] {
    Modes& modes = ModeSlot();
    while (!modes.deferred.empty()) {
      PendingBox box = std::move(modes.deferred.front());
      modes.deferred.pop_front();
      switch (box.kind) {
        case Kind::Inform:
          Inform(box.text);
          break;
        case Kind::StyleNotFound:
          StyleNotFound(box.text);
          break;
        // Only Inform, Error and StyleNotFound are ever queued, so the default case is Error.
        default:
          Error(box.text);
          break;
      }
    }
  });
}

int TMessageService::DeferredCount() {
  return static_cast<int>(ModeSlot().deferred.size());
}

void TMessageService::BeQuiet(QuietLog log) {
  Modes& modes = ModeSlot();
  // A null log becomes a no-op, so Quiet() still reports true; boxes still queued are logged at
  // once in queue order.
  modes.quiet_log = log ? std::move(log) : [](const std::string&) {};
  modes.deferring = false;
  while (!modes.deferred.empty()) {
    modes.quiet_log(modes.deferred.front().text);
    modes.deferred.pop_front();
  }
}

bool TMessageService::Quiet() {
  return static_cast<bool>(ModeSlot().quiet_log);
}

bool TMessageService::AskYesNo(const std::string& text) {
  if (Divert(Kind::AskYesNo, text)) return false;
  const QuestionScope open;
  if (ScriptSlot()) return ScriptSlot()(Kind::AskYesNo, text);
  return QMessageBox::question(ParentSlot(), Title(), Shown(text),
                               QMessageBox::Yes | QMessageBox::No,
                               QMessageBox::No) == QMessageBox::Yes;
}

}  // namespace vexto

// The operator's boxes as the console needs them: information, a Yes/No warning, and whether a
// question waits for its answer now. The program entry gives the console the window's message
// service; tests give it a script. GUI thread only.
#pragma once

#include <string>

namespace vexto {

class IConsoleDialogs {
 public:
  virtual ~IConsoleDialogs() = default;
  // A plain box with one OK button.
  virtual void Inform(const std::string& text) = 0;
  // An error box (an operation raised an error the operator should read).
  virtual void Error(const std::string& text) = 0;
  // A warning box with Yes and No; true only for Yes.
  virtual bool AskYesNoWarning(const std::string& text) = 0;
  // A confirmation box with Yes and No; true only for Yes.
  virtual bool AskYesNo(const std::string& text) = 0;
  // Whether a question waits for the operator's answer now. A real box runs a nested event loop
  // in which queued work (a remote command) would run underneath the question and change what
  // it asks about.
  virtual bool QuestionOpen() const = 0;
};

}  // namespace vexto

// The console's boxes (IConsoleDialogs) shown by the message service: the real modal boxes, or
// a test's script, deferred at start-up and quiet after a close signal as the service decides.
// GUI thread only.
#pragma once

#include "console/console_dialogs.h"

namespace vexto {

class TMessageDialogs final : public IConsoleDialogs {
 public:
  void Inform(const std::string& text) override;
  void Error(const std::string& text) override;
  bool AskYesNoWarning(const std::string& text) override;
  bool AskYesNo(const std::string& text) override;
  bool QuestionOpen() const override;
};

}  // namespace vexto

/*
 * Forwards each IConsoleDialogs call unchanged to the static TMessageService, so the console's
 * boxes get the same script, deferral and quiet handling as every other box.
 */
#include "ui/message_dialogs.h"

#include "ui/message_service.h"

namespace vexto {

void TMessageDialogs::Inform(const std::string& text) {
  TMessageService::Inform(text);
}
void TMessageDialogs::Error(const std::string& text) {
  TMessageService::Error(text);
}
bool TMessageDialogs::AskYesNoWarning(const std::string& text) {
  return TMessageService::AskYesNoWarning(text);
}
bool TMessageDialogs::AskYesNo(const std::string& text) {
  return TMessageService::AskYesNo(text);
}
bool TMessageDialogs::QuestionOpen() const {
  return TMessageService::QuestionOpen();
}

}  // namespace vexto

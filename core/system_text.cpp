/*
 * Builds the operator's Portuguese failure sentences, each ending with the system's own error text
 * in brackets.
 */
#include "core/system_text.h"

namespace vexto {

std::string CannotText(std::string_view action, const std::filesystem::path& path,
                       std::string_view reason) {
  std::string text = "Não foi possível ";
  text += action;
  text += " \"";
  text += path.string();
  text += "\" (";
  text += reason;
  text += ")";
  return text;
}

std::string SystemReason(const std::exception& e) {
  // A system_error's code message is used rather than what(), so the text carries no prefix or
  // paths added by the exception.
  if (const auto* system = dynamic_cast<const std::system_error*>(&e)) {
    return system->code().message();
  }
  return e.what();
}

ESystemFailure::ESystemFailure(std::error_code code, const std::string& sentence)
    : std::system_error(code), text_(sentence + " (" + code.message() + ")") {}

}  // namespace vexto

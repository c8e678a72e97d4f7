// The system's failures in the console's words. What the operator reads (log lines, boxes) is
// Portuguese; the system's own text for the error follows in brackets, as the C library gives
// it, so it can still be looked up:
//   Não foi possível criar o arquivo "/srv/vexto/vexto.vxt" (Operation not permitted)
//
// Pure functions and an exception type; safe on any thread.
#pragma once

#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace vexto {

// "Não foi possível <action> "<path>" (<reason>)", e.g. action "criar o arquivo".
std::string CannotText(std::string_view action, const std::filesystem::path& path,
                       std::string_view reason);

// The system's text for what `e` carries: the error's own words for a std::system_error (a
// std::filesystem::filesystem_error included, without its "filesystem error: ..." dressing),
// what() for anything else.
std::string SystemReason(const std::exception& e);

// A failure of the system told in the console's words: what() is "<sentence> (<system text>)";
// code() is the system's error for callers that look at it.
class ESystemFailure : public std::system_error {
 public:
  ESystemFailure(std::error_code code, const std::string& sentence);
  const char* what() const noexcept override { return text_.what(); }

 private:
  std::runtime_error text_;  // copied without throwing, as exceptions must be
};

}  // namespace vexto

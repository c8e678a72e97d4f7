// A C locale whose decimal separator is a comma (pt_BR.UTF-8, as an operator's system has it),
// for tests of text that must not depend on it. Qt sets the system's locale at start-up, so
// snprintf("%.1f") writes "-23,0" on such a system.
//
// When the system lacks the locale it is made with localedef into a temporary folder named by
// LOCPATH (the `locales` package's sources are needed; without them the test is skipped).
#pragma once

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace vexto::test {

// Sets LC_NUMERIC to pt_BR.UTF-8 for its lifetime and puts the previous one back after.
class DecimalCommaLocale {
 public:
  DecimalCommaLocale() {
    previous_ = std::setlocale(LC_NUMERIC, nullptr);
    if (std::setlocale(LC_NUMERIC, "pt_BR.UTF-8") == nullptr) Generate();
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 1.5);
    ok_ = std::string(probe) == "1,5";
  }
  ~DecimalCommaLocale() {
    std::setlocale(LC_NUMERIC, previous_.c_str());
    if (!folder_.empty()) {
      std::error_code ignored;
      std::filesystem::remove_all(folder_, ignored);
    }
  }
  DecimalCommaLocale(const DecimalCommaLocale&) = delete;
  DecimalCommaLocale& operator=(const DecimalCommaLocale&) = delete;

  // Whether "%.1f" of 1.5 now reads "1,5".
  bool ok() const { return ok_; }
  static constexpr const char* kSkipReason =
      "no pt_BR.UTF-8 locale here, and localedef could not make one (install the `locales` "
      "package, or run `localedef -i pt_BR -f UTF-8 pt_BR.UTF-8`)";

 private:
  void Generate() {
    char pattern[] = "/tmp/vexto-locale-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) return;
    folder_ = pattern;
    const std::string command =
        "localedef -i pt_BR -f UTF-8 " + (folder_ / "pt_BR.UTF-8").string() + " >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) return;
    ::setenv("LOCPATH", folder_.c_str(), 1);
    std::setlocale(LC_NUMERIC, "pt_BR.UTF-8");
    ::unsetenv("LOCPATH");
  }

  std::string previous_;
  std::filesystem::path folder_;
  bool ok_ = false;
};

}  // namespace vexto::test

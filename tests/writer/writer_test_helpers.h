// Small helpers the writer tests share: waiting on a condition (tests/support/wait_for.h), and
// collecting the writer's log lines from its own threads, and reading the outage they give.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "engine/media/core/interfaces.h"
#include "tests/support/wait_for.h"

namespace vexto::test {

// The lines the writer logs, taken from any thread.
struct LogLines {
  std::mutex mutex;
  std::vector<std::string> lines;
  media::WriterLogger Hook() {
    return [this](const std::string& line) {
      std::lock_guard lock(mutex);
      lines.push_back(line);
    };
  }
  std::vector<std::string> Get() {
    std::lock_guard lock(mutex);
    return lines;
  }
};

// The outage of the log's "conectado de novo ... depois de 3,2 s fora do ar" line, in seconds;
// -1 when there is none.
inline double LoggedOutageSeconds(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    const size_t end = line.find(" s fora do ar");
    const size_t start = line.rfind("depois de ", end);
    if (end == std::string::npos || start == std::string::npos) continue;
    std::string number = line.substr(start + 10, end - start - 10);
    std::replace(number.begin(), number.end(), ',', '.');
    return std::strtod(number.c_str(), nullptr);
  }
  return -1.0;
}

}  // namespace vexto::test

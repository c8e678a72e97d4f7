/*
 * Implements the process's event log. CreateLogFile makes Log/ and the named file, and logger
 * formats a line, converts it to Windows-1252 and appends it, opening and closing the file on each
 * call. Both hold one process-wide mutex while they touch the file. Every failure becomes an
 * ESystemFailure carrying errno, through ThrowErrno. ProcessEventLog builds one TEventLog for the
 * executable's folder on its first call, and the free CreateLogFile and logger pass their work to
 * it.
 */
#include "core/event_log.h"

#include <fcntl.h>
#include <langinfo.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <mutex>
#include <system_error>

#include "core/paths.h"
#include "core/system_text.h"
#include "core/text_encoding.h"

namespace vexto {
namespace {

// The one lock of the process's log: every open, write and close happens under it.
std::mutex& LogMutex() {
  // A function-local static is built on its first call, so the lock exists before any log uses it,
  // whatever order static objects are initialised in.
  static std::mutex mutex;
  return mutex;
}

// `action` says what could not be done with the file, e.g. "criar o arquivo de log".
[[noreturn]] void ThrowErrno(int err, std::string_view action, const std::filesystem::path& path) {
  throw ESystemFailure(std::error_code(err, std::generic_category()),
                       "Não foi possível " + std::string(action) + " \"" + path.string() + "\"");
}

std::string Strftime(const char* format, const std::tm& tm) {
  if (format == nullptr || *format == '\0') return {};
  char buf[256];
  // The format is the locale's own date or time format, not user input.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  const size_t n = std::strftime(buf, sizeof buf, format, &tm);
#pragma GCC diagnostic pop
  // strftime returns 0 when the text does not fit in 256 bytes, and that part of the line is then
  // empty.
  return std::string(buf, n);
}

}  // namespace

TEventLog::TEventLog(std::filesystem::path exe_folder) : exe_folder_(std::move(exe_folder)) {}

std::string TEventLog::FormatLine(std::string_view message, std::time_t when) {
  std::tm tm{};
  // localtime_r is used rather than localtime because logger runs on several threads, and
  // localtime shares one buffer between them.
  localtime_r(&when, &tm);
  std::string line = Strftime(nl_langinfo(D_FMT), tm);
  line += "-";
  line += Strftime(nl_langinfo(T_FMT), tm);
  line += "  -> ";
  line += message;
  line += "\r\n";
  return line;
}

void TEventLog::CreateLogFile(std::string_view name) const {
  while (!name.empty() && (name.front() == '/' || name.front() == '\\')) name.remove_prefix(1);
  const std::filesystem::path folder = LogFolder();
  const std::filesystem::path path = folder / std::string(name);
  std::lock_guard lock(LogMutex());
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);  // a failure shows in the open below
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) ThrowErrno(errno, "criar o arquivo de log", path);
  if (::close(fd) != 0) ThrowErrno(errno, "criar o arquivo de log", path);
}

void TEventLog::logger(std::string_view message) const {
  const std::filesystem::path path = LogFilePath();
  std::lock_guard lock(LogMutex());
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0) ThrowErrno(errno, "abrir o arquivo de log", path);
  const std::string bytes = Utf8ToCp1252(FormatLine(message, std::time(nullptr)));
  std::string_view rest = bytes;
  // write may store fewer bytes than asked for. The loop moves past what was written and retries
  // on EINTR until every byte is out.
  while (!rest.empty()) {
    const ssize_t n = ::write(fd, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // errno is saved before close, because close may change it.
      const int err = errno;
      ::close(fd);
      ThrowErrno(err, "gravar no arquivo de log", path);
    }
    rest.remove_prefix(size_t(n));
  }
  if (::close(fd) != 0) ThrowErrno(errno, "gravar no arquivo de log", path);
}

const TEventLog& ProcessEventLog() {
  static const TEventLog log(ExecutableFolder());
  return log;
}

void CreateLogFile(std::string_view name) {
  ProcessEventLog().CreateLogFile(name);
}

void logger(std::string_view message) {
  ProcessEventLog().logger(message);
}

}  // namespace vexto

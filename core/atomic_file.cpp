/*
 * Writes a file so that readers see either the old contents or the whole new contents. The bytes
 * go to a uniquely named temporary file in the same folder, are synced, renamed over the target,
 * and then the folder is synced. Reads accept only regular files, either whole or with each line
 * cut to a byte limit. Temporary files left by a writer that died are removed by their name prefix
 * and the pid inside it. Every failure is thrown as std::system_error carrying errno.
 */
#include "core/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <system_error>

#include "core/unique_fd.h"

namespace vexto {
namespace {

[[noreturn]] void ThrowErrno(int err, const std::string& what) {
  throw std::system_error(err, std::generic_category(), what);
}

// A symlinked target is written through its resolved path, so the link stays a link; if resolving
// fails, the link path itself is used.
std::filesystem::path FollowLink(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::is_symlink(path, ec)) return path;
  const auto target = std::filesystem::weakly_canonical(path, ec);
  return ec ? path : target;
}

// write may take fewer bytes than asked, so the loop runs until all bytes are written and retries
// on EINTR.
void WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      ThrowErrno(errno, "write");
    }
    bytes.remove_prefix(size_t(n));
  }
}

}  // namespace

void WriteFileAtomically(const std::filesystem::path& path_in, std::string_view bytes) {
  const std::filesystem::path path = FollowLink(path_in);
  std::filesystem::path folder = path.parent_path();
  if (folder.empty()) folder = ".";

  // The old file's permission bits are given to the new one (fchmod below); a directory at the
  // path is refused with EISDIR.
  struct stat old_st {};
  const bool had_file = ::stat(path.c_str(), &old_st) == 0;
  if (had_file && S_ISDIR(old_st.st_mode)) ThrowErrno(EISDIR, path.string());

  // A name no other writer uses: pid and a process-wide counter, retried on a clash.
  static std::atomic<unsigned> counter{0};
  std::filesystem::path temp;
  int raw = -1;
  // O_EXCL turns a name clash into EEXIST, which tries the next counter value; any other error
  // stops at once. For target "state", pid 42 and counter 7, the name is ".state.tmp-42-7".
  for (int attempt = 0; attempt < 100 && raw < 0; ++attempt) {
    temp = folder / ("." + path.filename().string() + ".tmp-" + std::to_string(::getpid()) + "-" +
                     std::to_string(counter.fetch_add(1)));
    raw = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (raw < 0 && errno != EEXIST) break;
  }
  if (raw < 0) ThrowErrno(errno, temp.string());
  UniqueFd fd(raw);
  try {
    if (had_file && ::fchmod(fd.get(), old_st.st_mode & 07777) != 0) ThrowErrno(errno, "fchmod");
    WriteAll(fd.get(), bytes);
    if (::fsync(fd.get()) != 0) ThrowErrno(errno, "fsync");
    if (fd.Close() != 0) ThrowErrno(errno, "close");
    if (::rename(temp.c_str(), path.c_str()) != 0) ThrowErrno(errno, path.string());
  } catch (...) {
    ::unlink(temp.c_str());
    throw;
  }
  // The rename is durable once the folder's entry is on disk.
  UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) ThrowErrno(errno, folder.string());
  // EINVAL is tolerated because some file systems cannot fsync a directory.
  if (::fsync(dir.get()) != 0 && errno != EINVAL) ThrowErrno(errno, "fsync");
}

namespace {

// Opens `path` for reading if it is a regular file.
UniqueFd OpenRegularFile(const std::filesystem::path& path, struct stat& st) {
  // O_NONBLOCK: opening a named pipe must not wait for a writer (it is refused below).
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) ThrowErrno(errno, path.string());
  if (::fstat(fd.get(), &st) != 0) ThrowErrno(errno, path.string());
  if (S_ISDIR(st.st_mode)) ThrowErrno(EISDIR, path.string());
  // Pipes and devices may never end (/dev/zero) or block: only regular files are read.
  if (!S_ISREG(st.st_mode)) ThrowErrno(EINVAL, path.string());
  return fd;
}

}  // namespace

std::string ReadFileLinesCut(const std::filesystem::path& path, size_t max_line_bytes) {
  struct stat st {};
  UniqueFd fd = OpenRegularFile(path, st);
  std::string out;
  size_t line_bytes = 0;  // bytes of the current line kept so far
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      ThrowErrno(errno, path.string());
    }
    if (n == 0) break;
    std::string_view chunk(buf, size_t(n));
    while (!chunk.empty()) {
      const size_t eol = chunk.find('\n');
      const std::string_view part = chunk.substr(0, eol);
      // Bytes past max_line_bytes are dropped but the newline is kept, so the line count stays the
      // same. With a limit of 3, "abcdef\ngh" gives "abc\ngh". line_bytes carries over when a line
      // spans two reads.
      if (line_bytes < max_line_bytes) {
        const size_t keep = std::min(part.size(), max_line_bytes - line_bytes);
        out.append(part.substr(0, keep));
        line_bytes += keep;
      }
      if (eol == std::string_view::npos) break;
      out.push_back('\n');
      line_bytes = 0;
      chunk.remove_prefix(eol + 1);
    }
  }
  return out;
}

std::vector<std::filesystem::path> RemoveStaleTempFiles(const std::filesystem::path& path) {
  std::vector<std::filesystem::path> removed;
  std::filesystem::path folder = path.parent_path();
  if (folder.empty()) folder = ".";
  const std::string prefix = "." + path.filename().string() + ".tmp-";
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!name.starts_with(prefix)) continue;
    // The pid is parsed right after the prefix. A zero or unparsable pid means the file is
    // removed. kill(pid, 0) succeeding, or failing with EPERM, means the process exists.
    const long pid = std::strtol(name.c_str() + prefix.size(), nullptr, 10);
    // A writer that still runs (another console on the same folder) keeps its file.
    if (pid > 0 && (::kill(pid_t(pid), 0) == 0 || errno == EPERM)) continue;
    std::error_code remove_ec;
    if (std::filesystem::remove(it->path(), remove_ec)) removed.push_back(it->path());
  }
  return removed;
}

std::string ReadWholeFile(const std::filesystem::path& path) {
  struct stat st {};
  UniqueFd fd = OpenRegularFile(path, st);
  std::string out;
  // The reserved size is only a hint; reading goes on until end of file whatever the file's size
  // has become.
  if (st.st_size > 0) out.reserve(size_t(st.st_size));
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      ThrowErrno(errno, path.string());
    }
    if (n == 0) break;
    out.append(buf, size_t(n));
  }
  return out;
}

}  // namespace vexto

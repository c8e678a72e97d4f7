/*
 * Judges whether a network output's server still takes data, from periodic readings of its TCP
 * connection, and finds that connection among the process's open descriptors.
 * SendProgress::Observe keeps a short history of timestamped readings and moves last_progress_
 * whenever the window opened, acknowledged data arrived under a window as wide as any of the last
 * second, or nothing was waiting to go. TcpWatch::Find looks through /proc/self/fd for a TCP
 * socket absent from the snapshot SocketsNow took before the connect, matching its peer port. Its
 * inode goes into a process-wide claim set under a mutex, so one socket is watched by one output
 * until its TcpWatch goes; TcpPortOf supplies the port from the output URL.
 */
#include "engine/media/writer/send_progress.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <mutex>

namespace vexto::media {
namespace {

// The span acknowledgements and the widest window are measured over.
constexpr std::chrono::seconds kLookBack{1};
constexpr size_t kMaxSamples = 32;  // readings come at least kSampleEvery apart

// Sockets some output watches, so that two outputs never take the same one.
std::mutex& ClaimsMutex() {
  // Function-local statics are built once, on first use, whatever thread gets there first.
  static std::mutex mutex;
  return mutex;
}
std::set<ino_t>& Claims() {
  // Touched only under ClaimsMutex: Find inserts the inode it returns, the TcpWatch destructor
  // erases it.
  static std::set<ino_t> claims;
  return claims;
}

// The inode of "socket:[12345]", the link /proc/self/fd/N names; 0 for anything else.
ino_t SocketInodeOf(int fd) {
  char link[64];
  const std::string entry = "/proc/self/fd/" + std::to_string(fd);
  // readlink writes no terminating '\0', so one byte is kept free for the one written below.
  const ssize_t n = readlink(entry.c_str(), link, sizeof link - 1);
  if (n <= 0) return 0;
  link[n] = '\0';
  const std::string text(link);
  if (!text.starts_with("socket:[")) return 0;
  // The digits start 8 characters in, past "socket:[", and strtoull stops at the closing ']':
  // "socket:[12345]" gives 12345.
  return static_cast<ino_t>(std::strtoull(text.c_str() + 8, nullptr, 10));
}

template <typename Fn>
void ForEachOpenFd(Fn&& fn) {
  // Open descriptors are read as directory entries of procfs; opendir opens a descriptor of its
  // own, which is skipped below.
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return;
  const int own = dirfd(dir);
  while (const dirent* e = readdir(dir)) {
    // Skips "." and ".."; the other entry names are decimal descriptor numbers.
    if (!std::isdigit(static_cast<unsigned char>(e->d_name[0]))) continue;
    const int fd = std::atoi(e->d_name);
    if (fd != own) fn(fd);
  }
  closedir(dir);
}

std::optional<tcp_info> InfoOf(int fd) {
  tcp_info info{};
  socklen_t size = sizeof info;
  // nullopt when the descriptor is not a TCP socket or can no longer be queried.
  if (getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &size) != 0) return std::nullopt;
  return info;
}

int PeerPortOf(int fd) {
  sockaddr_storage peer{};
  socklen_t size = sizeof peer;
  // -1 for an unconnected socket or a family other than IPv4 and IPv6, which never equals a port
  // TcpPortOf gives.
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) != 0) return -1;
  if (peer.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(&peer)->sin_port);
  if (peer.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&peer)->sin6_port);
  return -1;
}

bool IsTcp(int fd) {
  int protocol = 0;
  socklen_t size = sizeof protocol;
  // Keeps UDP and other non-TCP sockets out before the TCP-specific queries.
  return getsockopt(fd, SOL_SOCKET, SO_PROTOCOL, &protocol, &size) == 0 && protocol == IPPROTO_TCP;
}

}  // namespace

void SendProgress::Start(Clock::time_point now) {
  // Forgets the readings of any earlier connection so they are never compared with the new one,
  // and gives the new connection a full kStallAfter before Stalled holds.
  last_progress_ = now;
  samples_.clear();
}

void SendProgress::Observe(const TcpReading& reading, Clock::time_point now) {
  // The first reading only seeds the history: with nothing to compare it with, it moves nothing.
  if (samples_.empty()) {
    samples_.push_back({now, reading});
    return;
  }
  // The reading of about a second ago: the newest one at least that old, else the oldest kept.
  const Sample* ago = &samples_.front();
  // Samples are oldest first, so the last match is the newest old enough: with samples at -1.3 s,
  // -1.05 s and -0.6 s, `ago` is the one at -1.05 s.
  for (const Sample& s : samples_) {
    if (now - s.at >= kLookBack) ago = &s;
  }
  // The current reading is not in samples_ yet, so it is measured against the widest window of the
  // readings before it.
  uint32_t widest = 0;
  for (const Sample& s : samples_) {
    if (now - s.at <= kLookBack) widest = std::max(widest, s.reading.window);
  }
  const TcpReading& previous = samples_.back().reading;
  // Only the reading just before is compared, so any widening between two readings counts, however
  // small.
  const bool window_opened = reading.window > previous.window;
  // A shut window takes nothing, whatever its last acknowledgements carried.
  const bool taken =
      reading.acked > ago->reading.acked && reading.window > 0 && reading.window >= widest;
  // Nothing acknowledged and nothing queued: the stream has nothing to send, which is not a stall.
  const bool idle = reading.acked == ago->reading.acked && !reading.pending;
  if (window_opened || taken || idle) last_progress_ = now;
  samples_.push_back({now, reading});
  // Trims the front while the second sample is already a second old, so one sample older than
  // kLookBack stays as the next baseline: samples at -1.4 s, -1.1 s and -0.5 s lose the one at
  // -1.4 s and keep -1.1 s.
  while (samples_.size() > kMaxSamples ||
         (samples_.size() > 1 && now - samples_[1].at >= kLookBack)) {
    samples_.pop_front();
  }
}

std::set<ino_t> TcpWatch::SocketsNow() {
  // Taken before a connect begins; Find passes over every inode in it.
  std::set<ino_t> inodes;
  ForEachOpenFd([&](int fd) {
    if (const ino_t inode = SocketInodeOf(fd)) inodes.insert(inode);
  });
  return inodes;
}

std::unique_ptr<TcpWatch> TcpWatch::Find(const std::set<ino_t>& before, int peer_port) {
  // The whole scan runs under the claims mutex, so two outputs searching at once cannot both take
  // the same socket.
  std::lock_guard lock(ClaimsMutex());
  int best_fd = -1;
  ino_t best_inode = 0;
  uint64_t best_bytes = 0;
  ForEachOpenFd([&](int fd) {
    const ino_t inode = SocketInodeOf(fd);
    if (inode == 0 || before.contains(inode) || Claims().contains(inode)) return;
    if (!IsTcp(fd) || PeerPortOf(fd) != peer_port) return;
    const auto info = InfoOf(fd);
    if (!info) return;
    const uint64_t bytes = info->tcpi_bytes_acked + info->tcpi_bytes_received;
    // Strictly greater, so among candidates with equal byte counts the first one listed stays.
    if (best_fd < 0 || bytes > best_bytes) {
      best_fd = fd;
      best_inode = inode;
      best_bytes = bytes;
    }
  });
  if (best_fd < 0) return nullptr;
  Claims().insert(best_inode);
  return std::unique_ptr<TcpWatch>(new TcpWatch(best_fd, best_inode));
}

TcpWatch::~TcpWatch() {
  // Only the claim is released here, so a later Find may take this socket again; the descriptor is
  // not closed.
  std::lock_guard lock(ClaimsMutex());
  Claims().erase(inode_);
}

std::optional<TcpReading> TcpWatch::Read() const {
  struct stat st {};
  // A descriptor number can be closed and reused for another file; a different inode means it is
  // no longer the connection found, and nothing is read from it.
  if (fstat(fd_, &st) != 0 || st.st_ino != inode_) return std::nullopt;
  const auto info = InfoOf(fd_);
  if (!info) return std::nullopt;
  TcpReading r;
  r.acked = info->tcpi_bytes_acked;
  r.window = info->tcpi_snd_wnd;
  // Counts bytes not yet sent and segments sent but not yet acknowledged.
  r.pending = info->tcpi_notsent_bytes > 0 || info->tcpi_unacked > 0;
  return r;
}

std::optional<int> TcpPortOf(const std::string& url) {
  const size_t sep = url.find("://");
  if (sep == std::string::npos) return std::nullopt;
  std::string scheme = url.substr(0, sep);
  std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  int port = 0;
  if (scheme == "rtmp") {
    port = 1935;
  } else if (scheme == "rtmps") {
    port = 443;
  } else {
    return std::nullopt;
  }
  size_t start = sep + 3;
  const size_t end_auth = url.find_first_of("/?", start);
  // Only an '@' before the path or query counts as user info; at >= start keeps the search from
  // reaching back into the scheme.
  const size_t at = url.rfind('@', end_auth);
  if (at != std::string::npos && at >= start) start = at + 1;
  size_t colon = std::string::npos;
  // An IPv6 literal holds colons of its own inside the brackets, so the port colon is looked for
  // only right after ']'.
  if (start < url.size() && url[start] == '[') {
    const size_t close = url.find(']', start);
    if (close != std::string::npos && close + 1 < url.size() && url[close + 1] == ':') {
      colon = close + 1;
    }
  } else {
    const size_t c = url.find_first_of(":/?", start);
    if (c != std::string::npos && url[c] == ':') colon = c;
  }
  if (colon != std::string::npos) {
    const int given = std::atoi(url.c_str() + colon + 1);
    // A port that is not a number (atoi gives 0) or lies outside 1..65535 leaves the scheme's
    // default.
    if (given > 0 && given < 65536) port = given;
  }
  return port;
}

}  // namespace vexto::media

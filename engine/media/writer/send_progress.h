// Whether what a network output sends still leaves for its server.
//
// A write that returns says only that the kernel took the bytes: a server that stops reading
// (a hung process, a frozen machine behind a live network) leaves its kernel acknowledging
// into its receive buffer and ours filling our send buffer, which on a low-bitrate stream takes
// half a minute before a write blocks. The TCP connection tells more: the peer's advertised
// window is the room left in its receive buffer, so a window that keeps closing while data is
// acknowledged means the server's program is not taking what arrives.
//
// SendProgress is the rule, fed readings of the connection (TcpReading) no more than every
// SendProgress::kSampleEvery. Progress is seen when
//   - the window opened since the last reading (the server read),
//   - data was acknowledged over the last second and the window is as wide as at any reading of
//     that second (the server takes what arrives), or
//   - nothing was acknowledged over the last second and nothing waits to go (nothing to send).
// Anything else (the window closing, a closed window, data waiting and nothing acknowledged)
// is no progress. Stalled() holds once no progress was seen for kStallAfter. While a connection
// is young the server's kernel still widens its window now and then (its receive buffer's
// threshold growing), which reads as the server reading: a server frozen then is seen stalled
// 5 s after its window last widened. Without a TCP connection to read (SRT, UDP),
// NoteWriteDone stands for progress, so a write that blocks for kStallAfter is the stall.
//
// TcpWatch finds the TCP connection FFmpeg opened for an output (among the process's sockets:
// the one new since the connect began whose peer port is the server's) and reads it. Both run
// on the output's send thread only.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace vexto::media {

// One reading of a TCP connection.
struct TcpReading {
  uint64_t acked = 0;    // bytes the peer acknowledged since the connection opened
  uint32_t window = 0;   // the peer's advertised receive window, bytes
  bool pending = false;  // bytes wait in our send buffer, unsent or unacknowledged
};

class SendProgress {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kSampleEvery{100};
  static constexpr std::chrono::seconds kStallAfter{5};

  // A new connection, live at `now`: that counts as progress.
  void Start(Clock::time_point now);
  void Observe(const TcpReading& reading, Clock::time_point now);
  // A write returned (only for outputs without a TCP connection to read).
  void NoteWriteDone(Clock::time_point now) { last_progress_ = now; }
  bool Stalled(Clock::time_point now) const { return now - last_progress_ >= kStallAfter; }
  // The last moment the server was seen taking data.
  Clock::time_point LastProgress() const { return last_progress_; }

 private:
  struct Sample {
    Clock::time_point at;
    TcpReading reading;
  };
  Clock::time_point last_progress_{};
  std::deque<Sample> samples_;  // the last second and a little more, oldest first
};

// The TCP connection under an output, found after its connect. Its file descriptor belongs to
// FFmpeg's connection: read it only while that connection is open.
class TcpWatch {
 public:
  // The inodes of the sockets the process has open now.
  static std::set<ino_t> SocketsNow();
  // The one TCP socket opened since `before` whose peer port is `peer_port` and that no other
  // output watches; nullptr when there is none. Two outputs connecting to the same port at the
  // same moment cannot be told apart: the one that has exchanged more bytes is taken (both then
  // talk to the same server, which stalls them alike).
  static std::unique_ptr<TcpWatch> Find(const std::set<ino_t>& before, int peer_port);
  ~TcpWatch();
  TcpWatch(const TcpWatch&) = delete;
  TcpWatch& operator=(const TcpWatch&) = delete;

  // nullopt when the socket is no longer the one found.
  std::optional<TcpReading> Read() const;

 private:
  TcpWatch(int fd, ino_t inode) : fd_(fd), inode_(inode) {}
  const int fd_;
  const ino_t inode_;
};

// The TCP port an output URL connects to (rtmp: 1935 by default, rtmps: 443); nullopt for a
// URL not carried over TCP (srt, udp) or a file.
std::optional<int> TcpPortOf(const std::string& url);

}  // namespace vexto::media

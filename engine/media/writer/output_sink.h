// One output of an encode: a streaming destination or the recording file. Each has its own
// packet queue, send thread, connection, retry delay and status, so a slow, refused or dead
// output never delays the encoder or another output.
//
//   encode thread --Offer--> packet queue (about 3 s of video; full: the oldest packets go, up
//     to the next key frame, counted) --> send thread: connect (open, header), send, finish
//     (trailer); after a failure it waits 1 s doubling to 30 s (while retrying is on) and
//     connects again, each connection starting on a key frame with its clock at zero.
//
// Offer takes one short lock and returns. Every blocking FFmpeg call carries an interrupt
// callback tied to the abort flag (network outputs only: a file is always closed whole) and
// to a per-operation deadline (10 s to connect, 5 s per write).
//
// A live network output whose sends make no progress for 5 s (send_progress.h: its server no
// longer takes what arrives, whatever our buffers still accept) is Stalled: the send under way
// is aborted through the interrupt callback, the outage counts from the last moment the server
// took data, and it is retried as a lost connection is (1 s, then doubling). It reads Stalled
// until it is live again, also while it reconnects, unless a reconnection fails for another
// reason than a server that does not answer.
//
// A recording checks every second that its path still names the file it writes (same device
// and inode). A file deleted (its folder with it) or replaced ends the recording: Failed,
// FileGone(), the file finished as it stands (whoever moved it keeps a whole file), not logged
// (the caller says what follows). While the file is open its marker lies beside it
// (recording_finish.h); the marker goes once the file is finished whole.
//
// Ownership: held by the encode pipeline while attached, by the writer, and by its own send
// thread (shared_ptr), so a thread stuck in a call that cannot be interrupted (a name lookup)
// may outlive Stop safely.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "engine/media/core/av_ptr.h"
#include "engine/media/core/interfaces.h"
#include "engine/media/writer/send_progress.h"

namespace vexto::media {

class RecordingMarker;

// What every output of one encode shares: the encoders' parameters and time bases, and the
// encode's counts of frames pushed and dropped before encoding. Made by the pipeline once its
// encoders are open; read-only afterwards except for the atomic counts.
struct EncodedStreams {
  AVCodecParametersPtr video;
  AVCodecParametersPtr audio;
  AVRational video_tb{1, 1};
  AVRational audio_tb{1, 1};
  std::atomic<int64_t> frames_pushed{0};
  std::atomic<int64_t> frames_dropped{0};   // the frame queue was full
  std::atomic<int64_t> frames_repeated{0};  // the picture of the frame pushed before
};

struct SinkOptions {
  std::string name;     // the destination's name, empty for the lone server or a file
  std::string url;      // network target or file path
  std::string format;   // FFmpeg muxer
  bool network = true;  // false: a file (never retried, always closed whole)
  bool keep_retrying = true;
  bool recording = false;  // Matroska in clusters of about a second, flushed as written
  WriterLogger logger;     // may be empty; called on the send thread
};

class OutputSink : public std::enable_shared_from_this<OutputSink> {
 public:
  static constexpr int kMaxQueuedVideoPackets = 90;

  OutputSink(SinkOptions options, std::shared_ptr<EncodedStreams> streams);
  ~OutputSink();
  OutputSink(const OutputSink&) = delete;
  OutputSink& operator=(const OutputSink&) = delete;

  const SinkOptions& options() const { return options_; }

  // Starts the send thread.
  void Start();
  // Encode thread: queues a reference to the packet; never waits on the network.
  void Offer(const AVPacket* pkt);
  // No more packets will come: send what is queued, finish and end.
  void CloseInput();
  // The encode failed: the output ends Failed with the reason.
  void Fail(const std::string& reason);
  // Stops retrying. A live output sends what it has queued (and, unless close_input is false,
  // what its encode still hands it until CloseInput) first; any other is aborted.
  void BeginStop(bool close_input);
  // Aborts whatever is under way (any thread, no lock held).
  void Abort();
  // Waits for the send thread until `until`; joins it when it ended, otherwise lets it run out.
  // Then the status reads Stopped with the run's counts.
  bool FinishStop(std::chrono::steady_clock::time_point until);
  // Retrying: the wait ends now.
  void ReconnectNow();
  WriterStatus Status() const;
  // A recording: its file was deleted or replaced while written (any thread).
  bool FileGone() const { return file_gone_.load(); }

 private:
  enum class eSendEnd { Drained, Aborted, Failed };
  struct ConnectionEnd {
    bool finished = false;  // ended cleanly (trailer written)
    bool was_live = false;
    bool stalled = false;    // nothing went out for SendProgress::kStallAfter
    bool file_gone = false;  // a recording's file was deleted or replaced
    bool timed_out = false;  // our own deadline ended the attempt
    std::chrono::steady_clock::time_point last_progress{};  // stalled: data last went out
    std::string reason;
  };

  void SendLoop();
  ConnectionEnd RunConnection();
  // The three steps of a connection.
  // A recording's file gets its marker (recording_finish.h) once it exists.
  AVFormatOutputPtr OpenConnection(ConnectionEnd& end, std::unique_ptr<RecordingMarker>& marker);
  eSendEnd SendPackets(AVFormatContext* ctx, ConnectionEnd& end);
  // Writes the trailer (a file: and closes it); true when that went well.
  bool FinishConnection(AVFormatContext* ctx, ConnectionEnd& end);
  void MarkLive();
  // Send thread, while live: true once the connection is seen stalled (then it stays so).
  bool StallSeen();
  // Send thread, a recording: false once its path no longer names the file it writes.
  bool FileStillThere();
  // Send thread, while live: the stall or the lost file, with the connection's end set.
  bool Unhealthy(ConnectionEnd& end);
  void DropToNewestKeyFrame();  // mutex_ held
  void SetState(eWriterState state, const std::string& reason = {}, double retry_s = 0.0);
  void Log(const std::string& line);
  std::string Prefix() const;
  void SetIoDeadline(std::chrono::milliseconds from_now);
  static int Interrupt(void* opaque);

  const SinkOptions options_;
  const std::shared_ptr<EncodedStreams> streams_;
  const std::string where_;        // the URL with its key hidden
  const int64_t pushed_at_start_;  // the encode's counts when this output joined
  const int64_t dropped_at_start_;
  const int64_t repeated_at_start_;
  const AVOutputFormat* muxer_ = nullptr;

  mutable std::mutex mutex_;            // everything below
  std::condition_variable packets_cv_;  // packets queued, input closed, or aborting
  std::condition_variable wake_cv_;     // the retry wait and FinishStop's wait
  std::deque<AVPacketPtr> packets_;
  int queued_video_ = 0;
  bool need_key_ = false;  // packets were dropped: the next video sent is a key frame
  bool input_closed_ = false;
  bool stopping_ = false;
  bool reconnect_now_ = false;
  bool thread_running_ = false;
  bool stopped_ = false;
  WriterStatus status_;
  std::chrono::steady_clock::time_point retry_at_;

  // The send thread's own.
  std::string last_logged_failure_;
  bool failing_ = false;
  std::chrono::steady_clock::time_point down_since_;

  std::atomic<bool> abort_{false};
  std::atomic<int64_t> io_deadline_ns_{0};
  std::atomic<bool> deadline_hit_{false};
  std::atomic<int64_t> frames_sent_{0};
  std::atomic<int64_t> frames_dropped_{0};  // dropped here (queue full, waiting for a key)
  std::atomic<bool> file_gone_{false};

  // The send thread's own, for the connection under way.
  bool watching_ = false;  // live: the interrupt callback looks for a stall
  bool stalled_ = false;
  std::unique_ptr<TcpWatch> tcp_;
  SendProgress progress_;
  std::chrono::steady_clock::time_point next_reading_{};
  struct FileId {
    dev_t device = 0;
    ino_t inode = 0;
  };
  std::optional<FileId> file_id_;
  std::chrono::steady_clock::time_point next_file_check_{};

  std::thread thread_;
};

}  // namespace vexto::media

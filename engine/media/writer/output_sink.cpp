/*
 * Sends one output, a network destination or a recording file, from packets an EncodePipeline
 * offers. Offer queues packet references under mutex_, trimming the queue to a key frame when it
 * grows too long. The thread started by Start runs SendLoop: it opens a connection, writes packets
 * until the queue is drained, the output is aborted or a write fails, and then either retries with
 * a doubling delay (network outputs set to keep retrying) or fails. Every blocking FFmpeg call is
 * bounded by Interrupt, which checks abort, a stall seen from TCP readings or write completions,
 * and a per-call deadline. Status merges the sink's own counts with the pipeline's counts since
 * construction. Stopping is BeginStop, then FinishStop.
 */
#include "engine/media/writer/output_sink.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include <sys/stat.h>

#include "engine/media/core/media_types.h"
#include "engine/media/writer/failure_text.h"
#include "engine/media/writer/recording_finish.h"
#include "engine/media/writer/stream_encoders.h"
#include "engine/media/writer/thread_guard.h"

namespace vexto::media {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Opening the URL and writing the header each get a fresh 10 s.
constexpr milliseconds kConnectTimeout{10000};
constexpr milliseconds kWriteTimeout{5000};
// The trailer gets only 300 ms, so a stop is not held up by a slow close.
constexpr milliseconds kTrailerTimeout{300};
// Retry waits start at 1 s and double after each wait up to 30 s: 1, 2, 4, 8, 16, 30, 30...
constexpr double kFirstRetryDelay = 1.0;
constexpr double kLongestRetryDelay = 30.0;
// At most this many audio packets are kept while waiting for the first key frame; later ones are
// dropped.
constexpr size_t kMaxHeldAudio = 400;
constexpr milliseconds kFileCheckEvery{1000};
// How often a send thread waiting for packets looks at its connection and its file.
constexpr milliseconds kIdleCheckEvery{200};
constexpr const char* kStalledReason = "nada saiu para o servidor por 5 s";

// Monotonic nanoseconds, so a deadline fits in an atomic int64 that the interrupt callback can
// read.
int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
      .count();
}

std::string SecondsText(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", seconds);
  std::string out(text);
  // For example, 12.34 becomes "12,3".
  std::replace(out.begin(), out.end(), '.', ',');  // Portuguese decimal comma
  return out;
}

bool IsVideo(const AVPacketPtr& p) {
  return p->stream_index == kVideoStream;
}

bool IsKey(const AVPacketPtr& p) {
  // Only video packets can count as key frames.
  return IsVideo(p) && (p->flags & AV_PKT_FLAG_KEY);
}

}  // namespace

// The pipeline's counts are captured here, so Status reports only what happened after this output
// was made. muxer_ is null for an unknown format, which Start turns into a failure.
OutputSink::OutputSink(SinkOptions options, std::shared_ptr<EncodedStreams> streams)
    : options_(std::move(options)),
      streams_(std::move(streams)),
      where_(options_.network ? RedactedUrl(options_.url) : options_.url),
      pushed_at_start_(streams_->frames_pushed.load()),
      dropped_at_start_(streams_->frames_dropped.load()),
      repeated_at_start_(streams_->frames_repeated.load()),
      muxer_(av_guess_format(options_.format.c_str(), nullptr, nullptr)) {}

OutputSink::~OutputSink() {
  // FinishStop joined or detached the thread; an output dropped without it lets it run out.
  if (thread_.joinable()) thread_.detach();
}

// A nonzero return makes FFmpeg abandon the blocking call.
int OutputSink::Interrupt(void* opaque) {
  auto* self = static_cast<OutputSink*>(opaque);
  // A file is still closed properly after an abort (its trailer written); only its own
  // deadline interrupts it.
  if (self->abort_.load() && self->options_.network) return 1;
  // Called on the send thread while a call blocks: a stalled server ends the call.
  if (self->StallSeen()) return 1;
  // deadline_hit_ records that the deadline ended the call, rather than an abort or a stall;
  // callers read it to tell a timeout.
  if (NowNs() > self->io_deadline_ns_.load()) {
    self->deadline_hit_.store(true);
    return 1;
  }
  return 0;
}

void OutputSink::SetIoDeadline(milliseconds from_now) {
  // Cleared before each new deadline, so an earlier call's timeout is not read as this one's.
  deadline_hit_.store(false);
  io_deadline_ns_.store(NowNs() +
                        std::chrono::duration_cast<std::chrono::nanoseconds>(from_now).count());
}

std::string OutputSink::Prefix() const {
  // With options_.name "A", a recording logs as "Gravação (A)".
  const std::string what = options_.recording ? "Gravação" : "Streaming";
  return options_.name.empty() ? what : what + " (" + options_.name + ")";
}

void OutputSink::Log(const std::string& line) {
  if (!options_.logger) return;
  // A logger that throws loses its line, never the output.
  (void)GuardedCall([&] { options_.logger(line); });
}

void OutputSink::SetState(eWriterState state, const std::string& reason, double retry_s) {
  std::lock_guard lock(mutex_);
  // Failed sticks, and nothing changes after FinishStop. retry_at_ is set for every state but only
  // read while Retrying.
  if (status_.state == eWriterState::Failed || stopped_) return;  // only Stop leaves Failed
  status_.state = state;
  status_.reason = reason;
  status_.retry_delay_s = retry_s;
  retry_at_ = Clock::now() +
              std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(retry_s));
  if (state != eWriterState::Live) status_.bitrate_kbps = 0.0;
}

void OutputSink::Start() {
  // An unknown muxer fails the output without starting a thread.
  if (muxer_ == nullptr) {
    Fail("formato '" + options_.format + "' não existe");
    return;
  }
  SetState(eWriterState::Connecting);
  {
    std::lock_guard lock(mutex_);
    // Set before the thread starts, so FinishStop cannot return early.
    thread_running_ = true;
  }
  auto self = shared_from_this();
  thread_ = std::thread([self] {
    NameThisThread(self->options_.recording ? "vexto-record" : "vexto-send");
    self->SendLoop();
    std::lock_guard lock(self->mutex_);
    self->thread_running_ = false;
    self->wake_cv_.notify_all();
  });
}

void OutputSink::Offer(const AVPacket* pkt) {
  if (abort_.load()) return;
  // Cloned before taking the lock, so the lock is held only for the queue work.
  AVPacketPtr copy(av_packet_clone(pkt));  // a reference: the data is shared, not copied
  std::lock_guard lock(mutex_);
  // Packets arriving after CloseInput, or a failed clone, are ignored.
  if (input_closed_ || !copy) return;
  if (IsVideo(copy)) ++queued_video_;
  packets_.push_back(std::move(copy));
  if (queued_video_ > kMaxQueuedVideoPackets) {
    // Too slow for the program: the oldest packets go, up to the next key frame, so what is
    // sent next decodes cleanly.
    bool dropped_video = false;
    // Packets are popped from the front until the video count is back under the cap, at least one
    // video packet has gone, and the front is a key frame. If no key frame remains, the queue
    // empties. Audio in front goes with the video.
    while (!packets_.empty() &&
           (queued_video_ > kMaxQueuedVideoPackets || !dropped_video || !IsKey(packets_.front()))) {
      if (IsVideo(packets_.front())) {
        --queued_video_;
        frames_dropped_.fetch_add(1);
        dropped_video = true;
      }
      packets_.pop_front();
    }
    // need_key_ makes the sender skip non-key video until a key frame arrives, in case it had
    // already started.
    need_key_ = true;
  }
  packets_cv_.notify_one();
}

void OutputSink::CloseInput() {
  std::lock_guard lock(mutex_);
  input_closed_ = true;
  packets_cv_.notify_all();
}

void OutputSink::Fail(const std::string& reason) {
  // The state is set before Abort, so the reason stays after the thread ends.
  SetState(eWriterState::Failed, reason);
  Abort();
}

void OutputSink::BeginStop(bool close_input) {
  bool live = false;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    if (close_input) input_closed_ = true;
    live = status_.state == eWriterState::Live;
    packets_cv_.notify_all();
    wake_cv_.notify_all();
  }
  // A Live output keeps running to send what is queued, draining it when input is closed. Any
  // other state has no connection to drain into, so it aborts at once.
  if (!live) Abort();
}

void OutputSink::Abort() {
  abort_.store(true);
  std::lock_guard lock(mutex_);  // orders the flag before any waiter's next check
  packets_cv_.notify_all();
  wake_cv_.notify_all();
}

bool OutputSink::FinishStop(Clock::time_point until) {
  // Waits until `until` for the thread, then joins it or detaches it. The output then leaves any
  // state, Failed included, for Stopped; this is the only way out of Failed.
  bool done = false;
  {
    std::unique_lock lock(mutex_);
    done = wake_cv_.wait_until(lock, until, [&] { return !thread_running_; });
  }
  if (thread_.joinable()) {
    if (done) {
      thread_.join();
    } else {
      thread_.detach();
    }
  }
  std::lock_guard lock(mutex_);
  stopped_ = true;
  // Whatever was pushed and not sent is dropped: the counts add up to the frames pushed.
  const int64_t pushed = streams_->frames_pushed.load() - pushed_at_start_;
  // Dropped becomes frames pushed since construction minus frames sent, floored at 0, so it covers
  // encode drops and unsent frames alike.
  frames_dropped_.store(std::max<int64_t>(0, pushed - frames_sent_.load()));
  status_.state = eWriterState::Stopped;
  status_.reason.clear();
  status_.bitrate_kbps = 0.0;
  status_.retry_delay_s = 0.0;
  return done;
}

// Wakes SendLoop's retry wait and restarts the backoff.
void OutputSink::ReconnectNow() {
  std::lock_guard lock(mutex_);
  reconnect_now_ = true;
  wake_cv_.notify_all();
}

WriterStatus OutputSink::Status() const {
  WriterStatus status;
  bool stopped = false;
  {
    std::lock_guard lock(mutex_);
    status = status_;
    stopped = stopped_;
    // retry_in_s is the time left until retry_at_, never negative.
    if (status.state == eWriterState::Retrying) {
      status.retry_in_s =
          std::max(0.0, std::chrono::duration<double>(retry_at_ - Clock::now()).count());
    }
  }
  status.frames_sent = frames_sent_.load();
  status.frames_dropped = frames_dropped_.load();
  status.frames_dropped_by_encode = streams_->frames_dropped.load() - dropped_at_start_;
  status.frames_repeated = streams_->frames_repeated.load() - repeated_at_start_;
  // Until stopped, the encode's drops are added here; FinishStop's total already contains them.
  if (!stopped) status.frames_dropped += status.frames_dropped_by_encode;
  return status;
}

void OutputSink::SendLoop() {
  // The retry delay survives across connections and is reset only on a lost or stalled connection,
  // or when the operator asks.
  double delay = kFirstRetryDelay;
  // The outage began with a stall and no reconnection has failed otherwise than by a server
  // that does not answer (a stalled one does not).
  bool stalled = false;
  while (!abort_.load()) {
    if (stalled) {
      SetState(eWriterState::Stalled, kStalledReason);
    } else {
      SetState(eWriterState::Connecting);
    }
    ConnectionEnd end;
    // An exception from RunConnection becomes an unfinished end with a reason, so it is logged and
    // retried like any failure.
    if (const auto error = GuardedCall([&] { end = RunConnection(); })) {
      // Not a failure the connection knows: said once like any other and retried.
      end = {};
      end.reason = "erro inesperado em " +
                   std::string(options_.recording ? "vexto-record" : "vexto-send") + ": " + *error;
    }
    // finished comes from a drained queue, or from a file finished after an abort.
    if (end.finished || abort_.load()) break;
    if (end.stalled) {
      // Retried as a lost connection; off the air since data last went out.
      delay = kFirstRetryDelay;
      // The outage is measured from when data last went out, not from when the stall was noticed.
      down_since_ = end.last_progress;
      Log(Prefix() + ": travado — nada saiu para " + where_ + " por 5 s");
      last_logged_failure_ = end.reason;
      stalled = true;
    } else if (end.file_gone) {
      // Not logged here: the recording's owner says what follows (a new file, or why not).
    } else if (end.was_live && options_.network) {
      delay = kFirstRetryDelay;
      down_since_ = Clock::now();
      Log(Prefix() + ": conexão perdida com " + where_ + " — " + end.reason);
      last_logged_failure_ = end.reason;
      stalled = false;
    } else {
      // While retrying, the same failure text is logged once; down_since_ is set only at the first
      // failure of an outage.
      if (end.reason != last_logged_failure_ || end.was_live) {
        if (!failing_) down_since_ = Clock::now();
        Log(Prefix() + ": falha em " + where_ + " — " + end.reason);
        last_logged_failure_ = end.reason;
      }
      // A timeout keeps a stall outage shown as Stalled, because a stalled server does not answer
      // either.
      if (!end.timed_out) stalled = false;
    }
    // Tells MarkLive to log the outage's length when the next connection comes up.
    failing_ = true;
    {
      std::lock_guard lock(mutex_);
      // No retry once a stop has begun.
      if (stopping_) break;
    }
    // A file, or a network output not set to keep retrying, fails on its first unfinished end.
    if (!options_.keep_retrying || !options_.network) {
      SetState(eWriterState::Failed, end.reason);
      Abort();
      break;
    }
    if (stalled) {
      SetState(eWriterState::Stalled, kStalledReason, delay);
    } else {
      SetState(eWriterState::Retrying, end.reason, delay);
    }
    const auto until = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                          std::chrono::duration<double>(delay));
    {
      std::unique_lock lock(mutex_);
      // The wait ends early for a stop, an abort, or a ReconnectNow.
      wake_cv_.wait_until(lock, until,
                          [&] { return stopping_ || reconnect_now_ || abort_.load(); });
      if (stopping_ || abort_.load()) break;
      // Halving before the doubling below gives a 1 s next wait.
      if (reconnect_now_) delay = kFirstRetryDelay / 2;  // the operator asked: start over
      reconnect_now_ = false;
    }
    delay = std::min(delay * 2, kLongestRetryDelay);
  }
}

// Logs the outage length only when this connection ends an outage, then clears the failure memory.
void OutputSink::MarkLive() {
  SetState(eWriterState::Live);
  if (failing_) {
    const double outage = std::chrono::duration<double>(Clock::now() - down_since_).count();
    Log(Prefix() + ": conectado de novo a " + where_ + " depois de " + SecondsText(outage) +
        " s fora do ar");
    failing_ = false;
    last_logged_failure_.clear();
  }
}

OutputSink::ConnectionEnd OutputSink::RunConnection() {
  ConnectionEnd end;
  std::unique_ptr<RecordingMarker> marker;
  // On failure OpenConnection leaves the reason in `end`, and was_live stays false.
  AVFormatOutputPtr ctx = OpenConnection(end, marker);
  if (!ctx) return end;
  end.was_live = true;
  MarkLive();
  const auto now = Clock::now();
  // Stall watching applies only to network outputs; stalled_ and progress_ restart with each
  // connection.
  watching_ = options_.network;
  stalled_ = false;
  progress_.Start(now);
  next_reading_ = now;
  next_file_check_ = now + kFileCheckEvery;
  const eSendEnd how = SendPackets(ctx.get(), end);
  watching_ = false;
  tcp_.reset();
  bool whole = false;
  // Drained always gets a trailer. After an abort only a file is finished; a network connection is
  // just dropped. After a failure only a file moved away is finished.
  switch (how) {
    case eSendEnd::Drained:
      whole = FinishConnection(ctx.get(), end);
      end.finished = true;
      break;
    case eSendEnd::Aborted:
      if (!options_.network) {  // a file keeps what it has
        whole = FinishConnection(ctx.get(), end);
        end.finished = true;
      }
      break;
    case eSendEnd::Failed:
      // A file moved away is still somebody's: it is finished where it went.
      if (end.file_gone) whole = FinishConnection(ctx.get(), end);
      break;
  }
  ctx.reset();
  file_id_.reset();
  // The marker of a file replaced names somebody else's file now: it goes too.
  if (marker && (whole || end.file_gone)) marker->Finished();
  return end;
}

AVFormatOutputPtr OutputSink::OpenConnection(ConnectionEnd& end,
                                             std::unique_ptr<RecordingMarker>& marker) {
  const bool network = options_.network;
  const std::optional<int> tcp_port = network ? TcpPortOf(options_.url) : std::nullopt;
  // Sockets open before connecting, compared afterwards by TcpWatch::Find, which is given the
  // port.
  const std::set<ino_t> sockets_before = tcp_port ? TcpWatch::SocketsNow() : std::set<ino_t>{};
  if (network) {
    // The host is checked first; a name that does not resolve ends the attempt before any context
    // is made.
    if (auto dns = CheckHostResolves(options_.url)) {
      end.reason = *dns;
      return nullptr;
    }
  }
  AVFormatContext* raw = nullptr;
  int ret = avformat_alloc_output_context2(&raw, muxer_, nullptr, options_.url.c_str());
  AVFormatOutputPtr ctx(raw);
  if (ret < 0 || !ctx) {
    end.reason = DescribeOutputFailure(eOutputStage::Connect, ret, false, options_.url, network);
    return nullptr;
  }
  // Installed before any I/O, so opening, the header and every write are bounded by Interrupt.
  ctx->interrupt_callback = {&OutputSink::Interrupt, this};
  // Video is created first and audio second; write uses each packet's stream_index as it stands to
  // pick ctx->streams.
  AVStream* vs = avformat_new_stream(ctx.get(), nullptr);
  AVStream* as = avformat_new_stream(ctx.get(), nullptr);
  if (vs == nullptr || as == nullptr ||
      avcodec_parameters_copy(vs->codecpar, streams_->video.get()) < 0 ||
      avcodec_parameters_copy(as->codecpar, streams_->audio.get()) < 0) {
    end.reason = "sem memória para a saída";
    return nullptr;
  }
  // These time bases may be changed by the header write, which is why write rescales to
  // ctx->streams' time base.
  vs->time_base = streams_->video_tb;
  vs->avg_frame_rate = {kProgramRateNum, kProgramRateDen};
  vs->r_frame_rate = vs->avg_frame_rate;
  as->time_base = streams_->audio_tb;

  // Muxers flagged AVFMT_NOFILE do their own I/O, so avio_open2 is skipped.
  if (!(muxer_->flags & AVFMT_NOFILE)) {
    SetIoDeadline(kConnectTimeout);
    ret = avio_open2(&ctx->pb, options_.url.c_str(), AVIO_FLAG_WRITE, &ctx->interrupt_callback,
                     nullptr);
    if (ret < 0) {
      end.timed_out = deadline_hit_.load();
      end.reason = DescribeOutputFailure(eOutputStage::Connect, ret, deadline_hit_.load(),
                                         options_.url, network);
      return nullptr;
    }
    if (!network) {
      struct stat st {};
      if (stat(options_.url.c_str(), &st) == 0) {
        // The file's device and inode are recorded right after opening, so a later replacement at
        // the same path can be noticed.
        file_id_ = FileId{st.st_dev, st.st_ino};
        // A device (/dev/full) gets no marker beside it.
        if (options_.recording && S_ISREG(st.st_mode)) marker = RecordingMarker::Open(options_.url);
      }
    }
  }
  AVDictionaryOwner mux_options;
  // Keeps the FLV muxer from going back to fill in duration and file size, which a live connection
  // cannot do.
  if (options_.format == "flv") mux_options.Set("flvflags", "no_duration_filesize");
  if (options_.recording) {
    // Short clusters reach the disk as they close: a killed console loses about a second.
    mux_options.Set("cluster_time_limit", "1000");
    ctx->flags |= AVFMT_FLAG_FLUSH_PACKETS;
  }
  SetIoDeadline(kConnectTimeout);
  ret = avformat_write_header(ctx.get(), mux_options.Address());
  if (ret < 0) {
    end.timed_out = deadline_hit_.load();
    end.reason = DescribeOutputFailure(eOutputStage::Header, ret, deadline_hit_.load(),
                                       options_.url, network);
    return nullptr;
  }
  // tcp_ stays null when no port was found, and progress then comes from completed writes.
  if (tcp_port) tcp_ = TcpWatch::Find(sockets_before, *tcp_port);
  return ctx;
}

bool OutputSink::StallSeen() {
  // Once a stall is seen it holds until the next connection. The socket is read at most once per
  // SendProgress::kSampleEvery.
  if (!watching_) return false;
  if (stalled_) return true;
  const auto now = Clock::now();
  if (tcp_ && now >= next_reading_) {
    next_reading_ = now + SendProgress::kSampleEvery;
    if (const auto reading = tcp_->Read()) progress_.Observe(*reading, now);
  }
  stalled_ = progress_.Stalled(now);
  return stalled_;
}

bool OutputSink::FileStillThere() {
  // Checked at most once a second and true in between. A deleted file fails stat; a replaced one
  // has a different device or inode.
  if (!file_id_) return true;
  const auto now = Clock::now();
  if (now < next_file_check_) return true;
  next_file_check_ = now + kFileCheckEvery;
  struct stat st {};
  return stat(options_.url.c_str(), &st) == 0 && st.st_dev == file_id_->device &&
         st.st_ino == file_id_->inode;
}

bool OutputSink::Unhealthy(ConnectionEnd& end) {
  if (options_.recording && !FileStillThere()) {
    file_gone_.store(true);
    end.file_gone = true;
    end.reason = "o arquivo foi apagado ou substituído";
    return true;
  }
  if (StallSeen()) {
    end.stalled = true;
    end.last_progress = progress_.LastProgress();
    end.reason = kStalledReason;
    return true;
  }
  return false;
}

// The caller holds mutex_. Everything before the newest key frame goes, and its video is counted
// as dropped; with no key frame nothing goes.
void OutputSink::DropToNewestKeyFrame() {
  auto newest_key = packets_.end();
  for (auto it = packets_.begin(); it != packets_.end(); ++it) {
    if (IsKey(*it)) newest_key = it;
  }
  if (newest_key == packets_.end()) return;
  for (auto it = packets_.begin(); it != newest_key; ++it) {
    if (IsVideo(*it)) {
      --queued_video_;
      frames_dropped_.fetch_add(1);
    }
  }
  packets_.erase(packets_.begin(), newest_key);
}

OutputSink::eSendEnd OutputSink::SendPackets(AVFormatContext* ctx, ConnectionEnd& end) {
  // A new network connection starts at the newest queued key frame.
  if (options_.network) {
    std::lock_guard lock(mutex_);
    DropToNewestKeyFrame();
  }
  // The first key frame's pts becomes 0 and audio is shifted by the same instant. With time bases
  // of 1/30000 and 1/48000, video pts 9009 (0.3 s) gives an audio offset of 14400.
  const AVRational video_tb = streams_->video_tb;
  const AVRational audio_tb = streams_->audio_tb;
  bool started = false;
  int64_t video_offset = 0;
  int64_t audio_offset = 0;
  std::vector<AVPacketPtr> held_audio;
  int64_t window_bytes = 0;
  auto window_start = Clock::now();

  auto write = [&](AVPacketPtr pkt) -> int {
    const bool video = IsVideo(pkt);
    const int64_t offset = video ? video_offset : audio_offset;
    if (pkt->pts != AV_NOPTS_VALUE) pkt->pts -= offset;
    if (pkt->dts != AV_NOPTS_VALUE) pkt->dts -= offset;
    av_packet_rescale_ts(pkt.get(), video ? video_tb : audio_tb,
                         ctx->streams[pkt->stream_index]->time_base);
    // Bytes count even when the write fails; the rate is taken over windows of at least one
    // second.
    window_bytes += pkt->size;
    SetIoDeadline(kWriteTimeout);
    const int rc = av_interleaved_write_frame(ctx, pkt.get());
    if (rc >= 0) {
      // Without a TCP reading, a completed write is the progress signal.
      if (!tcp_) progress_.NoteWriteDone(Clock::now());
      if (video) frames_sent_.fetch_add(1);
      std::lock_guard lock(mutex_);
      const double seconds = std::chrono::duration<double>(Clock::now() - window_start).count();
      if (seconds >= 1.0) {
        status_.bitrate_kbps = window_bytes * 8.0 / seconds / 1000.0;
        window_bytes = 0;
        window_start = Clock::now();
      }
    }
    return rc;
  };

  while (true) {
    AVPacketPtr pkt;
    {
      std::unique_lock lock(mutex_);
      const auto ready = [&] { return !packets_.empty() || input_closed_ || abort_.load(); };
      // The wait runs in 200 ms slices, so stalls and a moved file are noticed while idle.
      while (!packets_cv_.wait_for(lock, kIdleCheckEvery, ready)) {
        lock.unlock();
        // Nothing to send is no stall: only a connection read tells whether data still leaves.
        if (!tcp_) progress_.NoteWriteDone(Clock::now());
        const bool unhealthy = Unhealthy(end);
        lock.lock();
        if (unhealthy) return eSendEnd::Failed;
      }
      if (abort_.load()) return eSendEnd::Aborted;
      if (packets_.empty()) return eSendEnd::Drained;  // input closed and everything is sent
      pkt = std::move(packets_.front());
      packets_.pop_front();
      if (IsVideo(pkt)) {
        --queued_video_;
        // Once started, after a trim, video is skipped until a key frame.
        if (need_key_ && started) {
          if (!IsKey(pkt)) {
            frames_dropped_.fetch_add(1);
            continue;
          }
          need_key_ = false;
        }
      }
    }
    int ret = 0;
    // Before the first key frame, audio is held (up to 400 packets) and non-key video is dropped.
    if (!started) {
      if (!IsVideo(pkt)) {
        if (held_audio.size() < kMaxHeldAudio) held_audio.push_back(std::move(pkt));
        continue;
      }
      if (!(pkt->flags & AV_PKT_FLAG_KEY)) {
        frames_dropped_.fetch_add(1);
        continue;
      }
      started = true;
      {
        std::lock_guard lock(mutex_);
        need_key_ = false;
      }
      video_offset = pkt->pts;
      audio_offset = av_rescale_q(video_offset, video_tb, audio_tb);
      ret = write(std::move(pkt));
      for (AVPacketPtr& a : held_audio) {
        if (ret < 0) break;
        // Held audio older than the key frame is dropped, since it would get negative timestamps.
        if (a->pts >= audio_offset) ret = write(std::move(a));
      }
      held_audio.clear();
    } else if (!IsVideo(pkt) && pkt->pts < audio_offset) {
      continue;
    } else {
      ret = write(std::move(pkt));
    }
    if (ret < 0) {
      if (abort_.load()) return eSendEnd::Aborted;
      // A write cut short by the stall check or the deadline is treated as a stall.
      if (options_.network && (stalled_ || deadline_hit_.load())) {
        // A write that could not finish in time: nothing went out meanwhile.
        end.stalled = true;
        end.last_progress = progress_.LastProgress();
        end.reason = kStalledReason;
        return eSendEnd::Failed;
      }
      end.reason = DescribeOutputFailure(eOutputStage::Send, ret, deadline_hit_.load(),
                                         options_.url, options_.network);
      return eSendEnd::Failed;
    }
    // Health is checked after every successful write as well as while idle.
    if (Unhealthy(end)) return eSendEnd::Failed;
  }
}

bool OutputSink::FinishConnection(AVFormatContext* ctx, ConnectionEnd& end) {
  SetIoDeadline(kTrailerTimeout);
  int ret = av_write_trailer(ctx);
  // A file's I/O is closed here so that a close error is reported; network I/O is left to the
  // context's release.
  if (!options_.network && ret >= 0 && ctx->pb != nullptr) ret = avio_closep(&ctx->pb);
  // A file moved away gets no failure line, because its owner reports what follows.
  if (ret < 0 && !options_.network && !end.file_gone) {
    end.reason = DescribeOutputFailure(eOutputStage::Finish, ret, false, options_.url, false);
    Log(Prefix() + ": " + end.reason);
  }
  return ret >= 0;
}

}  // namespace vexto::media

#include "engine/media/reader/decode_session.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>

#include "engine/media/core/bounded_lock.h"
#include "engine/media/core/media_types.h"
#include "engine/media/core/thread_guard.h"
#include "engine/media/reader/audio_fifo.h"
#include "engine/media/reader/deinterlacer.h"
#include "engine/media/reader/file_reader.h"
#include "engine/media/reader/program_timeline.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
}

namespace vexto::media {
namespace {

// A source picture covers a program frame's time when it starts no later than 1 ms after it
// (containers with millisecond time stamps round frame times by up to half a millisecond).
constexpr double kCoverTolerance = 0.001;
// Decoded pictures waiting for their sound before the sound is given up as missing (a badly
// interleaved file), by count and by size (an 8K picture is 50 MB); and the sound held while
// waiting for pictures, in samples.
constexpr size_t kMaxVideoAhead = 24;
constexpr int64_t kMaxVideoAheadBytes = int64_t{160} << 20;
constexpr size_t kMaxAudioAhead = 10 * kAudioSampleRate;
// One program frame, in seconds.
constexpr double kFrameSeconds = static_cast<double>(kProgramRateDen) / kProgramRateNum;
// A puller that pulls again sooner than this, on average, is waiting for the decoder, not keeping
// a program clock (a test, a benchmark pulling as fast as it goes): it has no time to keep. Well
// under the program frame (the pump pulls every 33 ms, twice as often on a test's fast clock), and
// well over a puller that naps a few milliseconds between pulls on a loaded machine.
constexpr double kMinPullPeriod = 0.012;
// A puller whose last pull is older than this many of its periods has stopped (a pause): no
// picture is dropped for it.
constexpr double kStoppedAfterPeriods = 4.0;
// The decode thread keeps up when a program frame's pictures cost it at most this share of the
// puller's period; below that, a late picture is a moment's delay, never a reason to drop any.
constexpr double kKeepsUpShare = 0.9;
// Weights of a new time between pulls in the running mean of the puller's period: shorter ones
// count more, so a puller waiting for the decoder is not taken for a clock when a loaded machine
// (or a sanitizer) stretches a few of its pulls.
constexpr double kPeriodDown = 0.5;
constexpr double kPeriodUp = 0.1;
// Weight of a new measure of a picture's decoding cost in its running mean.
constexpr double kCostWeight = 0.2;
// A file whose data ends this many program frames before its container's duration is cut short.
constexpr int64_t kTruncatedFrames = 15;
// What this console decodes in real time beside its other work on two cores: pictures up to 4K,
// and at most the picture area a second of 1080p at 59.94 (with a hair of room for rounding).
constexpr int64_t kMaxPicturePixels = int64_t{4096} * 2304;
constexpr double kMaxPixelRate = 1920.0 * 1080.0 * 60000.0 / 1001.0 * 1.01;
// How long a pull that must not wait for decoding may wait for the queue's lock.
constexpr std::chrono::microseconds kLockPatience{2000};
// How often a decode thread waiting for the puller's second pull looks for it.
constexpr std::chrono::milliseconds kAwaitPaceStep{2};
// How often a decode thread with a full queue looks for room.
constexpr std::chrono::milliseconds kRoomPoll{4};
// A jump in the sound's time stamps larger than this is a gap, filled with silence.
constexpr int64_t kAudioGapSamples = kAudioSampleRate / 20;
// Decoder threads for the picture: two. On the two-core machines the console is made for,
// FFmpeg's own choice (three) cost the same CPU in the full-load benchmark and one decoding
// context more; one thread alone cost more (no overlap with the rest of the work).
// Under ThreadSanitizer the decoder runs on the decode thread alone: FFmpeg's own threads hand
// buffers over through atomics in code that is not instrumented, which the sanitizer cannot
// follow; the reader's own threads are checked all the same.
#if defined(__SANITIZE_THREAD__)
constexpr int kVideoDecoderThreads = 1;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr int kVideoDecoderThreads = 1;
#else
constexpr int kVideoDecoderThreads = 2;
#endif
#else
constexpr int kVideoDecoderThreads = 2;
#endif

// A failed open in the operator's words.
std::string OpenFailureText(int err) {
  if (err == AVERROR(ENOENT)) return "o arquivo não existe";
  if (err == AVERROR(EACCES)) return "sem permissão de leitura";
  if (err == AVERROR_INVALIDDATA) return "não é um arquivo de mídia";
  return "não abre (" + AvErrorText(err) + ")";
}

// A number for the operator: `digits` decimals, decimal comma (whatever the C locale says).
std::string Decimal(double value, int digits) {
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, digits);
  std::string text(buf, r.ptr);
  std::replace(text.begin(), text.end(), '.', ',');
  return text;
}

// True the first time a notice of this kind is asked for about this file in the life of the
// process (a looping item opens its file again at every loop; the log says it once). The last
// 64 are remembered.
bool FirstNotice(const char* kind, const std::string& path) {
  static std::mutex mutex;
  static std::deque<std::string> said;
  std::string key = std::string(kind) + '\n' + path;
  std::lock_guard lock(mutex);
  if (std::find(said.begin(), said.end(), key) != said.end()) return false;
  said.push_back(std::move(key));
  if (said.size() > 64) said.pop_front();
  return true;
}

// The test hook: files whose path holds `part` cost the decode thread `delay` more a picture.
struct PictureDelayHook {
  std::mutex mutex;
  std::string part;
  std::chrono::milliseconds delay{0};
};

PictureDelayHook& DelayHook() {
  static PictureDelayHook hook;
  return hook;
}

std::chrono::milliseconds PictureDelayFor(const std::string& path) {
  PictureDelayHook& hook = DelayHook();
  std::lock_guard lock(hook.mutex);
  if (hook.part.empty() || path.find(hook.part) == std::string::npos) return {};
  return hook.delay;
}

// An image file (PNG, JPEG, ...) under any name: FFmpeg reads it with one of its image demuxers.
bool IsImageFormat(const AVInputFormat* format) {
  if (format == nullptr || format->name == nullptr) return false;
  const std::string_view name = format->name;
  return name == "image2" || (name.size() > 5 && name.substr(name.size() - 5) == "_pipe");
}

int InterruptCallback(void* opaque) {
  return static_cast<std::atomic<bool>*>(opaque)->load(std::memory_order_relaxed) ? 1 : 0;
}

double Seconds(int64_t ts, AVRational tb) {
  return static_cast<double>(ts) * av_q2d(tb);
}

AVCodecContextPtr OpenDecoder(const AVStream* stream, int threads) {
  const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
  if (codec == nullptr) return nullptr;
  AVCodecContextPtr ctx(avcodec_alloc_context3(codec));
  if (!ctx) return nullptr;
  if (avcodec_parameters_to_context(ctx.get(), stream->codecpar) < 0) return nullptr;
  ctx->pkt_timebase = stream->time_base;
  ctx->thread_count = threads;
  if (threads != 1) ctx->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
  if (avcodec_open2(ctx.get(), codec, nullptr) < 0) return nullptr;
  return ctx;
}

}  // namespace

// The decoding state of one session; every member is touched by the worker thread only
// (after the opening thread hands it over by starting that thread).
class DecodeWorker {
 public:
  explicit DecodeWorker(DecodeSession& session) : s_(session) {}

  // false when the file cannot be played, with the reason in `failure`.
  bool Open(const std::string& path, std::string& failure);
  void Run();
  // When pictures were dropped to keep time and the log has not said so yet, says it (once a
  // file for the life of the process). The decode thread at the last frame; the session's
  // destructor after joining it otherwise.
  void ReportBehind();

 private:
  struct DecodedPicture {
    double t = 0.0;  // media seconds
    uint64_t serial = 0;
    AVFramePtr frame;
  };
  // How the worker spares its time when it cannot decode every picture in time: kNonRef, the
  // decoder skips the pictures nothing refers to; kToKey, no picture is decoded until a key frame.
  enum class Skip : uint8_t { kNone, kNonRef, kToKey };
  // The puller's normal play as the session saw it at the last turn of Run.
  struct Pace {
    bool valid = false;  // a pull of this epoch in normal play, by a puller keeping a clock
    int64_t want = -1;   // the frame its last pull asked for
    std::chrono::steady_clock::time_point pulled;  // when
    double period = 0.0;                           // seconds between its pulls
  };

  void BeginEpoch(uint64_t epoch, int64_t target);
  void LearnPictureShift();
  void RetrySeek();
  void SetPictureShift(double t);
  void SeekTo(int64_t target, double backoff_seconds);
  bool TryEmit();
  bool Feed();
  void Decode(AVCodecContext* ctx, const AVPacket* packet, bool video);
  void Deinterlace(AVFrame* frame);
  void OnVideoFrame(AVFrame* frame);
  void OnAudioFrame(const AVFrame* frame);
  bool EnsureResampler(const AVFrame* frame);
  void Push(ProgramFrame frame);
  void MarkDone();
  void ReadPace();
  void AwaitPace();
  double LeadSeconds() const;
  bool DropPicture();
  void StopDecodingUntilKey(double lead);
  int64_t InFlight() const;
  void MeasureCost(double seconds, int pictures, bool key);
  bool PicturesAheadFull() const;
  void CheckDataEnd();
  // Room in the queue for one more frame (under the session's lock).
  bool Room() const;

  DecodeSession& s_;
  AVFormatInputPtr fmt_;
  AVCodecContextPtr vdec_;
  AVCodecContextPtr adec_;
  int vindex_ = -1;
  int aindex_ = -1;
  AVRational vtb_{1, 1};
  AVRational atb_{1, 1};
  double origin_ = 0.0;              // media time 0, in seconds of the container's clock
  double frame_seconds_ = 1.0 / 30;  // one source picture, when time stamps are missing
  // Media time 0 shows the first picture: its time stamp from the start of the file, when
  // the container's start time misses it (decoder delay in files without presentation times).
  double picture_shift_ = 0.0;
  bool shift_known_ = false;
  int64_t container_last_ = -1;  // last program frame by the container's duration

  AVPacketPtr packet_ = MakeAVPacket();
  AVFramePtr decoded_ = MakeAVFrame();
  // Files flagged interlaced: their pictures go through it before OnVideoFrame. What it holds
  // belongs to the demuxer position of deinterlaced_serial_ (older pictures are dropped).
  std::unique_ptr<Deinterlacer> deinterlacer_;
  uint64_t deinterlaced_serial_ = 0;

  SwrContextPtr swr_;
  int swr_rate_ = 0;
  int swr_format_ = -1;
  AVChannelLayout swr_layout_{};
  std::vector<int16_t> convert_buffer_;

  // Epoch state.
  uint64_t epoch_ = UINT64_MAX;
  int64_t next_ = 0;    // next program frame to make
  int64_t target_ = 0;  // first program frame of the epoch
  bool finished_ = false;
  bool at_start_ = true;  // the demuxer has not moved since open
  bool demux_eof_ = false;
  bool video_eof_ = false;
  bool audio_eof_ = false;
  bool verify_seek_ = false;
  int seek_attempts_ = 0;
  uint64_t seek_serial_ = 0;  // counts demuxer seeks
  std::deque<DecodedPicture> pictures_;
  AVFramePtr current_picture_;
  double current_picture_t_ = 0.0;
  uint64_t current_serial_ = 0;
  uint64_t emitted_serial_ = 0;  // the picture of the frame made last (0: none)
  uint64_t picture_serial_ = 0;  // counts decoded pictures
  int64_t picture_bytes_ = 0;    // one decoded picture
  double last_picture_t_ = -1.0;
  double content_end_ = -1.0;  // end of the data decoded in this epoch, media seconds
  AudioFifo fifo_;

  // Keeping time (normal play).
  Pace pace_;
  Skip skip_ = Skip::kNone;
  bool deep_ = false;  // this epoch dropped pictures: frames may queue up to kCatchUpDepth
  double pictures_per_frame_ = 1.0;  // source pictures per program frame
  double picture_cost_ = -1.0;       // decode thread's seconds per picture (running mean)
  double key_cost_ = -1.0;           // the same for key frames
  double unattributed_cost_ = 0.0;   // spent on pictures that have not come out yet
  // What playing showed, for the log: video packets read, dropped unsent, sent; pictures out.
  int64_t packets_read_ = 0;
  int64_t packets_dropped_ = 0;
  int64_t packets_sent_ = 0;
  int64_t pictures_out_ = 0;
  int64_t sent_at_flush_ = 0;  // the two counts when the decoder was last flushed
  int64_t out_at_flush_ = 0;
  bool dropped_ = false;   // pictures were spared to keep time
  bool reported_ = false;  // the log said so
  double max_lag_ = 0.0;   // how far the picture on air fell behind its frame's time, seconds
  bool duration_trusted_ = false;  // the container's duration is not a guess from its bit rate
  bool data_end_checked_ = false;
};

bool DecodeWorker::Open(const std::string& path, std::string& failure) {
  AVFormatContext* raw = avformat_alloc_context();
  if (raw == nullptr) {
    failure = "sem memória";
    return false;
  }
  raw->interrupt_callback.callback = &InterruptCallback;
  raw->interrupt_callback.opaque = &s_.stop_;
  if (const int err = avformat_open_input(&raw, path.c_str(), nullptr, nullptr); err < 0) {
    failure = OpenFailureText(err);
    return false;
  }
  fmt_.reset(raw);
  if (avformat_find_stream_info(fmt_.get(), nullptr) < 0) {
    failure = "não é um arquivo de mídia";
    return false;
  }

  int v = av_find_best_stream(fmt_.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (v >= 0 && (fmt_->streams[v]->disposition & AV_DISPOSITION_ATTACHED_PIC) != 0) v = -1;
  // One still picture is not an item that plays for a time: it has no length to hold it for,
  // and a picture under a video's name is a mistake the operator is told of.
  if (v >= 0 && (IsImageFormat(fmt_->iformat) ||
                 (fmt_->streams[v]->disposition & AV_DISPOSITION_STILL_IMAGE) != 0)) {
    failure = "imagem parada, não é um vídeo";
    return false;
  }
  if (v >= 0) {
    vdec_ = OpenDecoder(fmt_->streams[v], kVideoDecoderThreads);
    if (vdec_ && vdec_->width > 0 && vdec_->height > 0)
      vindex_ = v;
    else
      vdec_.reset();
    if (vdec_ && Deinterlacer::Wanted(*fmt_->streams[v]->codecpar)) {
      deinterlacer_ =
          std::make_unique<Deinterlacer>(fmt_->streams[v]->time_base, kVideoDecoderThreads);
    }
  }
  const int a = av_find_best_stream(fmt_.get(), AVMEDIA_TYPE_AUDIO, -1, v, nullptr, 0);
  if (a >= 0) {
    adec_ = OpenDecoder(fmt_->streams[a], 1);
    if (adec_ && adec_->sample_rate > 0 && adec_->ch_layout.nb_channels > 0)
      aindex_ = a;
    else
      adec_.reset();
  }
  if (vindex_ < 0 && aindex_ < 0) {
    failure = "nenhum fluxo de vídeo ou de som que se possa decodificar";
    return false;
  }
  for (unsigned i = 0; i < fmt_->nb_streams; ++i) {
    if (static_cast<int>(i) != vindex_ && static_cast<int>(i) != aindex_) {
      fmt_->streams[i]->discard = AVDISCARD_ALL;
    }
  }

  const AVStream* main = fmt_->streams[vindex_ >= 0 ? vindex_ : aindex_];
  if (main->start_time != AV_NOPTS_VALUE) {
    origin_ = Seconds(main->start_time, main->time_base);
  } else if (fmt_->start_time != AV_NOPTS_VALUE) {
    origin_ = static_cast<double>(fmt_->start_time) / AV_TIME_BASE;
  }

  double duration = 0.0;
  if (fmt_->duration != AV_NOPTS_VALUE && fmt_->duration > 0) {
    duration = static_cast<double>(fmt_->duration) / AV_TIME_BASE;
  } else {
    for (int idx : {vindex_, aindex_}) {
      if (idx < 0) continue;
      const AVStream* st = fmt_->streams[idx];
      if (st->duration != AV_NOPTS_VALUE && st->duration > 0) {
        duration = std::max(duration, Seconds(st->duration, st->time_base));
      }
    }
  }
  if (!std::isfinite(duration) || duration < 0.0) duration = 0.0;
  s_.duration_seconds_ = duration;
  duration_trusted_ =
      duration > 0.0 && fmt_->duration_estimation_method != AVFMT_DURATION_FROM_BITRATE;
  container_last_ = LastProgramFrameFor(duration);
  s_.last_index_.store(container_last_, std::memory_order_release);

  if (vindex_ >= 0) {
    const AVStream* st = fmt_->streams[vindex_];
    vtb_ = st->time_base;
    AVRational rate = st->avg_frame_rate.num > 0 ? st->avg_frame_rate : st->r_frame_rate;
    if (rate.num > 0 && rate.den > 0) {
      s_.source_rate_ = av_q2d(rate);
      if (s_.source_rate_ > 1.0 && s_.source_rate_ < 1000.0) frame_seconds_ = 1.0 / s_.source_rate_;
    }
    s_.width_ = vdec_->width;
    s_.height_ = vdec_->height;
    s_.has_video_ = true;
    if (s_.source_rate_ > 1.0 && s_.source_rate_ < 1000.0) {
      pictures_per_frame_ = s_.source_rate_ * kFrameSeconds;
    }
    const int64_t pixels = int64_t{s_.width_} * s_.height_;
    if (pixels > kMaxPicturePixels ||
        static_cast<double>(pixels) * s_.source_rate_ > kMaxPixelRate) {
      s_.warning_ =
          std::to_string(s_.width_) + "x" + std::to_string(s_.height_) +
          (s_.source_rate_ > 0.0 ? " a " + Decimal(s_.source_rate_, 2) + " quadros/s" : "") +
          "; imagens serão descartadas para manter o tempo";
    }
  }
  if (aindex_ >= 0) {
    atb_ = fmt_->streams[aindex_]->time_base;
    s_.has_audio_ = true;
  }
  return packet_ && decoded_;
}

void DecodeWorker::Run() {
  for (;;) {
    {
      std::unique_lock lock(s_.mutex_);
      // Room in the queue is looked for every few milliseconds rather than signalled: a pull
      // in normal play wakes nobody, so the woken decode thread never takes the processor
      // from the pulling thread in the middle of its pull.
      while (!s_.work_cv_.wait_for(lock, kRoomPoll, [&] {
        return s_.stop_.load(std::memory_order_relaxed) || s_.requested_epoch_ != epoch_ || Room();
      })) {
      }
      if (s_.stop_.load(std::memory_order_relaxed)) return;
      if (s_.requested_epoch_ != epoch_) {
        const uint64_t epoch = s_.requested_epoch_;
        const int64_t target = s_.requested_index_;
        lock.unlock();
        BeginEpoch(epoch, target);
        continue;
      }
      ReadPace();
    }
    if (TryEmit()) continue;
    if (!Feed()) {
      // Everything is decoded; TryEmit has made the last frame or there is none.
      if (!finished_ && !TryEmit()) MarkDone();
    }
  }
}

bool DecodeWorker::Room() const {
  if (finished_) return false;
  const size_t queued = s_.queue_.size();
  if (queued < DecodeSession::kQueueDepth) return true;
  // Frames made from the sound alone share their picture: more of them cost little memory.
  return deep_ && queued < DecodeSession::kCatchUpDepth &&
         s_.queued_pictures_ < DecodeSession::kQueueDepth;
}

// Under the session's lock: what the puller's normal play tells of when it will want frames.
void DecodeWorker::ReadPace() {
  pace_.want = s_.play_want_;
  pace_.pulled = s_.pull_time_;
  pace_.period = s_.pull_period_;
  pace_.valid =
      s_.play_epoch_ == epoch_ && s_.play_want_ >= target_ && pace_.period >= kMinPullPeriod;
}

// Right after the first pull of normal play (a cue's item put on air, a file held ready handed
// over) the puller's period is not known yet. A picture that costs more than a program frame is
// then not sent to the decoder blind (it would hold the decode thread for its whole cost while
// the puller shows its last frame again, silent): the worker waits up to two program frames for
// the next pull, which tells the period. A puller without a clock pulls again at once.
void DecodeWorker::AwaitPace() {
  if (pace_.valid || picture_cost_ < 0.0 ||
      picture_cost_ * pictures_per_frame_ <= kKeepsUpShare * kFrameSeconds) {
    return;
  }
  const auto until =
      std::chrono::steady_clock::now() + std::chrono::duration<double>(2.0 * kFrameSeconds);
  while (!s_.stop_.load(std::memory_order_relaxed)) {
    {
      std::lock_guard lock(s_.mutex_);
      // Only while this epoch has had exactly its first pull: no pull yet is no play (a cue
      // waiting for Play), and a known period needs no wait.
      if (s_.requested_epoch_ != epoch_ || s_.play_epoch_ != epoch_ || s_.pull_period_ > 0.0) {
        ReadPace();
        return;
      }
    }
    if (std::chrono::steady_clock::now() >= until) return;
    std::this_thread::sleep_for(kAwaitPaceStep);
  }
}

// Seconds left before the puller wants frame next_ (infinite when it keeps no clock now).
double DecodeWorker::LeadSeconds() const {
  if (!pace_.valid) return std::numeric_limits<double>::infinity();
  const auto now = std::chrono::steady_clock::now();
  const double since_pull = std::chrono::duration<double>(now - pace_.pulled).count();
  if (since_pull > kStoppedAfterPeriods * pace_.period) {
    return std::numeric_limits<double>::infinity();  // paused or stopped: nothing is due
  }
  return static_cast<double>(next_ - pace_.want) * pace_.period - since_pull;
}

// For the video packet just read: whether its picture can be decoded before the frame that
// waits for it is wanted, and the decoder's skipping for it. true: the packet is dropped.
bool DecodeWorker::DropPicture() {
  const bool key = (packet_->flags & AV_PKT_FLAG_KEY) != 0;
  if (skip_ == Skip::kToKey && !key) return true;  // nothing decodes before a key frame
  AwaitPace();
  const double lead = LeadSeconds();
  const double period = pace_.period;
  // A decoder that keeps up on the whole never drops: a late picture there is a moment's
  // delay (the puller shows the last frame again), not a file it cannot play in time.
  const bool keeps_up =
      picture_cost_ < 0.0 || picture_cost_ * pictures_per_frame_ <= kKeepsUpShare * period;
  Skip want = Skip::kNone;
  if (std::isfinite(lead) && !keeps_up) {
    const double cost =
        key && key_cost_ >= 0.0 ? std::max(key_cost_, picture_cost_) : picture_cost_;
    // The pictures already in the decoder come out first, each at its cost.
    const double ahead = lead - static_cast<double>(InFlight()) * picture_cost_;
    if (ahead < cost + period) {
      want = Skip::kToKey;
    } else if (!key && ahead < 2.0 * cost + period) {
      want = Skip::kNonRef;
    }
  }
  if (want == Skip::kToKey) {
    if (skip_ != Skip::kToKey) StopDecodingUntilKey(lead);
    return true;
  }
  if (want == Skip::kNonRef) dropped_ = true;
  skip_ = want;
  vdec_->skip_frame = want == Skip::kNonRef ? AVDISCARD_NONREF : AVDISCARD_DEFAULT;
  return false;
}

// No picture is decoded until a key frame there is time for. The pictures already in the
// decoder come out now when there is time for them (no packet follows to push them out), or are
// dropped with them; then the decoder starts afresh, as after a seek.
void DecodeWorker::StopDecodingUntilKey(double lead) {
  skip_ = Skip::kToKey;
  dropped_ = true;
  deep_ = true;
  vdec_->skip_frame = AVDISCARD_DEFAULT;
  if (lead - static_cast<double>(InFlight()) * picture_cost_ >= 0.5 * pace_.period) {
    Decode(vdec_.get(), nullptr, true);
  }
  avcodec_flush_buffers(vdec_.get());
  sent_at_flush_ = packets_sent_;
  out_at_flush_ = pictures_out_;
}

// Pictures sent to the decoder that have not come out yet (those it skips never do: at most
// what its threads and its reordering hold).
int64_t DecodeWorker::InFlight() const {
  const int64_t held =
      std::max<int64_t>(0, (packets_sent_ - sent_at_flush_) - (pictures_out_ - out_at_flush_));
  return std::min<int64_t>(held, kVideoDecoderThreads + std::max(0, vdec_->has_b_frames) + 1);
}

// `seconds` of the decode thread's time went into the video decoder, and `pictures` came out.
void DecodeWorker::MeasureCost(double seconds, int pictures, bool key) {
  unattributed_cost_ += seconds;
  if (pictures <= 0) return;
  const double each = unattributed_cost_ / pictures;
  unattributed_cost_ = 0.0;
  double& mean = key ? key_cost_ : picture_cost_;
  mean = mean < 0.0 ? each : mean + kCostWeight * (each - mean);
  if (picture_cost_ < 0.0) picture_cost_ = each;
}

bool DecodeWorker::PicturesAheadFull() const {
  return pictures_.size() >= kMaxVideoAhead ||
         static_cast<int64_t>(pictures_.size()) * picture_bytes_ >= kMaxVideoAheadBytes;
}

// At the end of the data: a file whose data stops well before its container says it ends was
// cut short (a copy that did not finish, a damaged disk); the log says how far it got.
void DecodeWorker::CheckDataEnd() {
  if (data_end_checked_) return;
  data_end_checked_ = true;
  const int64_t data_last = LastProgramFrameFor(content_end_);
  if (!duration_trusted_ || data_last < 0 || container_last_ < 0 ||
      data_last + kTruncatedFrames >= container_last_) {
    return;
  }
  if (!FirstNotice("curta", s_.path_)) return;
  EngineLog("Mídia termina antes do fim: " + s_.path_ + " (lida até " + Decimal(content_end_, 1) +
            " s de " + Decimal(s_.duration_seconds_, 1) + " s)");
}

void DecodeWorker::ReportBehind() {
  if (reported_ || !dropped_) return;
  reported_ = true;
  // Pictures still inside the decoder's threads are not lost.
  const int64_t in_flight = demux_eof_ ? 0 : kVideoDecoderThreads;
  const int64_t skipped = std::max<int64_t>(0, packets_sent_ - pictures_out_ - in_flight);
  const int64_t dropped = packets_dropped_ + skipped;
  if (dropped <= 0 || !FirstNotice("lenta", s_.path_)) return;
  EngineLog("Mídia não decodificada em tempo real nesta máquina: " + s_.path_ + " (" +
            std::to_string(dropped) + " de " + std::to_string(packets_read_) +
            " imagens descartadas; a imagem ficou até " + Decimal(max_lag_, 1) +
            " s atrás do som)");
}

void DecodeWorker::BeginEpoch(uint64_t epoch, int64_t target) {
  epoch_ = epoch;
  seek_attempts_ = 0;
  if (at_start_ && target == 0) {
    // Opening position: decode from where the demuxer stands.
    target_ = 0;
    next_ = 0;
    finished_ = false;
    at_start_ = false;
    return;
  }
  if (!shift_known_) LearnPictureShift();
  at_start_ = false;
  SeekTo(target, 0.0);
}

// Decodes the first picture of the file to learn where it starts (seek requests can come
// before normal play has decoded it). Leaves the demuxer anywhere; SeekTo follows.
void DecodeWorker::LearnPictureShift() {
  shift_known_ = true;
  if (vindex_ < 0) return;
  if (!at_start_) {
    const AVStream* st = fmt_->streams[vindex_];
    const int64_t start = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
    if (av_seek_frame(fmt_.get(), vindex_, start, AVSEEK_FLAG_BACKWARD) < 0) return;
    avcodec_flush_buffers(vdec_.get());
  }
  for (int packets = 0; packets < 500 && !s_.stop_.load(std::memory_order_relaxed); ++packets) {
    const bool eof = av_read_frame(fmt_.get(), packet_.get()) < 0;
    if (!eof && packet_->stream_index != vindex_) {
      av_packet_unref(packet_.get());
      continue;
    }
    avcodec_send_packet(vdec_.get(), eof ? nullptr : packet_.get());
    av_packet_unref(packet_.get());
    if (avcodec_receive_frame(vdec_.get(), decoded_.get()) == 0) {
      if (decoded_->best_effort_timestamp != AV_NOPTS_VALUE) {
        SetPictureShift(Seconds(decoded_->best_effort_timestamp, vtb_) - origin_);
      }
      av_frame_unref(decoded_.get());
      break;
    }
    if (eof) break;
  }
  avcodec_flush_buffers(vdec_.get());
}

void DecodeWorker::RetrySeek() {
  const int attempts = ++seek_attempts_;
  const double target_t = ProgramFrameSeconds(target_);
  SeekTo(target_, attempts == 1 ? 1.0 : attempts == 2 ? 4.0 : target_t + 1.0);
}

void DecodeWorker::SetPictureShift(double t) {
  shift_known_ = true;
  // Only a small offset is a decoder delay; a real late start stays as it is.
  picture_shift_ = std::fabs(t) < 0.5 ? t : 0.0;
}

void DecodeWorker::SeekTo(int64_t target, double backoff_seconds) {
  ++seek_serial_;
  target_ = target;
  next_ = target;
  finished_ = false;
  demux_eof_ = video_eof_ = audio_eof_ = false;
  pictures_.clear();
  current_picture_.reset();
  emitted_serial_ = 0;
  last_picture_t_ = -1.0;
  content_end_ = -1.0;
  skip_ = Skip::kNone;
  deep_ = false;
  unattributed_cost_ = 0.0;
  packets_sent_ = pictures_out_;  // what was under way in the decoder is flushed with it
  sent_at_flush_ = packets_sent_;
  out_at_flush_ = pictures_out_;
  if (vdec_) vdec_->skip_frame = AVDISCARD_DEFAULT;
  fifo_.Reset(0);
  fifo_.SetAnchored(false);
  swr_.reset();
  swr_rate_ = 0;

  const int index = vindex_ >= 0 ? vindex_ : aindex_;
  const AVStream* st = fmt_->streams[index];
  const double t = ProgramFrameSeconds(target) - backoff_seconds;
  int r = -1;
  if (t > 0.0) {
    const double shift = index == vindex_ ? picture_shift_ : 0.0;
    const auto ts = static_cast<int64_t>(std::floor((t + origin_ + shift) / av_q2d(st->time_base)));
    r = av_seek_frame(fmt_.get(), index, ts, AVSEEK_FLAG_BACKWARD);
  }
  if (r < 0) {
    // The start of the media (or a seek the demuxer could not do by time stamp).
    const int64_t start = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
    r = av_seek_frame(fmt_.get(), index, start, AVSEEK_FLAG_BACKWARD);
    if (r < 0) r = av_seek_frame(fmt_.get(), -1, 0, AVSEEK_FLAG_BYTE);
    if (r < 0) r = avformat_seek_file(fmt_.get(), -1, INT64_MIN, 0, INT64_MAX, 0);
  }
  if (vdec_) avcodec_flush_buffers(vdec_.get());
  if (adec_) avcodec_flush_buffers(adec_.get());
  verify_seek_ = vindex_ >= 0 && t > 0.0;
}

// Makes program frame next_ when the decoded data allows it. Returns true when it made one.
bool DecodeWorker::TryEmit() {
  if (finished_) return false;
  const bool all_eof = demux_eof_ && video_eof_ && audio_eof_;
  int64_t eof_last = -1;
  if (all_eof) {
    CheckDataEnd();
    eof_last = LastProgramFrameFor(content_end_);
    if (container_last_ >= 0 && eof_last > container_last_) eof_last = container_last_;
    if (next_ > target_) {
      // Frames of this epoch went out already: the one being made now closes the media, so
      // the end is flagged exactly once.
      eof_last = std::max(eof_last, next_);
    } else if (eof_last < 0) {
      return false;  // nothing decodable: the worker marks the epoch done
    } else if (next_ > eof_last) {
      next_ = eof_last;  // a target past the end gives the last frame
    }
  }
  const int64_t k = next_;
  const double t = ProgramFrameSeconds(k);

  bool video_ready = true;
  if (vindex_ >= 0) {
    while (!pictures_.empty() && pictures_.front().t <= t + kCoverTolerance) {
      current_picture_ = std::move(pictures_.front().frame);
      current_picture_t_ = pictures_.front().t;
      current_serial_ = pictures_.front().serial;
      pictures_.pop_front();
    }
    // While no picture is decoded before the next key frame, the frame holds the last one
    // rather than waiting for it.
    video_ready = video_eof_ || !pictures_.empty() || skip_ == Skip::kToKey;
  }
  bool audio_ready = true;
  if (aindex_ >= 0) {
    audio_ready = audio_eof_ || fifo_.End() >= SamplesBefore(k + 1) || PicturesAheadFull();
    if (!video_ready && fifo_.Frames() > kMaxAudioAhead) video_ready = true;
  }
  if (!video_ready || !audio_ready) return false;

  const bool last = (container_last_ >= 0 && k >= container_last_) || (all_eof && k >= eof_last);
  ProgramFrame out;
  out.epoch = epoch_;
  out.index = k;
  out.last = last;
  if (vindex_ >= 0) {
    const AVFrame* picture = current_picture_.get();
    uint64_t serial = current_serial_;
    double picture_t = current_picture_t_;
    if (picture == nullptr && !pictures_.empty()) {
      picture = pictures_.front().frame.get();
      serial = pictures_.front().serial;
      picture_t = pictures_.front().t;
    }
    out.video = RefAVFrame(picture);
    out.new_picture = serial != emitted_serial_;
    emitted_serial_ = serial;
    if (picture != nullptr && pace_.valid) {
      max_lag_ = std::max(max_lag_, t - picture_t - frame_seconds_);
    }
  }
  fifo_.Extract(SamplesBefore(k), SamplesBefore(k + 1), out.audio);
  ++next_;
  if (last) {
    s_.last_index_.store(k, std::memory_order_release);
    finished_ = true;
  }
  Push(std::move(out));
  if (last) {
    MarkDone();
    ReportBehind();
  }
  return true;
}

// Reads and decodes one packet (or drains the decoders at the end of the data). Returns false
// when there is nothing more to decode.
bool DecodeWorker::Feed() {
  if (demux_eof_) return false;
  const int r = av_read_frame(fmt_.get(), packet_.get());
  if (r == AVERROR(EAGAIN)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return true;
  }
  if (r < 0) {
    // End of the data, a read error or a damaged file: finish with what was decoded.
    demux_eof_ = true;
    const uint64_t serial = seek_serial_;
    if (vdec_) Decode(vdec_.get(), nullptr, true);
    if (adec_ && serial == seek_serial_) Decode(adec_.get(), nullptr, false);
    // A seek made while draining (a retried seek) starts over: not the end.
    if (serial != seek_serial_) return true;
    if (verify_seek_ && seek_attempts_ < 3) {
      // The demuxer landed where no picture follows (a seek by time stamp into the last GOP of
      // a stream without an index): go back further.
      RetrySeek();
      return true;
    }
    video_eof_ = audio_eof_ = true;
    return true;
  }
  if (packet_->stream_index == vindex_) {
    ++packets_read_;
    if (DropPicture()) {
      ++packets_dropped_;
    } else {
      ++packets_sent_;
      Decode(vdec_.get(), packet_.get(), true);
    }
  } else if (packet_->stream_index == aindex_) {
    Decode(adec_.get(), packet_.get(), false);
  }
  av_packet_unref(packet_.get());
  return true;
}

void DecodeWorker::Decode(AVCodecContext* ctx, const AVPacket* packet, bool video) {
  const auto started = std::chrono::steady_clock::now();
  int pictures = 0;
  bool key = false;
  int r = avcodec_send_packet(ctx, packet);
  for (int round = 0; round < 2; ++round) {
    // Damaged data is skipped: a failed send or receive only loses that packet's frames.
    while (avcodec_receive_frame(ctx, decoded_.get()) == 0) {
      if (video) {
        ++pictures;
        ++pictures_out_;
        key = key || decoded_->key_frame != 0;
        if (s_.picture_delay_.count() > 0) std::this_thread::sleep_for(s_.picture_delay_);
      }
      if (video && deinterlacer_) {
        Deinterlace(decoded_.get());
      } else if (video) {
        OnVideoFrame(decoded_.get());
      } else {
        OnAudioFrame(decoded_.get());
      }
      av_frame_unref(decoded_.get());
    }
    if (r != AVERROR(EAGAIN)) break;
    r = avcodec_send_packet(ctx, packet);
  }
  if (video && packet == nullptr && deinterlacer_) Deinterlace(nullptr);
  if (video) {
    MeasureCost(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(),
                pictures, key);
  }
}

// Passes a decoded picture (nullptr: the end of the data) through the deinterlacer. A seek made
// meanwhile (by OnVideoFrame, or since the last picture) drops what came from before it.
void DecodeWorker::Deinterlace(AVFrame* frame) {
  if (deinterlaced_serial_ != seek_serial_) {
    deinterlacer_->Reset();
    deinterlaced_serial_ = seek_serial_;
  }
  const uint64_t serial = seek_serial_;
  const Deinterlacer::Output out = [this, serial](AVFrame* f) {
    if (serial == seek_serial_) OnVideoFrame(f);
  };
  if (frame != nullptr) {
    deinterlacer_->Push(frame, out);
  } else {
    deinterlacer_->Flush(out);
  }
}

void DecodeWorker::OnVideoFrame(AVFrame* frame) {
  double t = last_picture_t_ < 0.0 ? 0.0 : last_picture_t_ + frame_seconds_;
  if (frame->best_effort_timestamp != AV_NOPTS_VALUE) {
    t = Seconds(frame->best_effort_timestamp, vtb_) - origin_;
    if (!shift_known_) SetPictureShift(t);  // the first picture of normal play from the start
    t -= picture_shift_;
  }
  if (verify_seek_) {
    verify_seek_ = false;
    const double target_t = ProgramFrameSeconds(target_);
    if (t > target_t + kCoverTolerance && seek_attempts_ < 3) {
      // The demuxer landed after the target: go back further and try again.
      RetrySeek();
      return;
    }
  }
  if (picture_bytes_ == 0) {
    picture_bytes_ = std::max(1, av_image_get_buffer_size(static_cast<AVPixelFormat>(frame->format),
                                                          frame->width, frame->height, 1));
  }
  last_picture_t_ = t;
  content_end_ = std::max(content_end_, t + frame_seconds_);
  const uint64_t serial = ++picture_serial_;
  if (t <= ProgramFrameSeconds(next_) + kCoverTolerance) {
    // Before the frame being made: it only matters as the newest picture so far.
    current_picture_ = MakeAVFrame();
    if (current_picture_) av_frame_move_ref(current_picture_.get(), frame);
    current_picture_t_ = t;
    current_serial_ = serial;
    return;
  }
  DecodedPicture p;
  p.t = t;
  p.serial = serial;
  p.frame = MakeAVFrame();
  if (!p.frame) return;
  av_frame_move_ref(p.frame.get(), frame);
  pictures_.push_back(std::move(p));
}

bool DecodeWorker::EnsureResampler(const AVFrame* frame) {
  AVChannelLayout in_layout{};
  if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || frame->ch_layout.nb_channels <= 0) {
    av_channel_layout_default(&in_layout, frame->ch_layout.nb_channels > 0
                                              ? frame->ch_layout.nb_channels
                                              : adec_->ch_layout.nb_channels);
  } else if (av_channel_layout_copy(&in_layout, &frame->ch_layout) < 0) {
    return false;
  }
  const bool same = swr_ && swr_rate_ == frame->sample_rate && swr_format_ == frame->format &&
                    av_channel_layout_compare(&swr_layout_, &in_layout) == 0;
  if (same) {
    av_channel_layout_uninit(&in_layout);
    return true;
  }
  swr_.reset();
  av_channel_layout_uninit(&swr_layout_);
  swr_layout_ = in_layout;  // takes over in_layout's allocation, if any
  swr_rate_ = frame->sample_rate;
  swr_format_ = frame->format;
  AVChannelLayout out_layout = AV_CHANNEL_LAYOUT_STEREO;
  SwrContext* raw = nullptr;
  if (swr_alloc_set_opts2(&raw, &out_layout, AV_SAMPLE_FMT_S16, kAudioSampleRate, &swr_layout_,
                          static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0,
                          nullptr) < 0) {
    return false;
  }
  swr_.reset(raw);
  if (swr_init(swr_.get()) < 0) {
    swr_.reset();
    return false;
  }
  return true;
}

void DecodeWorker::OnAudioFrame(const AVFrame* frame) {
  if (frame->nb_samples <= 0 || frame->sample_rate <= 0) return;
  if (!EnsureResampler(frame)) return;
  if (frame->best_effort_timestamp != AV_NOPTS_VALUE) {
    const double t = Seconds(frame->best_effort_timestamp, atb_) - origin_;
    const auto pos = static_cast<int64_t>(std::llround(t * kAudioSampleRate));
    if (!fifo_.Anchored()) {
      fifo_.Reset(pos);
      fifo_.SetAnchored(true);
    } else if (pos - fifo_.End() > kAudioGapSamples) {
      fifo_.AppendSilence(static_cast<size_t>(pos - fifo_.End()));
    } else if (fifo_.End() - pos > kAudioGapSamples) {
      // The sound's clock went back: the first frame after a seek into a stream without an
      // index can carry a later packet's time. Its time stamps from here on are believed.
      fifo_.Reset(pos);
    }
  } else if (!fifo_.Anchored()) {
    fifo_.Reset(SamplesBefore(next_));
    fifo_.SetAnchored(true);
  }
  const int capacity = swr_get_out_samples(swr_.get(), frame->nb_samples);
  if (capacity <= 0) return;
  convert_buffer_.resize(static_cast<size_t>(capacity) * kAudioChannels);
  auto* out = reinterpret_cast<uint8_t*>(convert_buffer_.data());
  const int got = swr_convert(swr_.get(), &out, capacity,
                              const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
  if (got <= 0) return;
  fifo_.Append(convert_buffer_.data(), static_cast<size_t>(got));
  content_end_ = std::max(content_end_, static_cast<double>(fifo_.End()) / kAudioSampleRate);
  // Sound before the frame being made is never needed again.
  fifo_.DropBefore(SamplesBefore(next_));
}

void DecodeWorker::Push(ProgramFrame frame) {
  {
    std::lock_guard lock(s_.mutex_);
    if (s_.requested_epoch_ != epoch_) return;  // a seek came in meanwhile: nobody wants it
    if (frame.new_picture) ++s_.queued_pictures_;
    s_.queue_.push_back(std::move(frame));
  }
  s_.frames_cv_.notify_all();
}

void DecodeWorker::MarkDone() {
  finished_ = true;
  {
    std::lock_guard lock(s_.mutex_);
    s_.done_epoch_ = epoch_;
  }
  s_.frames_cv_.notify_all();
}

// ---------------------------------------------------------------------------------------------

std::unique_ptr<DecodeSession> DecodeSession::Open(const std::string& path, std::string* failure) {
  std::unique_ptr<DecodeSession> session(new DecodeSession());
  session->path_ = path;
  session->picture_delay_ = PictureDelayFor(path);
  session->worker_ = std::make_unique<DecodeWorker>(*session);
  std::string why;
  if (!session->worker_->Open(path, why)) {
    if (failure) *failure = why;
    return nullptr;
  }
  return session;
}

DecodeSession::~DecodeSession() {
  Abort();
  if (thread_.joinable()) thread_.join();
  // The file was closed before its end: what playing it showed is told now.
  if (worker_ && started_) worker_->ReportBehind();
}

void DecodeSession::Start() {
  {
    std::lock_guard lock(mutex_);
    if (started_) return;
    started_ = true;
    requested_epoch_ = 0;
    requested_index_ = 0;
  }
  thread_ = std::thread([this] {
    NameThisThread("vexto-decode");
    if (const auto error = GuardedCall([&] { worker_->Run(); })) {
      // Logged once (the thread ends here); its reader gives nil frames from now on.
      EngineLog("vexto-decode: " + *error);
      Abort();
    }
  });
}

void DecodeSession::Abort() {
  {
    std::lock_guard lock(mutex_);
    stop_.store(true, std::memory_order_relaxed);
  }
  frames_cv_.notify_all();
  work_cv_.notify_all();
}

uint64_t DecodeSession::RequestSeek(int64_t index) {
  uint64_t epoch = 0;
  {
    std::lock_guard lock(mutex_);
    epoch = ++requested_epoch_;
    requested_index_ = index;
    queue_.clear();
    queued_pictures_ = 0;
  }
  work_cv_.notify_all();
  return epoch;
}

DecodeSession::TakeResult DecodeSession::Take(uint64_t epoch, int64_t want,
                                              std::chrono::milliseconds wait, ProgramFrame& out) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  std::unique_lock lock(mutex_, std::defer_lock);
  if (wait.count() == 0) {
    // A pull that must not wait for decoding waits a bounded moment for the lock: the decode
    // thread holds it only to look at the queue, and a pull that gave up at once repeated its
    // frame about once in ten thousand passes. A decode thread that lost the processor while
    // holding it is not waited for: the pull repeats its last frame.
    if (!LockWithin(lock, kLockPatience)) return TakeResult::kEmpty;
    // Normal play: the decode thread paces itself on these pulls.
    const auto now = std::chrono::steady_clock::now();
    if (pull_time_ != std::chrono::steady_clock::time_point{}) {
      // The time between pulls: the first one as it is (a puller that waits for the decoder
      // shows itself at once), then a running mean. A gap longer than four periods (four
      // program frames at least) is a pause or a stop, not a period. A burst of pulls catching
      // up after a late pass brings the mean down; the clocked puller's next pulls, a program
      // frame apart, still count and bring it back within a few frames.
      const double since = std::chrono::duration<double>(now - pull_time_).count();
      if (pull_period_ <= 0.0) {
        if (since < kStoppedAfterPeriods * kFrameSeconds) pull_period_ = since;
      } else if (since < pull_period_) {
        pull_period_ += kPeriodDown * (since - pull_period_);
      } else if (since < kStoppedAfterPeriods * std::max(pull_period_, kFrameSeconds)) {
        pull_period_ += kPeriodUp * (since - pull_period_);
      }
    }
    pull_time_ = now;
    play_epoch_ = epoch;
    play_want_ = want;
  } else {
    lock.lock();
  }
  for (;;) {
    if (stop_.load(std::memory_order_relaxed)) return TakeResult::kAborted;
    bool popped = false;
    while (!queue_.empty()) {
      ProgramFrame& front = queue_.front();
      if (front.new_picture) --queued_pictures_;
      if (front.epoch == epoch && (front.index >= want || front.last)) {
        out = std::move(front);
        queue_.pop_front();
        lock.unlock();
        if (wait.count() != 0) work_cv_.notify_all();  // see DecodeWorker::Run
        return TakeResult::kFrame;
      }
      queue_.pop_front();
      popped = true;
    }
    if (popped && wait.count() != 0) work_cv_.notify_all();
    if (done_epoch_ == epoch) return TakeResult::kDone;
    if (frames_cv_.wait_until(lock, deadline) == std::cv_status::timeout && queue_.empty() &&
        done_epoch_ != epoch) {
      return stop_.load(std::memory_order_relaxed) ? TakeResult::kAborted : TakeResult::kEmpty;
    }
  }
}

void SetPictureDelayForTests(const std::string& path_part, std::chrono::milliseconds delay) {
  PictureDelayHook& hook = DelayHook();
  std::lock_guard lock(hook.mutex);
  hook.part = path_part;
  hook.delay = delay;
}

}  // namespace vexto::media

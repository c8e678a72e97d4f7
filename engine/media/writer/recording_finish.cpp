/*
 * Finishes Matroska recordings that a kill left without a stated duration or index. A hidden
 * marker beside each recording, held under an exclusive flock while the file is written, tells a
 * live recording from an abandoned one. FinishRecording takes the marker's lock and leaves alone a
 * file whose container already states a duration. Otherwise it remuxes the file into a hidden
 * copy, flushes the copy, renames it over the original, flushes the folder and only then removes
 * the marker. UnfinishedRecordings picks a folder's candidates, and RecordingFinisher runs queued
 * jobs in order on one lazily started, low-priority thread until Stop clears the queue and raises
 * the abort flag that every FFmpeg call in the remux polls.
 */
#include "engine/media/writer/recording_finish.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <optional>

#include "engine/media/core/av_ptr.h"
#include "engine/media/writer/thread_guard.h"

namespace vexto::media {
namespace {

namespace fs = std::filesystem;

// The marker's name is "." + the file's name + this suffix, so it is hidden and names exactly one
// file; UnfinishedRecordings recovers the file by stripping the dot and the suffix.
constexpr const char* kMarkerSuffix = ".gravando";
// The copy lies in the file's own folder, so the final rename stays within one filesystem and
// replaces the original in one step.
constexpr const char* kTempSuffix = ".concluindo";
// A read error this close to the end is the end a kill left (a cluster cut short); further in,
// the file is damaged and is not replaced by a shorter copy.
constexpr int64_t kCutEndSlack = 8 * 1024 * 1024;
// An unmarked file becomes a candidate only once its last write is at least this old, so a file
// still growing is left alone.
constexpr auto kUnchangedFor = std::chrono::seconds(30);

// An open file descriptor, closed when it goes.
class Fd {
 public:
  // -1, which is what open returns on failure, owns nothing, so callers can wrap open's result
  // directly and then test get() >= 0.
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

fs::path TempPathFor(const fs::path& file) {
  return file.parent_path() / ("." + file.filename().string() + kTempSuffix);
}

// False when either the open or the fsync fails. Called with O_DIRECTORY for a folder, so that a
// rename inside it reaches the disk.
bool FlushToDisk(const fs::path& path, int flags) {
  const Fd fd(open(path.c_str(), flags | O_CLOEXEC));
  return fd.get() >= 0 && fsync(fd.get()) == 0;
}

// "01:02:03"
std::string ClockText(double seconds) {
  // Negative input clamps to zero and rounds to the nearest second: 3723.6 gives 3724, then 1 h,
  // 62 % 60 = 2 min and 4 s, so "01:02:04". Hours do not wrap, so 100 hours reads "100:00:00".
  const auto s = static_cast<long long>(std::llround(std::max(0.0, seconds)));
  char text[32];
  std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
  return text;
}

std::string ErrorText(int err) {
  if (err == AVERROR(ENOSPC) || err == AVERROR(EDQUOT)) return "disco cheio";
  if (err == AVERROR(EACCES) || err == AVERROR(EPERM) || err == AVERROR(EROFS)) {
    return "sem permissão para gravar na pasta";
  }
  return AvErrorText(err);
}

// A nonzero return makes a blocking FFmpeg read or write give up with an error, so setting the
// flag ends a remux under way.
int Interrupted(void* opaque) {
  return static_cast<const std::atomic<bool>*>(opaque)->load() ? 1 : 0;
}

// The input's duration as its container states it (not estimated); nullopt when none.
std::optional<double> StatedDuration(const fs::path& file) {
  AVFormatContext* raw = nullptr;
  if (avformat_open_input(&raw, file.c_str(), nullptr, nullptr) < 0) return std::nullopt;
  const AVFormatInputPtr in(raw);
  if (in->duration == AV_NOPTS_VALUE || in->duration <= 0) return std::nullopt;
  return static_cast<double>(in->duration) / AV_TIME_BASE;
}

struct Remuxed {
  int error = 0;  // < 0: what failed
  std::string reason;
  double duration_s = 0.0;
};

// Copies the packets of every video and audio stream without re-encoding. Returns error < 0 with a
// reason, or the latest packet end seen as duration_s.
Remuxed Remux(const fs::path& from, const fs::path& to, const std::atomic<bool>& abort) {
  Remuxed result;
  const auto fail = [&](int err, const std::string& what) {
    // A non-negative code becomes AVERROR_UNKNOWN, so error < 0 always means failure.
    result.error = err < 0 ? err : AVERROR_UNKNOWN;
    result.reason = what + " (" + ErrorText(result.error) + ")";
    return result;
  };
  AVFormatContext* raw = avformat_alloc_context();
  if (raw == nullptr) return fail(AVERROR(ENOMEM), "sem memória");
  // Set before the open, so opening and probing also end once abort is raised.
  raw->interrupt_callback = {&Interrupted, const_cast<std::atomic<bool>*>(&abort)};
  int ret = avformat_open_input(&raw, from.c_str(), nullptr, nullptr);
  if (ret < 0) return fail(ret, "não foi possível ler o arquivo");
  const AVFormatInputPtr in(raw);
  // Decoding a few frames tells which streams reorder pictures, so every packet gets its
  // decoding time (Matroska stores presentation times only).
  ret = avformat_find_stream_info(in.get(), nullptr);
  if (ret < 0) return fail(ret, "não foi possível ler o arquivo");
  // Used to tell a cut-off end from damage further in; when the size is unknown (not positive),
  // every read error is taken as the end.
  const int64_t size = avio_size(in->pb);

  raw = nullptr;
  ret = avformat_alloc_output_context2(&raw, nullptr, "matroska", to.c_str());
  if (ret < 0 || raw == nullptr) return fail(ret, "não foi possível criar o arquivo");
  const AVFormatOutputPtr out(raw);
  out->interrupt_callback = in->interrupt_callback;
  // Input stream index to output index; -1 marks streams other than video and audio, whose packets
  // are skipped.
  std::vector<int> map(in->nb_streams, -1);
  for (unsigned i = 0; i < in->nb_streams; ++i) {
    const AVStream* s = in->streams[i];
    const AVMediaType type = s->codecpar->codec_type;
    if (type != AVMEDIA_TYPE_VIDEO && type != AVMEDIA_TYPE_AUDIO) continue;
    AVStream* o = avformat_new_stream(out.get(), nullptr);
    if (o == nullptr) return fail(AVERROR(ENOMEM), "sem memória");
    ret = avcodec_parameters_copy(o->codecpar, s->codecpar);
    if (ret < 0) return fail(ret, "sem memória");
    // Cleared so the Matroska muxer picks its own tag instead of keeping the input container's.
    o->codecpar->codec_tag = 0;
    o->time_base = s->time_base;
    o->avg_frame_rate = s->avg_frame_rate;
    o->r_frame_rate = s->r_frame_rate;
    o->disposition = s->disposition;
    map[i] = o->index;
  }
  if (out->nb_streams == 0) return fail(AVERROR_INVALIDDATA, "o arquivo não tem imagem nem som");
  // The same callback guards the writes, so abort also ends a stuck write.
  ret = avio_open2(&out->pb, to.c_str(), AVIO_FLAG_WRITE, &out->interrupt_callback, nullptr);
  if (ret < 0) return fail(ret, "não foi possível criar o arquivo");
  ret = avformat_write_header(out.get(), nullptr);
  if (ret < 0) return fail(ret, "não foi possível criar o arquivo");

  AVPacketPtr pkt = MakeAVPacket();
  // Counted so that a file with headers and no packets fails instead of replacing the original
  // with an empty copy.
  int64_t packets = 0;
  while (true) {
    if (abort.load()) return fail(AVERROR_EXIT, "interrompido");
    ret = av_read_frame(in.get(), pkt.get());
    if (ret == AVERROR_EOF) break;
    if (ret < 0) {
      if (abort.load()) return fail(AVERROR_EXIT, "interrompido");
      // A cluster cut short by the kill ends the file; a damage further in is not copied over.
      if (size > 0 && size - avio_tell(in->pb) > kCutEndSlack) {
        return fail(ret, "o arquivo está danificado antes do fim");
      }
      break;
    }
    const int index = pkt->stream_index;
    if (index < 0 || index >= static_cast<int>(map.size()) || map[index] < 0) {
      av_packet_unref(pkt.get());
      continue;
    }
    AVStream* o = out->streams[map[index]];
    // avformat_write_header may have changed the output time base, so timestamps are rescaled even
    // though the bases were copied.
    av_packet_rescale_ts(pkt.get(), in->streams[index]->time_base, o->time_base);
    pkt->stream_index = o->index;
    // A byte position in the input means nothing in the new file.
    pkt->pos = -1;
    if (pkt->pts != AV_NOPTS_VALUE) {
      // For pts 9960 with duration 40 in a 1/1000 base, the end is 10.0 s. Negative durations
      // count as 0, and packets without pts add nothing.
      const double end = static_cast<double>(pkt->pts + std::max<int64_t>(pkt->duration, 0)) *
                         av_q2d(o->time_base);
      result.duration_s = std::max(result.duration_s, end);
    }
    ret = av_interleaved_write_frame(out.get(), pkt.get());
    if (ret < 0) return fail(ret, "falha ao gravar a cópia");
    ++packets;
  }
  if (packets == 0) return fail(AVERROR_INVALIDDATA, "o arquivo não tem nada gravado");
  ret = av_write_trailer(out.get());
  if (ret < 0) return fail(ret, "falha ao gravar a cópia");
  // Closed here so that a failed final flush is reported as a failure.
  ret = avio_closep(&out->pb);
  if (ret < 0) return fail(ret, "falha ao gravar a cópia");
  return result;
}

}  // namespace

fs::path RecordingMarkerPath(const fs::path& file) {
  return file.parent_path() / ("." + file.filename().string() + kMarkerSuffix);
}

// Returns nullptr when the marker cannot be created or another holder, a writer or a finisher, has
// its lock. The lock lasts as long as the returned object keeps its descriptor open.
std::unique_ptr<RecordingMarker> RecordingMarker::Open(const fs::path& file) {
  const fs::path path = RecordingMarkerPath(file);
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return nullptr;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return nullptr;
  }
  return std::unique_ptr<RecordingMarker>(new RecordingMarker(path, fd));
}

// Closing without Finished drops the lock but leaves the marker, so the next scan sees the file as
// unfinished.
RecordingMarker::~RecordingMarker() {
  if (fd_ >= 0) close(fd_);
}

void RecordingMarker::Finished() {
  if (fd_ < 0) return;
  // Removed while still locked, so no finisher takes the file between the two steps.
  unlink(path_.c_str());
  close(fd_);
  fd_ = -1;
}

FinishResult FinishRecording(const fs::path& file, const std::atomic<bool>& abort) {
  using eOutcome = FinishResult::eOutcome;
  FinishResult result;
  const fs::path marker_path = RecordingMarkerPath(file);
  std::error_code error;
  // A file that is gone takes its marker with it and the result is kGone.
  if (!fs::is_regular_file(file, error)) {
    unlink(marker_path.c_str());
    result.outcome = eOutcome::kGone;
    return result;
  }
  // The marker's lock keeps the writer and other finishers away while this one works.
  const Fd marker(open(marker_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
  if (marker.get() >= 0 && flock(marker.get(), LOCK_EX | LOCK_NB) != 0) {
    result.outcome = eOutcome::kInUse;
    return result;
  }
  // A stated duration means the writer finished the file whole, so nothing is copied and only the
  // stale marker goes.
  if (StatedDuration(file)) {
    unlink(marker_path.c_str());
    result.outcome = eOutcome::kWhole;
    return result;
  }
  const fs::path temp = TempPathFor(file);
  fs::remove(temp, error);  // a finish killed midway
  const Remuxed remuxed = Remux(file, temp, abort);
  if (remuxed.error < 0) {
    fs::remove(temp, error);
    // kInterrupted rather than kFailed when abort caused it, so Finish logs nothing for a stop.
    result.outcome = abort.load() ? eOutcome::kInterrupted : eOutcome::kFailed;
    result.reason = remuxed.reason;
    return result;
  }
  // The copy is on the disk before it takes the original's name, and the name before the
  // marker goes.
  if (!FlushToDisk(temp, O_RDONLY) || rename(temp.c_str(), file.c_str()) != 0) {
    // errno is read at once, before fs::remove can change it.
    const int err = errno;
    fs::remove(temp, error);
    result.outcome = eOutcome::kFailed;
    result.reason = "a cópia não pôde substituir o original (" + ErrorText(AVERROR(err)) + ")";
    return result;
  }
  // A bare file name has an empty parent, which means the current folder.
  FlushToDisk(file.parent_path().empty() ? fs::path(".") : file.parent_path(),
              O_RDONLY | O_DIRECTORY);
  unlink(marker_path.c_str());
  result.outcome = eOutcome::kFinished;
  result.duration_s = remuxed.duration_s;
  return result;
}

// Returns at most limit files. First come marked files, newest first, whose marker no one holds.
// Then come the newest unmarked .mkv files (only that many are examined) that are not listed yet,
// have no marker, are unchanged for 30 s and state no duration.
std::vector<fs::path> UnfinishedRecordings(const fs::path& folder, size_t limit, size_t newest) {
  struct Found {
    fs::path file;
    fs::file_time_type changed;
  };
  std::vector<Found> marked, plain;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    std::error_code e;
    // For ".a.mkv.gravando" the file is "a.mkv": the leading dot and the suffix are cut.
    if (name.size() > 1 && name[0] == '.' && name.ends_with(kMarkerSuffix)) {
      const fs::path file =
          folder / name.substr(1, name.size() - 1 - std::string(kMarkerSuffix).size());
      const auto changed = fs::last_write_time(file, e);
      if (!e) {
        marked.push_back({file, changed});
      } else {
        // Its file is gone: the marker goes too, unless a writer still holds it.
        const Fd fd(open(it->path().c_str(), O_RDWR | O_CLOEXEC));
        if (fd.get() >= 0 && flock(fd.get(), LOCK_EX | LOCK_NB) == 0) unlink(it->path().c_str());
      }
    } else if (name[0] != '.' && it->path().extension() == ".mkv" && it->is_regular_file(e)) {
      const auto changed = it->last_write_time(e);
      if (!e) plain.push_back({it->path(), changed});
    }
  }
  const auto newest_first = [](const Found& a, const Found& b) { return a.changed > b.changed; };
  std::sort(marked.begin(), marked.end(), newest_first);
  std::sort(plain.begin(), plain.end(), newest_first);
  std::vector<fs::path> out;
  for (const Found& f : marked) {
    if (out.size() >= limit) break;
    // A locked marker is a recording still being written.
    const Fd fd(open(RecordingMarkerPath(f.file).c_str(), O_RDWR | O_CLOEXEC));
    // A marker that cannot be locked belongs to a writer or finisher under way. The trial lock is
    // released when fd closes at the end of the iteration.
    if (fd.get() >= 0 && flock(fd.get(), LOCK_EX | LOCK_NB) == 0) out.push_back(f.file);
  }
  const auto now = fs::file_time_type::clock::now();
  for (size_t i = 0; i < plain.size() && i < newest && out.size() < limit; ++i) {
    const Found& f = plain[i];
    if (std::find(out.begin(), out.end(), f.file) != out.end()) continue;
    if (fs::exists(RecordingMarkerPath(f.file), error)) continue;  // locked: being written
    // Files changed in the last 30 s may still be written by something that keeps no marker.
    if (now - f.changed < kUnchangedFor) continue;
    if (!StatedDuration(f.file)) out.push_back(f.file);
  }
  return out;
}

RecordingFinisher::RecordingFinisher(std::function<void(const std::string&)> logger)
    : logger_(std::move(logger)) {}

// The thread uses this object, so it must be joined before the members go.
RecordingFinisher::~RecordingFinisher() {
  Stop();
}

void RecordingFinisher::FinishInFolder(const fs::path& folder) {
  Post({folder, true});
}

void RecordingFinisher::FinishFile(const fs::path& file) {
  Post({file, false});
}

void RecordingFinisher::Post(Job job) {
  std::lock_guard lock(mutex_);
  // Jobs posted after Stop, or beyond kMaxJobs waiting, are dropped without notice.
  if (stopped_ || jobs_.size() >= kMaxJobs) return;
  jobs_.push_back(std::move(job));
  // Started on the first job. Stop sets stopped_, which blocks further posts, so the thread is
  // never started again.
  if (!thread_.joinable()) {
    thread_ = std::thread([this] {
      NameThisThread("vexto-finish");
      // Copying a long recording is disk work that must not take the processor from the show.
      setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 10);
      Run();
    });
  }
  wake_.notify_one();
}

// Clears the waiting jobs and raises abort, so a remux under way ends at its next interrupt check
// and a folder scan stops at the next file. A second call finds nothing to join.
void RecordingFinisher::Stop() {
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    jobs_.clear();
    abort_.store(true);
    wake_.notify_one();
  }
  if (thread_.joinable()) thread_.join();
}

void RecordingFinisher::Run() {
  while (true) {
    Job job;
    {
      std::unique_lock lock(mutex_);
      // stopped_ is checked before taking a job, so no queued job runs after Stop.
      wake_.wait(lock, [&] { return stopped_ || !jobs_.empty(); });
      if (stopped_) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    // A job that ends in an error from GuardedCall is logged, and the thread goes on with the next
    // job.
    if (const auto error = GuardedCall([&] {
          if (!job.folder) {
            Finish(job.path);
            return;
          }
          for (const fs::path& file : UnfinishedRecordings(job.path)) {
            if (abort_.load()) break;
            Finish(file);
          }
        })) {
      Log("Gravação: erro inesperado em vexto-finish: " + *error);
    }
  }
}

void RecordingFinisher::Finish(const fs::path& file) {
  using eOutcome = FinishResult::eOutcome;
  // Only kFinished and kFailed are reported; the other outcomes need no message.
  const FinishResult r = FinishRecording(file, abort_);
  switch (r.outcome) {
    case eOutcome::kFinished:
      Log("Gravação interrompida concluída: " + file.string() + " (" + ClockText(r.duration_s) +
          ", com duração e índice)");
      break;
    case eOutcome::kFailed:
      Log("Gravação interrompida: não foi possível concluir " + file.string() + " — " + r.reason +
          "; o original foi mantido");
      break;
    case eOutcome::kWhole:
    case eOutcome::kInUse:
    case eOutcome::kGone:
    case eOutcome::kInterrupted:
      break;
  }
}

void RecordingFinisher::Log(const std::string& line) {
  // Once abort is raised nothing is logged, so Stop leaves no messages behind.
  if (!logger_ || abort_.load()) return;
  (void)GuardedCall([&] { logger_(line); });
}

}  // namespace vexto::media

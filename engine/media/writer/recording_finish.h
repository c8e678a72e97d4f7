// Recordings the recorder could not finish (the console killed, a full disk, a write that
// failed) and how they are finished afterwards.
//
// While a recording file is open, a marker lies beside it: ".<file name>.gravando", held with an
// exclusive flock by the process writing (the lock goes with that process, however it ends). A
// file finished properly (trailer written: duration and cues) loses its marker. A marker that
// stays behind, unlocked, names a file that decodes to about its end but has no duration and no
// cues.
//
// FinishRecording remuxes such a file without re-encoding (libavformat: every packet copied as
// it is) into a temporary file beside it (".<file name>.concluindo"), which replaces the
// original atomically (flushed, renamed over it, folder flushed) only once it is whole; the
// original is kept until then and whenever anything fails; such a file keeps (or gets) its
// marker, so the next start tries again. Files whose marker another process holds are left
// alone.
//
// RecordingFinisher does that work on a thread of its own ("vexto-finish", at a lower priority):
// a bounded list of jobs (a folder to look through, or one file), never waited for by whoever
// posts them. Its lines (one per file finished or left as it was) go to the logger given.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vexto::media {

// ".<file name>.gravando" beside `file`.
std::filesystem::path RecordingMarkerPath(const std::filesystem::path& file);

// The marker of an open recording file: created and locked by Open, removed by Finished (the
// file was closed whole), otherwise left (unlocked) when the object goes.
class RecordingMarker {
 public:
  // nullptr when the marker cannot be made (the recording goes on without one).
  static std::unique_ptr<RecordingMarker> Open(const std::filesystem::path& file);
  ~RecordingMarker();
  RecordingMarker(const RecordingMarker&) = delete;
  RecordingMarker& operator=(const RecordingMarker&) = delete;
  void Finished();

 private:
  RecordingMarker(std::filesystem::path path, int fd) : path_(std::move(path)), fd_(fd) {}
  const std::filesystem::path path_;
  int fd_;
};

struct FinishResult {
  enum class eOutcome {
    kFinished,    // remuxed: the file now has its duration and cues
    kWhole,       // it had them already (its marker was left by a process killed after the end)
    kInUse,       // another process writes or finishes it
    kGone,        // no such file
    kFailed,      // the original is kept as it was
    kInterrupted  // stopped by the abort flag; the original is kept
  };
  eOutcome outcome = eOutcome::kFailed;
  std::string reason;       // kFailed: in the operator's language
  double duration_s = 0.0;  // kFinished: the duration written
};

// Finishes `file` (see above). `abort` is looked at between packets. Blocking: a thread of its
// own.
FinishResult FinishRecording(const std::filesystem::path& file, const std::atomic<bool>& abort);

// The recordings of `folder` that look unfinished, newest first, at most `limit`: files whose
// marker is there and unlocked, and among the newest `newest` .mkv files without a marker (left by
// a console that wrote none), those without a duration that have not changed for 30 s.
std::vector<std::filesystem::path> UnfinishedRecordings(const std::filesystem::path& folder,
                                                        size_t limit = 8, size_t newest = 3);

class RecordingFinisher {
 public:
  static constexpr size_t kMaxJobs = 8;

  explicit RecordingFinisher(std::function<void(const std::string&)> logger);
  // Stop().
  ~RecordingFinisher();
  RecordingFinisher(const RecordingFinisher&) = delete;
  RecordingFinisher& operator=(const RecordingFinisher&) = delete;

  // Any thread; never waits on the work. A job beyond kMaxJobs waiting is dropped (the next
  // start looks through the folder again).
  void FinishInFolder(const std::filesystem::path& folder);
  void FinishFile(const std::filesystem::path& file);
  // The work under way is abandoned (its original kept, finished at the next start), the rest
  // dropped, the thread joined; nothing is logged afterwards. Jobs posted later are ignored.
  void Stop();

 private:
  struct Job {
    std::filesystem::path path;
    bool folder = false;
  };
  void Post(Job job);
  void Run();
  void Finish(const std::filesystem::path& file);
  void Log(const std::string& line);

  const std::function<void(const std::string&)> logger_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> jobs_;
  bool stopped_ = false;
  std::atomic<bool> abort_{false};
  std::thread thread_;
};

}  // namespace vexto::media

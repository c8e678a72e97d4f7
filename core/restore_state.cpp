/*
 * Turns the playout state into a small text of key=value lines closed by a checksum line, and
 * parses that text back strictly. DecideRestore combines the parsed record with the current
 * playlist into a RestorePlan and its log text. RestoreLogLine rebuilds that text once the
 * attempt's outcome is known. TLatestFileWriter writes posted state on its own thread, keeping
 * only the newest unwritten bytes and reporting the first error of each run of failures.
 * WriteFinal stops that thread before it writes, so its bytes land after every background write.
 */
#include "core/restore_state.h"
#include "core/system_text.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <exception>
#include <map>

#include "core/atomic_file.h"
#include "core/paths.h"

namespace vexto {

namespace {

// This is the first line of every state file, and ParseStateFile treats a file with any other
// first line as damaged.
constexpr std::string_view kMagic = "vexto-state 1";

// This is the 32-bit FNV-1a hash: each byte is xored into the hash, which is then multiplied. It
// is used to notice a torn or altered file.
uint32_t Fnv1a(std::string_view bytes) {
  uint32_t h = 2166136261u;
  for (const char c : bytes) {
    // The cast to unsigned char stops bytes of 0x80 and above from being sign-extended.
    h ^= static_cast<unsigned char>(c);
    h *= 16777619u;
  }
  return h;
}

std::string Hex32(uint32_t v) {
  char buf[9];
  // %08x always gives eight lowercase hex digits. The parser compares them as text, so padding
  // such as "0000abcd" matters.
  std::snprintf(buf, sizeof buf, "%08x", v);
  return buf;
}

std::string Seconds(double s) {
  char buf[32];
  // Three decimals keep milliseconds, so 12.3456 is written as "12.346".
  std::snprintf(buf, sizeof buf, "%.3f", s);
  return buf;
}

bool ParseInt(std::string_view text, int& out) {
  // The whole text must be consumed, so "12x", " 12" and "+5" are refused, and so is a value too
  // large for int.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

bool ParseFlag(std::string_view text, bool& out) {
  if (text != "0" && text != "1") return false;
  out = text == "1";
  return true;
}

bool ParseSeconds(std::string_view text, double& out) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  // from_chars for double accepts "inf" and "nan", which is why the finite check is needed here.
  return ec == std::errc() && end == text.data() + text.size() && std::isfinite(out) && out >= 0;
}

std::string SourceWord(bool on_playlist) {
  return on_playlist ? "playlist" : "câmera";
}

std::string Tail(bool on_playlist, bool streaming_restarted) {
  return "; programa: " + SourceWord(on_playlist) +
         "; streaming: " + (streaming_restarted ? "religado" : "não religado");
}

std::string Tail(const RestorePlan& plan) {
  return Tail(plan.program_on_playlist, plan.restart_streaming);
}

std::string ItemWords(const std::string& path, int row) {
  // row is zero-based and is shown one-based, so row 0 reads "(linha 1)".
  return "\"" + ExtractFileName(path) + "\" (linha " + std::to_string(row + 1) + ")";
}

std::string PositionWords(double seconds) {
  char at[32];
  // One decimal is shown, so 12.346 is printed as "12.3".
  std::snprintf(at, sizeof at, "%.1f", seconds);
  return at;
}

}  // namespace

std::string FormatStateFile(const PlayoutStateRecord& r) {
  std::string s(kMagic);
  s += "\nclean=";
  s += r.clean ? "1" : "0";
  s += "\nindex=" + std::to_string(r.index);
  // A line break in a path would end the line early; such a path cannot be restored anyway.
  std::string path = r.path;
  for (char& c : path) {
    if (c == '\n' || c == '\r') c = '?';
  }
  s += "\npath=" + path;
  s += "\nposition=" + Seconds(r.position_s);
  s += "\nstatus=" + r.status;
  s += "\nsource=";
  s += r.program_on_playlist ? "playlist" : "live";
  s += "\nstreaming=";
  s += r.streaming ? "1" : "0";
  s += "\n";
  // The checksum covers every byte written before "check=", including the magic line and the last
  // line break. This is exactly the prefix that ParseStateFile hashes again.
  s += "check=" + Hex32(Fnv1a(s)) + "\n";
  return s;
}

std::optional<PlayoutStateRecord> ParseStateFile(std::string_view bytes) {
  // The last "check=" is taken and must start a line, so "check=" inside another line, such as a
  // path, is never taken for it.
  const size_t check_at = bytes.rfind("check=");
  if (check_at == std::string_view::npos || (check_at > 0 && bytes[check_at - 1] != '\n')) {
    return std::nullopt;
  }
  std::string_view check = bytes.substr(check_at + 6);
  if (!check.empty() && check.back() == '\n') check.remove_suffix(1);
  // A truncated or edited file fails here before any field is read.
  if (check != Hex32(Fnv1a(bytes.substr(0, check_at)))) return std::nullopt;

  std::map<std::string_view, std::string_view> fields;
  std::string_view body = bytes.substr(0, check_at);
  bool first = true;
  while (!body.empty()) {
    const size_t nl = body.find('\n');
    if (nl == std::string_view::npos) return std::nullopt;  // the body ends with a line break
    const std::string_view line = body.substr(0, nl);
    body.remove_prefix(nl + 1);
    if (first) {
      if (line != kMagic) return std::nullopt;
      first = false;
      continue;
    }
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    // The line is split at its first '=', so a value may itself hold '='. emplace keeps the first
    // of any duplicate keys.
    fields.emplace(line.substr(0, eq), line.substr(eq + 1));
  }
  const auto get = [&](std::string_view key) -> std::optional<std::string_view> {
    const auto it = fields.find(key);
    if (it == fields.end()) return std::nullopt;
    return it->second;
  };
  PlayoutStateRecord r;
  const auto clean = get("clean");
  const auto index = get("index");
  const auto path = get("path");
  const auto position = get("position");
  const auto status = get("status");
  const auto source = get("source");
  const auto streaming = get("streaming");
  // All seven keys are required, and any extra key is ignored.
  if (!clean || !index || !path || !position || !status || !source || !streaming) {
    return std::nullopt;
  }
  // An index of -1 is accepted and means that no item was on air; lower values are refused.
  if (!ParseFlag(*clean, r.clean) || !ParseInt(*index, r.index) || r.index < -1 ||
      !ParseSeconds(*position, r.position_s) || !ParseFlag(*streaming, r.streaming)) {
    return std::nullopt;
  }
  if (*source != "playlist" && *source != "live") return std::nullopt;
  r.program_on_playlist = *source == "playlist";
  r.path = std::string(*path);
  r.status = std::string(*status);
  return r;
}

RestorePlan DecideRestore(const std::optional<std::string>& file,
                          const std::vector<std::string>& playlist_paths, bool restart_streaming) {
  RestorePlan plan;
  if (!file) {
    plan.kind = RestorePlan::Kind::kNothingMissing;
    plan.log_line = "Retomada: nenhum arquivo de estado, nada restaurado";
    return plan;
  }
  const std::optional<PlayoutStateRecord> record = ParseStateFile(*file);
  if (!record) {
    plan.kind = RestorePlan::Kind::kNothingTorn;
    plan.log_line = "Retomada: arquivo de estado danificado, nada restaurado";
    return plan;
  }
  if (record->clean) {
    // After a clean close nothing is restored and the log line stays empty.
    plan.kind = RestorePlan::Kind::kNothingCleanClose;
    return plan;
  }
  plan.program_on_playlist = record->program_on_playlist;
  // Streaming restarts only when the caller allows it and the record says it was on.
  plan.restart_streaming = restart_streaming && record->streaming;
  if (record->index < 0) {
    plan.kind = RestorePlan::Kind::kSourceOnly;
    plan.log_line = "Retomada: nenhum item no ar" + Tail(plan);
    return plan;
  }
  int row = -1;
  const auto count = static_cast<int>(playlist_paths.size());
  // The saved row is tried first. If it now holds another path, the first row with that path is
  // used: a record of row 3 "b.mp4" with "b.mp4" now at row 1 gives row 1.
  if (record->index < count && playlist_paths[static_cast<size_t>(record->index)] == record->path) {
    row = record->index;
  } else {
    for (int i = 0; i < count && row < 0; ++i) {
      if (playlist_paths[static_cast<size_t>(i)] == record->path) row = i;
    }
  }
  if (row < 0) {
    // The plan is reset so that the source and streaming choices set above go back to their
    // defaults, and a stale plan restarts nothing.
    plan = RestorePlan{};
    plan.kind = RestorePlan::Kind::kNothingStale;
    plan.path = record->path;
    plan.log_line = "Retomada: \"" + ExtractFileName(record->path) +
                    "\" não está mais na playlist, nada restaurado";
    return plan;
  }
  plan.kind = RestorePlan::Kind::kCueItem;
  plan.index = row;
  plan.path = record->path;
  plan.position_s = record->position_s;
  plan.log_line = "Retomada: " + ItemWords(record->path, row) + " preparado em " +
                  PositionWords(record->position_s) + " s" + Tail(plan);
  return plan;
}

std::string RestoreLogLine(const RestorePlan& plan, const RestoreOutcome& outcome) {
  using K = RestorePlan::Kind;
  const std::string tail = Tail(plan.program_on_playlist, outcome.streaming_restarted);
  if (plan.kind == K::kSourceOnly) return "Retomada: nenhum item no ar" + tail;
  // A plan that cues no item keeps the text decided earlier. A source-only plan is rebuilt because
  // the actual streaming outcome may differ from the plan.
  if (plan.kind != K::kCueItem) return plan.log_line;
  if (outcome.cued) {
    return "Retomada: " + ItemWords(plan.path, plan.index) + " preparado em " +
           PositionWords(plan.position_s) + " s" + tail;
  }
  // An empty cue_failure leaves out the parentheses.
  std::string why = outcome.cue_failure.empty() ? "" : " (" + outcome.cue_failure + ")";
  return "Retomada: " + ItemWords(plan.path, plan.index) + " não foi preparado" + why + tail;
}

// ---- TLatestFileWriter ----

TLatestFileWriter::TLatestFileWriter(std::filesystem::path path, ErrorFn on_error)
    : path_(std::move(path)), on_error_(std::move(on_error)) {
  // The thread is started in the body, after path_ and on_error_ are set, so Run never sees them
  // unset.
  thread_ = std::thread([this] { Run(); });
}

TLatestFileWriter::~TLatestFileWriter() {
  Stop();
}

void TLatestFileWriter::Post(std::string bytes) {
  {
    const std::lock_guard lock(mutex_);
    // Bytes posted after Stop are dropped.
    if (stop_) return;
    // New bytes replace any earlier bytes still unwritten, so only the newest state reaches the
    // disk.
    pending_ = std::move(bytes);
  }
  wake_.notify_one();
}

void TLatestFileWriter::Stop() {
  {
    const std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_one();
  // The joinable check lets Stop run twice, as happens when the destructor follows WriteFinal.
  if (thread_.joinable()) thread_.join();
}

void TLatestFileWriter::WriteFinal(const std::string& bytes) {
  Stop();
  // This write runs on the caller's thread after the worker has finished, and its errors reach the
  // caller.
  WriteFileAtomically(path_, bytes);
}

void TLatestFileWriter::Run() {
  for (;;) {
    std::string bytes;
    {
      std::unique_lock lock(mutex_);
      // The predicate guards against spurious wakeups. Bytes pending at Stop are still written,
      // and the loop ends on its next pass.
      wake_.wait(lock, [this] { return stop_ || pending_.has_value(); });
      if (!pending_) return;  // stopping with nothing waiting
      bytes = std::move(*pending_);
      pending_.reset();
    }
    try {
      // Parent folders are made before each write because the state folder is only named, not
      // created.
      std::filesystem::create_directories(path_.parent_path());
      WriteFileAtomically(path_, bytes);
      // Success clears the flag so that the next failure is reported again.
      failing_ = false;
    } catch (const std::exception& e) {
      // Only the first failure of a run of failures is reported, so a lasting fault does not flood
      // on_error_.
      if (!failing_ && on_error_) {
        try {
          on_error_(SystemReason(e));
        } catch (...) {
          // A report that fails must not end the writer.
        }
      }
      failing_ = true;
    }
  }
}

}  // namespace vexto

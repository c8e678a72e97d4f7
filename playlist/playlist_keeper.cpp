/*
 * Remembers, per playlist path, how its last load ended, and uses that to guard saves. Open resets
 * the path's entry, runs AbrirPlaylist with a report, and marks the entry partial or
 * nothing-loaded. BeforeSave reads that mark: whole or already-kept files may be saved; an empty
 * list over a nothing-loaded file is refused; otherwise the original bytes are first copied under
 * a dated name. A path never opened has no entry, so its saves always pass.
 */
#include "playlist/playlist_keeper.h"

#include <sys/stat.h>

#include <ctime>
#include <exception>
#include <system_error>

#include "core/atomic_file.h"

namespace vexto {

// The stamp has one-second resolution, so two copies in the same second get the same name;
// BeforeSave adds a numeric suffix when that happens.
std::filesystem::path DatedCopyName(const std::filesystem::path& file, std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d_%H%M%S", &local);
  std::filesystem::path name = file.stem();
  name += std::string(".") + stamp;
  name += file.extension();
  return file.parent_path() / name;
}

namespace {

// Rethrowing is the only way to read what() back out of an exception_ptr; exceptions not derived
// from std::exception get a fixed text.
std::string ErrorText(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "erro desconhecido";
  }
}

}  // namespace

std::string PartialLoadLine(const std::filesystem::path& file, const PlaylistLoadReport& report) {
  std::string line = "Playlist " + file.string();
  if (report.items == 0) {
    line += " não foi carregado: ";
  } else {
    line += " carregado em parte (" + std::to_string(report.items) +
            (report.items == 1 ? " item): " : " itens): ");
  }
  const std::string stop = std::to_string(report.stop_row);
  // The wording follows the span: stop 28 with last 29 gives "as linhas 28 e 29", with last 31
  // gives "as linhas 28 a 31".
  if (report.last_row > report.stop_row) {
    line += "as linhas " + stop + (report.last_row == report.stop_row + 1 ? " e " : " a ") +
            std::to_string(report.last_row) + " não foram carregadas, pois a linha " + stop + " ";
  } else {
    line += "a linha " + stop + " não foi carregada, pois ";
  }
  return line + report.reason;
}

PlaylistLoad TPlaylistKeeper::Open(TMediaList& list, const std::filesystem::path& file,
                                   IPlaylistView& view, const Logger& log) {
  // operator[] creates the entry on first open; resetting it drops a kept copy or state from an
  // earlier load of the same path.
  Entry& entry = files_[file];
  entry = Entry{};
  struct stat st {};
  // Checked before the load, so a file that does not exist stays kWhole when the open fails.
  const bool exists = ::stat(file.c_str(), &st) == 0;
  PlaylistLoadReport report;
  const auto say = [&] {
    if (log && report.stop_row > 0) log(PartialLoadLine(file, report));
  };
  try {
    const PlaylistLoad load = AbrirPlaylist(list, file, view, &report);
    if (load != PlaylistLoad::kWhole) entry.state = eState::kPartial;
    if (load != PlaylistLoad::kWhole && list.Count() == 0) entry.state = eState::kNothingLoaded;
    say();
    return load;
  } catch (...) {
    // A missing file holds nothing to lose; anything else that failed is kept.
    if (exists) entry.state = list.Count() == 0 ? eState::kNothingLoaded : eState::kPartial;
    // A stop row means a line was reached (short line or bad flag); without one the file itself
    // could not be read.
    if (report.stop_row > 0) {
      say();
    } else if (log) {
      log(ErrorText(std::current_exception()));  // the file could not be read
    }
    throw;
  }
}

bool TPlaylistKeeper::BeforeSave(const TMediaList& list, const std::filesystem::path& file,
                                 const Logger& log) {
  const auto found = files_.find(file);
  if (found == files_.end()) return true;
  Entry& entry = found->second;
  if (entry.state == eState::kWhole || entry.state == eState::kKept) return true;
  const auto say = [&log](const std::string& line) {
    if (log) log(line);
  };
  if (entry.state == eState::kNothingLoaded && list.Count() == 0) {
    say("Playlist " + file.string() + " não foi carregado: o arquivo fica como está");
    return false;
  }
  std::filesystem::path copy = DatedCopyName(file, std::time(nullptr));
  // A name already taken gets "-1", "-2" and so on, built from a fresh stamp.
  for (int n = 1; std::filesystem::exists(copy) && n < 100; ++n) {
    copy = file.parent_path() / (DatedCopyName(file, std::time(nullptr)).stem().string() + "-" +
                                 std::to_string(n) + file.extension().string());
  }
  try {
    WriteFileAtomically(copy, ReadWholeFile(file));
  } catch (const std::system_error& e) {
    if (e.code() == std::errc::no_such_file_or_directory && !std::filesystem::exists(file)) {
      entry.state = eState::kWhole;  // gone meanwhile: nothing left to keep
      return true;
    }
    say("Playlist " + file.string() + " não carregou inteiro e não pôde ser guardado (" +
        e.code().message() + "): o arquivo fica como está");
    return false;
  }
  // kKept lets later saves through without making another copy.
  entry.state = eState::kKept;
  entry.copy = copy;
  say("Playlist " + file.string() + " não carregou inteiro: o original foi guardado em " +
      copy.string());
  return true;
}

std::filesystem::path TPlaylistKeeper::KeptCopy(const std::filesystem::path& file) const {
  const auto found = files_.find(file);
  return found == files_.end() ? std::filesystem::path() : found->second.copy;
}

}  // namespace vexto

/*
 * Tests how TPlaylistKeeper guards a playlist whose load did not read the whole file, and how it
 * reports that shortfall. Each case writes a playlist into a temporary folder, opens it through a
 * view that ignores every call, and collects the lines passed to the log callback. The checks
 * cover BeforeSave's answer, the dated copies left beside the file, and the report's text. The
 * last test pins the format of a dated copy's name.
 */
#include "playlist/playlist_keeper.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <ctime>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "tests/support/file_helpers.h"
#include "tests/support/test_support.h"

namespace vexto {
namespace {

using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;

// Swallows every view call, so Open and BeforeSave can run without any window.
class SilentView : public IPlaylistView {
 public:
  void listar() override {}
  void limparGrid() override {}
  void ShowMessage(const std::string&) override {}
};

// The playlist is always p.vxt and the media file is m.mp4, so any other entry starting with "p."
// must be a dated copy such as p.<stamp>.vxt.
std::vector<std::filesystem::path> Copies(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> out;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("p.") && name != "p.vxt") out.push_back(entry.path());
  }
  return out;
}

// What happens at the first save over the default playlist, by how its load went.
TEST(PlaylistKeeper, OriginalIsKeptBeforeTheFirstSaveOverAFileThatDidNotLoadWhole) {
  // save_allowed is BeforeSave's answer. copy_kept says whether exactly one copy, rather than
  // none, should appear. In the two garbage rows, adding an item turns a refused save with no copy
  // into an allowed save with a copy.
  struct Case {
    const char* name;
    bool file_exists;
    std::string text;  // "@" stands for an existing media file
    bool add_item;     // the operator adds an item before the close
    bool save_allowed;
    bool copy_kept;
  };
  const std::vector<Case> cases = {
      {"loaded whole", true, "0#d#@#0#0\r\n", false, true, false},
      {"no file yet (first run)", false, "", false, true, false},
      {"one media missing", true, "0#d#@#0#0\r\n1#d#/nowhere/x.mp4#0#0\r\n", false, true, true},
      {"malformed line after an item", true, "0#d#@#0#0\r\nrubbish\r\n", false, true, true},
      {"garbage, nothing loaded", true, "\x89PNG\r\n\x1A\n\x00\x01", false, false, false},
      {"garbage, then items added", true, "\x89PNG\r\n\x1A\n\x00\x01", true, true, true},
      {"bad flag on the first line", true, "0#d#@#sim#0\r\n", false, false, false},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    TempDir dir;
    const auto media = dir / "m.mp4";
    WriteFileBytes(media, "m");
    std::string text = tc.text;
    // Every "@" becomes the path of the media file written above, so those rows name a file that
    // exists.
    for (size_t at = text.find('@'); at != std::string::npos; at = text.find('@')) {
      text.replace(at, 1, media.string());
    }
    const auto file = dir / "p.vxt";
    if (tc.file_exists) WriteFileBytes(file, text);

    TPlaylistKeeper keeper;
    TMediaList list;
    SilentView view;
    // A bad file may make Open throw; only what BeforeSave does afterwards is under test here.
    try {
      keeper.Open(list, file, view);
    } catch (const std::exception&) {
    }
    if (tc.add_item) list.Add(std::make_unique<TMidia>(media.string()));
    std::vector<std::string> log;
    const bool allowed =
        keeper.BeforeSave(list, file, [&log](const std::string& line) { log.push_back(line); });
    EXPECT_EQ(allowed, tc.save_allowed);
    const auto copies = Copies(dir.path());
    ASSERT_EQ(copies.size(), tc.copy_kept ? 1u : 0u);
    if (tc.copy_kept) {
      // The copy holds the file's bytes as written, not as they were parsed.
      EXPECT_EQ(ReadFileBytes(copies[0]), text);
      EXPECT_EQ(keeper.KeptCopy(file), copies[0]);
      ASSERT_EQ(log.size(), 1u);
      EXPECT_NE(log[0].find(copies[0].string()), std::string::npos) << log[0];
      // Later saves go ahead without another copy.
      EXPECT_TRUE(keeper.BeforeSave(list, file, {}));
      EXPECT_EQ(Copies(dir.path()).size(), 1u);
    }
    // A refused save must still say why, in exactly one line.
    if (!tc.save_allowed) {
      EXPECT_EQ(log.size(), 1u);
    }
  }
}

// A load that did not read the whole file is said in the log in one line: which rows are
// missing and why, in the file's own row numbers; a whole load says nothing.
TEST(PlaylistKeeper, ALoadThatStoppedSaysInOneLineWhichRowsAreMissingAndWhy) {
  TempDir dir;
  const auto media = dir / "m.mp4";
  WriteFileBytes(media, "m");
  const std::string m = media.string();
  const std::string f = (dir / "p.vxt").string();
  // Row i carries index i; row 28 (i == 27) has a bare CR in its path. The reader sees
  // "27#00:00:01#<dir>/cl" as a line without five fields, so 27 items load. The report must still
  // number rows 28 to 31 as the file does, even though the CR splits one row in two.
  std::string thirty_one;  // 31 rows, a bare CR inside the path of row 28
  for (int i = 0; i < 31; ++i) {
    thirty_one += std::to_string(i) + "#00:00:01#" + (i == 27 ? (dir / "cl\rip.mp4").string() : m) +
                  "#0#0\r\n";
  }
  // 1 << 20 gives a single row of 1048576 'g's with no separators, used to check that quotes are
  // cut short.
  const std::string garbage_row(1 << 20, 'g');
  struct Case {
    const char* name;
    std::optional<std::string> text;  // nullopt: no file at all
    std::string said;                 // "" for no line
  };
  // In "missing media", rows 1 and 2 load and row 3 names a file that does not exist, giving 2
  // items with rows 3 and 4 reported. In "bad flag", the blank and space-only rows after row 2 are
  // not counted as missing.
  const std::vector<Case> cases = {
      {"whole", "0#d#" + m + "#0#0\r\n1#d#" + m + "#-1#0\r\n", ""},
      {"bare CR inside a path", thirty_one,
       "Playlist " + f +
           " carregado em parte (27 itens): as linhas 28 a 31 não foram carregadas, pois a "
           "linha 28 não tem os cinco campos: \"27#00:00:01#" +
           (dir / "cl").string() + "\" (um CR isolado no meio da linha a partiu em duas)"},
      {"missing media",
       "0#d#" + m + "#0#0\r\n1#d#" + m + "#0#0\r\n2#d#/nowhere/x.mp4#0#0\r\n3#d#" + m + "#0#0\r\n",
       "Playlist " + f +
           " carregado em parte (2 itens): as linhas 3 e 4 não foram carregadas, pois a linha 3 "
           "nomeia uma mídia que não existe: /nowhere/x.mp4"},
      {"bad flag on the last row, blank rows after",
       "0#d#" + m + "#0#0\n1#d#" + m + "#sim#0\n\n \n",
       "Playlist " + f +
           " carregado em parte (1 item): a linha 2 não foi carregada, pois tem pausa ou loop "
           "inválido: 'sim' não é um valor lógico válido (-1 ou 0)"},
      {"nothing loaded", "rubbish\r\n0#d#" + m + "#0#0\r\n",
       "Playlist " + f +
           " não foi carregado: as linhas 1 e 2 não foram carregadas, pois a linha 1 não tem os "
           "cinco campos: \"rubbish\""},
      {"no file", std::nullopt,
       "Não foi possível abrir o arquivo \"" + f + "\" (" +
           std::generic_category().message(ENOENT) + ")"},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    // Each case starts with no file, so the nullopt case reaches the open failure and its ENOENT
    // text.
    std::filesystem::remove(f);
    if (tc.text) WriteFileBytes(f, *tc.text);
    TPlaylistKeeper keeper;
    TMediaList list;
    SilentView view;
    std::vector<std::string> log;
    try {
      keeper.Open(list, f, view, [&log](const std::string& line) { log.push_back(line); });
    } catch (const std::exception&) {
    }
    // An empty expected text means the log must stay empty, as it must for a whole load.
    EXPECT_EQ(log,
              tc.said.empty() ? std::vector<std::string>{} : std::vector<std::string>{tc.said});
  }
  // A row of a megabyte is quoted cut short: the line stays readable.
  WriteFileBytes(f, "0#d#" + m + "#0#0\r\n" + garbage_row + "\r\n");
  TPlaylistKeeper keeper;
  TMediaList list;
  SilentView view;
  std::vector<std::string> log;
  EXPECT_ANY_THROW(
      keeper.Open(list, f, view, [&log](const std::string& line) { log.push_back(line); }));
  ASSERT_EQ(log.size(), 1u);
  // The quoted row is cut so that the whole line stays under 600 characters, yet it still shows
  // the row's start.
  EXPECT_LT(log[0].size(), 600u);
  EXPECT_NE(log[0].find("a linha 2 não foi carregada, pois não tem os cinco campos: \"ggg"),
            std::string::npos)
      << log[0];
}

TEST(PlaylistKeeper, DatedCopyNameSitsBesideTheFile) {
  // tm_mon counts from 0, so 11 is the twelfth month, matching "-12-" in the expected name.
  // tm_isdst = -1 lets mktime decide daylight saving, so the local time round-trips.
  std::tm when{};
  when.tm_year = 2026 - 1900;
  when.tm_mon = 11;
  when.tm_mday = 11;
  when.tm_hour = 18;
  when.tm_min = 56;
  when.tm_sec = 32;
  when.tm_isdst = -1;
  EXPECT_EQ(DatedCopyName("/opt/vexto/vexto.vxt", std::mktime(&when)),
            std::filesystem::path("/opt/vexto/vexto.2026-12-11_185632.vxt"));
}

}  // namespace
}  // namespace vexto

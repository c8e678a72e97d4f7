#include "playlist/playlist_keeper.h"

#include <gtest/gtest.h>

#include <ctime>
#include <vector>

#include "tests/support/file_helpers.h"
#include "tests/support/test_support.h"

namespace vexto {
namespace {

using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;

class SilentView : public IPlaylistView {
 public:
  void listar() override {}
  void limparGrid() override {}
  void ShowMessage(const std::string&) override {}
};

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
    for (size_t at = text.find('@'); at != std::string::npos; at = text.find('@')) {
      text.replace(at, 1, media.string());
    }
    const auto file = dir / "p.vxt";
    if (tc.file_exists) WriteFileBytes(file, text);

    TPlaylistKeeper keeper;
    TMediaList list;
    SilentView view;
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
      EXPECT_EQ(ReadFileBytes(copies[0]), text);
      EXPECT_EQ(keeper.KeptCopy(file), copies[0]);
      ASSERT_EQ(log.size(), 1u);
      EXPECT_NE(log[0].find(copies[0].string()), std::string::npos) << log[0];
      // Later saves go ahead without another copy.
      EXPECT_TRUE(keeper.BeforeSave(list, file, {}));
      EXPECT_EQ(Copies(dir.path()).size(), 1u);
    }
    if (!tc.save_allowed) {
      EXPECT_EQ(log.size(), 1u);
    }
  }
}

TEST(PlaylistKeeper, DatedCopyNameSitsBesideTheFile) {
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

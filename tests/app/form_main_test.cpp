// The operator's window in-process, on the offscreen platform, in a temporary folder standing
// for the executable's: start-up, editing through real widget events, menus and both closes.
#include <gtest/gtest.h>

#include <QAction>
#include <QDropEvent>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <fstream>
#include <optional>
#include <sstream>

#include "app/form_main.h"
#include "app/fp_control.h"
#include "core/event_log.h"
#include "engine/media/core/class_ids.h"
#include "engine/media/core/factory.h"
#include "engine/media/factory/builtin_classes.h"
#include "engine/media/live/live_source.h"
#include "playlist/midia.h"
#include "settings_dialog/tcolor.h"
#include "tests/support/file_helpers.h"
#include "tests/support/test_support.h"
#include "ui/message_dialogs.h"
#include "ui/message_service.h"
#include "ui/playlist_grid.h"
#include "ui/png_button.h"
#include "ui/ui_resources.h"

namespace vexto {
namespace {
using test::MakeColorClip;
using test::ReadFileBytes;
using test::TempDir;

// The log is Windows-1252; the texts checked here are all in its Latin-1 part.
std::vector<std::string> LogLines(const std::filesystem::path& folder) {
  // Reads each message of the log file in the given folder, one entry per message, so the tests
  // can compare whole lines or search them with find and starts_with.
  std::vector<std::string> lines;
  for (const std::string& message : test::LogMessages(folder)) {
    // fromLatin1 then toStdString yields UTF-8, so log texts with accents such as "Comunicação"
    // compare equal with this file's literals; comparing the raw single-byte text would fail on
    // every accented letter.
    lines.push_back(QString::fromLatin1(message).toStdString());
  }
  return lines;
}

// One message the scripted service received, kept in arrival order: its kind and its full text, as
// the console would have shown it in a box.
struct Message {
  TMessageService::Kind kind;
  std::string text;
};

// Each test gets its own temporary folder standing for the program folder, a message service that
// records every box instead of showing it, and a fresh log file; Start then builds the console and
// its window on top of them.
class FormMainTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TMessageService::SetScript([this](TMessageService::Kind kind, const std::string& text) {
      messages_.push_back({kind, text});
      return answer_;
    });
    // The log file is made before Start so that the console's first lines ("Iniciando Vexto",
    // "Iniciando Comunicação Serial") are written into the temporary folder where LogLines reads
    // them.
    TEventLog(dir_.path()).CreateLogFile("\\vexto.log");
  }
  void TearDown() override {
    // The window is built on a reference to the console, so it is destroyed first; the script is
    // cleared last so that later tests do not reach this fixture's freed members.
    form_.reset();
    console_.reset();
    TMessageService::SetScript(nullptr);
  }

  // The console as the program entry puts it together, without the remote controls.
  void Start() {
    // Files are looked up beside dir_/"vexto", so a vexto.ini or vexto.vxt written into dir_
    // before Start is what the console reads at start-up; dialogs_ is declared before console_ and
    // so outlives it.
    console_ = std::make_unique<TConsole>(PortableFileLocations(dir_ / "vexto"), dialogs_);
    console_->SetColourResolver(&ShownClockRgb);
    MainWindowOptions options;
    // The exit code is recorded instead of ending the test process, which lets the close tests
    // check that exactly one code, 0, was given even after a second close.
    options.end_process = [this](int code) { exit_codes_.push_back(code); };
    form_ = std::make_unique<Tform_main>(*console_, nullptr, options);
    // The start-up steps run here (default playlist load, pump start, boxes for what failed),
    // which is why tests check messages_ and the log right after Start.
    form_->FormCreate();
    form_->show();
    // On the offscreen platform the window still needs exposing before its widgets have real
    // geometry, which the grab, the row rectangles and the layout checks depend on.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form_.get()));
  }

  // A control of the window, found by its name.
  template <class T>
  T* W(const char* name) {
    // Searched by objectName among all the window's descendants; a missing name is reported with
    // that name and nullptr is returned.
    T* widget = form_->findChild<T*>(name);
    EXPECT_NE(widget, nullptr) << name;
    return widget;
  }

  // Messages other than the engine's missing classes (monitors not part of this build yet).
  std::vector<std::string> Texts() const {
    // Keeps every message text except those containing "ClassID", in their original order.
    std::vector<std::string> out;
    for (const auto& m : messages_)
      if (m.text.find("ClassID") == std::string::npos) out.push_back(m.text);
    return out;
  }

  // Makes the file only once per name: a ".mp4" becomes a real one-second blue clip that readers
  // can open, any other name a one-byte file, enough for the files the console must refuse by
  // type.
  std::filesystem::path Clip(const std::string& name) {
    const auto path = dir_ / name;
    // An existing file is reused, so several calls for "a.mp4" or FillList's items give the same
    // path and clip.
    if (!std::filesystem::exists(path)) {
      if (name.ends_with(".mp4")) {
        EXPECT_TRUE(MakeColorClip(path, "blue", 1.0));
      } else {
        std::ofstream(path) << "x";
      }
    }
    return path;
  }

  // Delivers the drag-enter and the drop synchronously with sendEvent at a fixed point on the
  // window, the way a drop of files from the desktop arrives.
  void DropOnWindow(const std::vector<std::filesystem::path>& files) {
    QMimeData mime;
    QList<QUrl> urls;
    for (const auto& f : files) urls.push_back(QUrl::fromLocalFile(QString::fromStdString(f)));
    mime.setUrls(urls);
    const QPointF at(500, 100);
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(form_.get(), &enter);
    // The window must accept the enter event for file URLs; if it did not, the drop that follows
    // would not stand for a real drag.
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(form_.get(), &drop);
  }

  // Files go in from the last to the first because a multi-file drop lands reversed: for n = 4 the
  // drop carries item3, item2, item1, item0 and the list ends as item0..item3 at rows 0..3.
  void FillList(int n) {
    std::vector<std::filesystem::path> files;
    for (int i = n - 1; i >= 0; --i) files.push_back(Clip("item" + std::to_string(i) + ".mp4"));
    DropOnWindow(files);
    // Every item must be added, so a clip that MakeColorClip could not make stops the test here
    // instead of later.
    ASSERT_EQ(form_->Console().Runtime().MediaList().Count(), n);
  }

  // The FNome of each item in list order, the file name without its folder (e.g. "item0.mp4").
  std::vector<std::string> Names() {
    std::vector<std::string> out;
    for (int i = 0; i < form_->Console().Runtime().MediaList().Count(); ++i)
      out.push_back(form_->Console().Runtime().MediaList().Items(i).FNome);
    return out;
  }

  // Enter on `row`, then the cue's file opened (the operator's wait shortened).
  void CueRow(int row) {
    // With the cue delay at 0 the Enter acts at once; the wait below then allows up to 5 s for the
    // pending cue to finish opening its file.
    form_->Console().SetCueDelayMs(0);
    W<TPlaylistGrid>("gridPlaylist")->setFocus();
    W<TPlaylistGrid>("gridPlaylist")->SetCurrentRow(row);
    // Enter acts on the grid's current row, so focus and SetCurrentRow must come first.
    QTest::keyClick(W<TPlaylistGrid>("gridPlaylist"), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form_->Console().Runtime().CuePending(); }, 5000));
    ASSERT_EQ(form_->Console().Runtime().OnAirIndex(), row);
  }

  // The centre of the row's column 2 cell, the name column (CellText(2, row) gives the name), used
  // as the target of mouse presses and drag events.
  QPoint RowPoint(int row) {
    return W<TPlaylistGrid>("gridPlaylist")
        ->visualRect(W<TPlaylistGrid>("gridPlaylist")->model()->index(row, 2))
        .center();
  }

  // dir_ is declared first and destroyed last, so the folder stays while the console and the
  // window still write into it.
  TempDir dir_;
  TMessageDialogs dialogs_;
  std::unique_ptr<TConsole> console_;
  std::unique_ptr<Tform_main> form_;
  std::vector<Message> messages_;
  std::vector<int> exit_codes_;
  // Questions are answered "no" unless a test sets this to true before the action that asks.
  bool answer_ = false;
};

// A first run: only the box for the missing default playlist, an empty list, the live source on
// and the pump running; "Sair" then ends with code 0 and stops the pump.
TEST_F(FormMainTest, FirstRunWithNoFilesStartsEmptyAndClosesWithCodeZero) {
  Start();
  const auto texts = Texts();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_NE(texts[0].find("vexto.vxt"), std::string::npos) << texts[0];
  auto& rt = form_->Console().Runtime();
  EXPECT_EQ(rt.MediaList().Count(), 0);
  // The grid keeps one blank row while the list is empty, so rowCount is 1, not 0.
  EXPECT_EQ(W<TPlaylistGrid>("gridPlaylist")->rowCount(), 1);
  EXPECT_EQ(rt.OnAirIndex(), -1);
  EXPECT_EQ(rt.Source(), eInput::eLive);
  EXPECT_TRUE(rt.PumpRunning());
  EXPECT_FALSE(rt.IsPlaying());
  // The floating-point exception masks left by the start-up are checked here, on the test's own
  // thread.
  EXPECT_EQ(X87ExceptionMask(), 0x3Fu);
  EXPECT_EQ(SseExceptionMask(), 0x1F80u);
  const auto lines = LogLines(dir_.path());
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], "Iniciando Vexto");
  EXPECT_EQ(lines[1], "Iniciando Comunicação Serial");

  W<QAction>("Sair1")->trigger();
  EXPECT_EQ(exit_codes_, std::vector<int>{0});
  EXPECT_FALSE(rt.PumpRunning());
  EXPECT_EQ(LogLines(dir_.path()).back(), "AVThread Finalizado");
  // No playlist is written on exit while the ini does not ask for saving.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "vexto.vxt"));  // bl_salvar_playlist is off
}

// Lines of the playlist are '#'-separated: index, duration, path, a pause field, and one more; a
// pause field of "sim" is refused, which stops the load at that line and names the value in the
// box.
TEST_F(FormMainTest, DefaultPlaylistWithSimOnThirdLineKeepsFirstTwo) {
  const auto a = Clip("a.mp4");
  const auto b = Clip("b.mp4");
  const auto c = Clip("c.mp4");
  std::ofstream(dir_ / "vexto.vxt", std::ios::binary)
      << "0#00:00:01#" << a.string() << "#0#0\r\n"
      << "1#00:00:01#" << b.string() << "#-1#0\r\n"
      << "2#00:00:01#" << c.string() << "#sim#0\r\n";
  Start();
  const auto texts = Texts();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_NE(texts[0].find("sim"), std::string::npos) << texts[0];
  EXPECT_EQ(Names(), (std::vector<std::string>{"a.mp4", "b.mp4"}));
  // A pause field of "-1" reads as pause on; "0" as off.
  EXPECT_TRUE(form_->Console().Runtime().MediaList().Items(1).FPause);
  EXPECT_EQ(W<TPlaylistGrid>("gridPlaylist")->CellText(2, 1), QString("b.mp4"));
  // CellText takes the column first: (2, 1) is row 1's name and (0, 0) row 0's status.
  EXPECT_EQ(W<TPlaylistGrid>("gridPlaylist")->CellText(0, 0), QString("Pronto"));
  EXPECT_TRUE(form_->Console().Runtime().PumpRunning());
}

// A start-up step that fails shows its box and, for an unattended console, says it in the log:
// here the capture source cannot be made.
TEST_F(FormMainTest, AStartUpStepThatFailsIsInTheLogBesideItsBox) {
  // The built-in classes are registered, then the live source's factory is replaced by one that
  // throws, so the start-up step that makes the capture source fails with a known text.
  media::RegisterBuiltInEngineClasses();
  media::RegisterEngineClass(media::CLSID_MFLive, []() -> media::EngineObjectPtr {
    throw std::runtime_error("nenhuma placa de captura");
  });
  Start();
  // The real source again for the tests that follow.
  media::RegisterEngineClass(media::CLSID_MFLive, [] { return media::MakeLiveSource(); });
  std::string box;
  for (const auto& m : messages_) {
    if (m.text.find("nenhuma placa de captura") != std::string::npos) box = m.text;
  }
  ASSERT_FALSE(box.empty()) << "no box for the source that could not be made";
  std::vector<std::string> said;
  for (const std::string& line : LogLines(dir_.path())) {
    if (line.find("nenhuma placa de captura") != std::string::npos) said.push_back(line);
  }
  // Exactly one log line carries the failure, the box's own text after "Início: ".
  EXPECT_EQ(said, std::vector<std::string>{"Início: " + box});
  EXPECT_TRUE(form_->Console().Runtime().PumpRunning());  // the start went on
}

// An unattended start with a default playlist that loads in part: 31 rows, a bare CR inside the
// path of row 28. Beside the box, the log says which rows are missing and why, in one line.
TEST_F(FormMainTest, DefaultPlaylistLoadedInPartSaysInTheLogWhichRowsAreMissingAndWhy) {
  const auto a = Clip("a.mp4");
  std::ostringstream file;
  for (int i = 0; i < 31; ++i) {
    const std::string path = i == 27 ? (dir_ / "cl\rip.mp4").string() : a.string();
    file << i << "#00:00:01#" << path << "#0#0\r\n";
  }
  std::ofstream(dir_ / "vexto.vxt", std::ios::binary) << file.str();
  Start();
  // 27 items: every line before the broken 28th.
  EXPECT_EQ(form_->Console().Runtime().MediaList().Count(), 27);
  EXPECT_EQ(Texts().size(), 1u);  // the box, as before
  std::vector<std::string> said;
  for (const std::string& line : LogLines(dir_.path())) {
    if (line.starts_with("Playlist ")) said.push_back(line);
  }
  // The whole partial load is told in a single "Playlist " line: the file, the item count, the
  // missing range and the reason with the CR.
  ASSERT_EQ(said.size(), 1u) << "one line for the load";
  const std::string& line = said[0];
  EXPECT_NE(line.find((dir_ / "vexto.vxt").string()), std::string::npos) << line;
  EXPECT_NE(line.find("27 itens"), std::string::npos) << line;
  EXPECT_NE(line.find("as linhas 28 a 31 não foram carregadas"), std::string::npos) << line;
  EXPECT_NE(line.find("a linha 28 não tem os cinco campos"), std::string::npos) << line;
  EXPECT_NE(line.find("CR"), std::string::npos) << line;
}

TEST_F(FormMainTest, ThreeFilesDroppedOnRowTwoLandReversed) {
  Start();
  // After this, rows 0..3 hold item0..item3.
  FillList(4);  // item0..item3 at rows 0..3
  // Dropped files are inserted at the current row.
  W<TPlaylistGrid>("gridPlaylist")->SetCurrentRow(2);
  messages_.clear();
  // Four files, one of them refused: the three clips go in at row 2, each before the one dropped
  // before it, so x, y, z end as z, y, x at rows 2..4 and item2 moves to row 5.
  DropOnWindow({Clip("x.mp4"), Clip("notes.txt"), Clip("y.mp4"), Clip("z.mp4")});
  EXPECT_EQ(Names(), (std::vector<std::string>{"item0.mp4", "item1.mp4", "z.mp4", "y.mp4", "x.mp4",
                                               "item2.mp4", "item3.mp4"}));
  EXPECT_EQ(Texts(), std::vector<std::string>{"File " + (dir_ / "notes.txt").string() +
                                              " is not a supported type"});
  EXPECT_EQ(W<TPlaylistGrid>("gridPlaylist")->rowCount(), 7);
  EXPECT_EQ(W<TPlaylistGrid>("gridPlaylist")->CellText(2, 5), QString("item2.mp4"));
  // The duration was measured on the probe reader (a 1 s clip).
  EXPECT_TRUE(W<TPlaylistGrid>("gridPlaylist")->CellText(1, 2).startsWith("00:00:0"));
}

// Upper-case extension, ".mpeg" and no extension: one box each, in drop order, with the full path,
// and nothing added.
TEST_F(FormMainTest, UnsupportedTypesNameTheFullPath) {
  Start();
  messages_.clear();
  const auto upper = Clip("CLIP.AVI");
  const auto mpeg = Clip("clip.mpeg");
  const auto bare = Clip("clip");
  DropOnWindow({upper, mpeg, bare});
  EXPECT_EQ(Texts(),
            (std::vector<std::string>{"File " + upper.string() + " is not a supported type",
                                      "File " + mpeg.string() + " is not a supported type",
                                      "File " + bare.string() + " is not a supported type"}));
  EXPECT_EQ(form_->Console().Runtime().MediaList().Count(), 0);
}

// Each case cues row 2 first, then drags row s to row t; expected is where the on-air item lands:
// {0,3,1} shifts rows 1..3 up so 2 becomes 1, {4,1,3} shifts rows 1..3 down so 2 becomes 3,
// {2,5,5} moves the on-air item itself, {0,1,2} leaves row 2 untouched.
TEST_F(FormMainTest, DraggingRowsCarriesTheOnAirIndex) {
  media::RegisterBuiltInEngineClasses();  // real readers: the cue opens its file
  Start();
  FillList(6);
  struct Case {
    int s, t, expected;
  } cases[] = {{0, 3, 1}, {4, 1, 3}, {2, 5, 5}, {0, 1, 2}};
  for (const auto& c : cases) {
    // The previous case may have moved the on-air item away from row 2, so it is cued again there
    // when needed.
    if (form_->Console().Runtime().OnAirIndex() != 2) CueRow(2);
    QWidget* viewport = W<TPlaylistGrid>("gridPlaylist")->viewport();
    // A press and release on row s make it the drag source and the current row before any drag
    // event is sent.
    QTest::mousePress(viewport, Qt::LeftButton, {}, RowPoint(c.s));
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, RowPoint(c.s));
    ASSERT_EQ(form_->Console().Editing().DragSourceRow(), c.s);
    const std::string moved = form_->Console().Runtime().MediaList().Items(c.s).FNome;
    QMimeData mime;
    // The grid's own row-move format; a drag without it would not be treated as a row move.
    mime.setData("application/x-vexto-grid-row", QByteArray("1"));
    QDragEnterEvent enter(RowPoint(c.s), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDragMoveEvent over(RowPoint(c.t), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &over);
    EXPECT_TRUE(over.isAccepted());
    QDropEvent drop(QPointF(RowPoint(c.t)), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &drop);
    EXPECT_EQ(form_->Console().Runtime().OnAirIndex(), c.expected) << c.s << "->" << c.t;
    // The on-air item keeps the "Preparado" status at its new row: moving it does not start or
    // stop it.
    EXPECT_EQ(W<TPlaylistGrid>("gridPlaylist")->CellText(0, c.expected), QString("Preparado"));
    EXPECT_EQ(form_->Console().Runtime().MediaList().Items(c.t).FNome, moved);
    EXPECT_EQ(W<TPlaylistGrid>("gridPlaylist")->CurrentRow(), c.t);
  }
}

// The playing or paused row stays, and the operator is told why, by the Delete key and the
// "Remover" menu alike: a box naming the item and one log line per refusal.
TEST_F(FormMainTest, DeleteAndRemoverOnThePlayingRowSayWhyOthersAreRemoved) {
  // Row 1 is cued and played, then refused removal by Delete and by "Remover"; a second Space
  // pauses it and Delete is refused again, giving three identical boxes and three log lines whose
  // reason follows the state.
  media::RegisterBuiltInEngineClasses();  // real readers: the cue opens its file
  Start();
  FillList(3);
  messages_.clear();
  CueRow(1);
  QTest::keyClick(W<TPlaylistGrid>("gridPlaylist"), Qt::Key_Space);
  ASSERT_EQ(form_->Console().Runtime().MediaList().Items(1).FStatus, "Reproduzindo");
  QTest::keyClick(W<TPlaylistGrid>("gridPlaylist"), Qt::Key_Delete);
  EXPECT_EQ(form_->Console().Runtime().MediaList().Count(), 3);
  W<QAction>("Remover1")->trigger();
  EXPECT_EQ(form_->Console().Runtime().MediaList().Count(), 3);
  QTest::keyClick(W<TPlaylistGrid>("gridPlaylist"), Qt::Key_Space);  // paused: refused all the same
  ASSERT_EQ(form_->Console().Runtime().MediaList().Items(1).FStatus, "Pausado");
  QTest::keyClick(W<TPlaylistGrid>("gridPlaylist"), Qt::Key_Delete);
  EXPECT_EQ(form_->Console().Runtime().MediaList().Count(), 3);
  const std::string box =
      "Um item em reprodução ou pausado não pode ser removido (pare-o antes)\r\ritem1.mp4";
  EXPECT_EQ(Texts(), (std::vector<std::string>{box, box, box}));
  const std::string path = (dir_ / "item1.mp4").string();
  std::vector<std::string> refusals;
  for (const std::string& line : LogLines(dir_.path())) {
    if (line.starts_with("Remover: ")) refusals.push_back(line);
  }
  EXPECT_EQ(refusals,
            (std::vector<std::string>{"Remover: " + path + " não foi removido (em reprodução)",
                                      "Remover: " + path + " não foi removido (em reprodução)",
                                      "Remover: " + path + " não foi removido (pausado)"}));
  messages_.clear();
  // A row that is neither playing nor paused is removed without a box, and the selection moves to
  // the new last row.
  W<TPlaylistGrid>("gridPlaylist")->SetCurrentRow(2);
  QTest::keyClick(W<TPlaylistGrid>("gridPlaylist"), Qt::Key_Delete);
  EXPECT_EQ(Names(), (std::vector<std::string>{"item0.mp4", "item1.mp4"}));
  EXPECT_EQ(W<TPlaylistGrid>("gridPlaylist")->CurrentRow(),
            1);  // selection moved to the new last row
  EXPECT_TRUE(Texts().empty());
}

TEST_F(FormMainTest, RemoveAllAsksOnlyWhilePlayingAndLeavesNothingOnAir) {
  media::RegisterBuiltInEngineClasses();  // real readers: the cue opens its file
  Start();
  FillList(2);
  messages_.clear();
  W<QAction>("Removertodos1")->trigger();
  EXPECT_TRUE(Texts().empty());
  EXPECT_EQ(form_->Console().Runtime().MediaList().Count(), 0);
  EXPECT_EQ(W<TPlaylistGrid>("gridPlaylist")->rowCount(), 1);
  EXPECT_TRUE(W<TPlaylistGrid>("gridPlaylist")->CellText(2, 0).isEmpty());

  FillList(2);
  CueRow(0);
  QTest::keyClick(W<TPlaylistGrid>("gridPlaylist"), Qt::Key_Space);
  // The seek bar is moved off 0 so the check that it returns to 0 after the removal means
  // something.
  W<QSlider>("trackBarPGM")->setValue(40);
  ASSERT_TRUE(form_->Console().Runtime().IsPlaying());
  messages_.clear();
  answer_ = false;
  W<QAction>("Removertodos1")->trigger();
  ASSERT_EQ(Texts().size(), 1u);
  EXPECT_EQ(Texts()[0], "A reprodução atual será interrompida\r\rDeseja prosseguir ?");
  EXPECT_EQ(form_->Console().Runtime().MediaList().Count(), 2);
  answer_ = true;
  W<QAction>("Removertodos1")->trigger();
  EXPECT_EQ(form_->Console().Runtime().MediaList().Count(), 0);
  // Nothing is left on air: stopped, clock, seek bar and button back to their start.
  EXPECT_FALSE(form_->Console().Runtime().IsPlaying());
  EXPECT_EQ(form_->Console().Runtime().OnAirIndex(), -1);
  EXPECT_EQ(W<QLabel>("durEvento")->text(), "00:00:00:00");
  EXPECT_EQ(W<QLabel>("lb_dur_panel_pgm")->text(), "00:00:00");
  EXPECT_EQ(W<QSlider>("trackBarPGM")->value(), 0);
  EXPECT_EQ(W<QProgressBar>("pb_PGM")->value(), 0);
  EXPECT_FALSE(form_->Console().Status().clock.refreshing);
  EXPECT_EQ(W<TPNGButton>("botPlayPGM")->ImageNormal(), LoadUiImage("play.png"));
}

// P sets the current row's pause flag and the menu tick, Shift+P clears both, and L sets the loop
// flag; the pixel checks then look inside and outside the drawn loop picture.
TEST_F(FormMainTest, PTwiceRestoresPauseFlagAndTick) {
  Start();
  FillList(2);
  W<TPlaylistGrid>("gridPlaylist")->setFocus();
  W<TPlaylistGrid>("gridPlaylist")->SetCurrentRow(1);
  QTest::keyClick(W<TPlaylistGrid>("gridPlaylist"), Qt::Key_P);
  EXPECT_TRUE(form_->Console().Runtime().MediaList().Items(1).FPause);
  EXPECT_TRUE(W<QAction>("Pausar1")->isChecked());
  QTest::keyClick(W<TPlaylistGrid>("gridPlaylist"), Qt::Key_P, Qt::ShiftModifier);
  EXPECT_FALSE(form_->Console().Runtime().MediaList().Items(1).FPause);
  EXPECT_FALSE(W<QAction>("Pausar1")->isChecked());
  QTest::keyClick(W<TPlaylistGrid>("gridPlaylist"), Qt::Key_L);
  EXPECT_TRUE(form_->Console().Runtime().MediaList().Items(1).FLoop);
  EXPECT_TRUE(W<QAction>("Loop1")->isChecked());
  // The grid draws the loop picture at +10,+10 of the cell on the selection colour.
  QApplication::processEvents();
  const QRect cell = W<TPlaylistGrid>("gridPlaylist")
                         ->visualRect(W<TPlaylistGrid>("gridPlaylist")->model()->index(1, 4));
  const QImage shot = W<TPlaylistGrid>("gridPlaylist")->viewport()->grab().toImage();
  EXPECT_EQ(shot.pixelColor(cell.topLeft() + QPoint(10 + 8, 10 + 1)), QColor(Qt::white));
  EXPECT_NE(shot.pixelColor(cell.topLeft() + QPoint(4, 4)), QColor(Qt::white));
}

// With nothing cued, Space and the play button leave the list as it was: no box, nothing playing,
// row 0 still "Pronto".
TEST_F(FormMainTest, SpaceAndPlayButtonWithNothingOnAirDoNothing) {
  Start();
  FillList(2);
  messages_.clear();
  W<TPlaylistGrid>("gridPlaylist")->setFocus();
  QTest::keyClick(W<TPlaylistGrid>("gridPlaylist"), Qt::Key_Space);
  QTest::mouseClick(W<TPNGButton>("botPlayPGM"), Qt::LeftButton, {}, QPoint(20, 20));
  EXPECT_TRUE(Texts().empty());
  EXPECT_FALSE(form_->Console().Runtime().IsPlaying());
  EXPECT_EQ(form_->Console().Runtime().MediaList().Items(0).FStatus, "Pronto");
}

// Each action shares its tick with its twin; the settings file is written on every change, so
// after Audio2 is toggled twice its key ends at 0.
TEST_F(FormMainTest, TwinAudioVideoItemsShareTheirTicksAndWriteTheKey) {
  Start();
  EXPECT_FALSE(W<QAction>("Video1")->isChecked());  // no "Preview" keys: all unmarked
  W<QAction>("Video3")->trigger();
  EXPECT_TRUE(W<QAction>("Video1")->isChecked());
  EXPECT_TRUE(W<QAction>("Video3")->isChecked());
  W<QAction>("Audio2")->trigger();
  EXPECT_TRUE(W<QAction>("Audio4")->isChecked());
  W<QAction>("Audio2")->trigger();
  EXPECT_FALSE(W<QAction>("Audio4")->isChecked());
  const std::string ini = ReadFileBytes(dir_ / "vexto.ini");
  EXPECT_NE(ini.find("Playlist-Video=1"), std::string::npos) << ini;
  EXPECT_NE(ini.find("Live-Audio=0"), std::string::npos) << ini;
}

// With saving asked for in the ini, the title-bar close ends the same way as "Sair" (code 0, pump
// stopped, last log line) and writes the list to vexto.vxt; a second close adds no exit code.
TEST_F(FormMainTest, TitleBarCloseRunsTheSameSequenceAndSavesWhenAsked) {
  std::ofstream(dir_ / "vexto.ini") << "[playlist]\r\nsalvar_playlist=1\r\n";
  Start();
  FillList(2);
  form_->close();
  EXPECT_EQ(exit_codes_, std::vector<int>{0});
  EXPECT_FALSE(form_->Console().Runtime().PumpRunning());
  EXPECT_EQ(LogLines(dir_.path()).back(), "AVThread Finalizado");
  const std::string saved = ReadFileBytes(dir_ / "vexto.vxt");
  EXPECT_NE(saved.find("item1.mp4"), std::string::npos) << saved;
  form_->close();  // a second close does nothing
  EXPECT_EQ(exit_codes_.size(), 1u);
}

// "Abrir Playlist" goes through the playlist keeper as the start-up load does: the default
// playlist opened from the menu in part (a file went missing since the start) is kept before the
// close saves over it.
TEST_F(FormMainTest, AbrirPlaylistOfTheDefaultFileInPartKeepsItBeforeTheCloseSaves) {
  // The start-up loads a and b; the default file is then rewritten with a missing file between
  // them, so the menu's load stops after a.mp4 and names gone.mp4 in its box.
  std::ofstream(dir_ / "vexto.ini") << "[playlist]\r\nsalvar_playlist=1\r\n";
  const auto a = Clip("a.mp4");
  const auto b = Clip("b.mp4");
  std::ofstream(dir_ / "vexto.vxt", std::ios::binary)
      << "0#00:00:01#" << a.string() << "#0#0\r\n1#00:00:01#" << b.string() << "#0#0\r\n";
  Start();
  ASSERT_EQ(Names(), (std::vector<std::string>{"a.mp4", "b.mp4"}));
  const std::string edited = "0#00:00:01#" + a.string() + "#0#0\r\n1#00:00:01#" +
                             (dir_ / "gone.mp4").string() + "#0#0\r\n2#00:00:01#" + b.string() +
                             "#0#0\r\n";
  std::ofstream(dir_ / "vexto.vxt", std::ios::binary) << edited;
  messages_.clear();
  // The file dialog (Qt's own, so that the test can reach it), answered with the default
  // playlist as soon as it shows.
  QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs, true);
  QTimer answer;
  // trigger() blocks in the dialog's modal loop, where this 50 ms timer still fires: once the
  // visible dialog is found it stops itself, types the path and accepts with Return.
  answer.setInterval(50);
  QObject::connect(&answer, &QTimer::timeout, [&] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* dialog = qobject_cast<QFileDialog*>(w);
      if (!dialog || !dialog->isVisible()) continue;
      auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
      if (!name) continue;
      answer.stop();
      name->setText(QString::fromStdString((dir_ / "vexto.vxt").string()));
      QTest::keyClick(name, Qt::Key_Return);
      return;
    }
  });
  answer.start();
  // Returns only after the dialog closed and the chosen playlist was loaded.
  W<QAction>("AbrirPlaylist1")->trigger();
  QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs, false);
  EXPECT_EQ(Names(), std::vector<std::string>{"a.mp4"});
  ASSERT_EQ(Texts().size(), 1u);
  EXPECT_NE(Texts()[0].find("gone.mp4"), std::string::npos);
  form_->close();
  // The kept copy is the one file named "vexto.*.vxt" other than vexto.vxt; it must hold the
  // edited bytes exactly, not the list the close saved.
  std::vector<std::filesystem::path> kept;
  for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("vexto.") && name.ends_with(".vxt") && name != "vexto.vxt") {
      kept.push_back(entry.path());
    }
  }
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(ReadFileBytes(kept[0]), edited);
}

// A free loopback port has no server, so each connection is refused; the writer keeps retrying,
// and the log must still get a single failure line for that one reason.
TEST_F(FormMainTest, StreamFailuresReachTheEventLogOncePerReason) {
  // The real engine this time, stream writer included (the other tests run without it).
  media::RegisterBuiltInEngineClasses();
  // A server that is not there: the writer is refused, retries, and is refused again.
  std::ofstream(dir_ / "vexto.ini")
      << "[rtmp]\r\nurl_servidor=rtmp://127.0.0.1:" << test::FreeLoopbackPort()
      << "/live\r\nchave_streaming=k\r\n";
  Start();
  QTest::mouseClick(W<QPushButton>("bot_Streaming"), Qt::LeftButton);
  // Counts log lines starting with "Streaming: falha"; the bool from starts_with adds as 0 or 1.
  const auto failures = [&] {
    int n = 0;
    for (const std::string& line : LogLines(dir_.path())) n += line.starts_with("Streaming: falha");
    return n;
  };
  ASSERT_TRUE(QTest::qWaitFor([&] { return failures() >= 1; }, 10000));
  // The extra 3.5 s lets further refused attempts happen, which must add no new failure line.
  QTest::qWait(3500);  // two more attempts, refused for the same reason
  EXPECT_EQ(failures(), 1);
  EXPECT_TRUE(
      QTest::qWaitFor([&] { return !W<QLabel>("lb_stream_status")->text().isEmpty(); }, 2000));
  form_->close();
  EXPECT_EQ(LogLines(dir_.path()).back(), "AVThread Finalizado");
}

// Geometries are in each widget's parent coordinates; a mismatch is reported with the widget's
// object name.
TEST_F(FormMainTest, LayoutMatchesTheConsole) {
  Start();
  EXPECT_EQ(form_->windowTitle(), "Vexto 1.3");
  EXPECT_EQ(form_->centralWidget()->size(), QSize(1085, 643));
  const struct {
    QWidget* w;
    QRect r;
  } cases[] = {
      {W<QFrame>("Panel6"), {0, 0, 1083, 82}},
      {W<QLabel>("durEvento"), {372, 0, 349, 77}},
      {W<QLabel>("Panel2"), {2, 84, 360, 14}},
      {W<QLabel>("Panel3"), {363, 84, 360, 14}},
      {W<QLabel>("Panel5"), {725, 84, 360, 14}},
      {W<QWidget>("panel_Monitor_PGM"), {2, 100, 360, 233}},
      {W<QWidget>("panel_Monitor_PVW"), {363, 100, 360, 233}},
      {W<QWidget>("panel_Monitor_OUT"), {725, 100, 360, 233}},
      {W<QFrame>("Panel4"), {2, 333, 360, 70}},
      {W<QFrame>("Panel1"), {363, 333, 360, 70}},
      {W<QFrame>("Panel8"), {725, 333, 360, 69}},
      {W<TPlaylistGrid>("gridPlaylist"), {2, 402, 1081, 241}},
      {W<QSlider>("trackBarPGM"), {-5, 7, 368, 19}},
      {W<TPNGButton>("botPlayPGM"), {5, 23, 40, 40}},
      {W<TPNGButton>("PNGButton5"), {197, 23, 40, 40}},
      {W<QFrame>("GroupBox1"), {272, 28, 74, 33}},
      {W<TPNGButton>("bot_1"), {7, 13, 40, 50}},
      {W<TPNGButton>("bot_2"), {50, 13, 40, 50}},
      {W<QPushButton>("bot_Streaming"), {89, 38, 67, 20}},
      {W<QPushButton>("bot_Config"), {162, 38, 67, 20}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.w->geometry(), c.r) << c.w->objectName().toStdString();
  // The status line fits inside the streaming bar, clear of "Gravar".
  EXPECT_TRUE(W<QFrame>("Panel8")->rect().contains(W<QLabel>("lb_stream_status")->geometry()));
  EXPECT_FALSE(W<QLabel>("lb_stream_status")
                   ->geometry()
                   .intersects(W<QPushButton>("bot_Gravar")->geometry()));
  EXPECT_EQ(W<QLabel>("durEvento")->text(), "00:00:00:00");
  EXPECT_EQ(W<QLabel>("lb_dur_panel_pgm")->text(), "00:00:00");
  EXPECT_EQ(W<QLabel>("Panel2")->text(), " Playlist");
  EXPECT_EQ(W<QLabel>("Panel5")->text(), " PGM ");
  EXPECT_EQ(W<TPNGButton>("botPlayPGM")->toolTip(), "Play / Pause [espaço]");
  EXPECT_EQ(W<TPNGButton>("PNGButton4")->toolTip(), "Avançar Frame");
  EXPECT_EQ(W<TPNGButton>("bot_2")->Caption(), "Câmera");
  EXPECT_EQ(W<QSlider>("trackBarPGM")->maximum(), 100);
  EXPECT_EQ(W<QProgressBar>("pb_PGM")->maximum(), 200);
  EXPECT_EQ(TConsole::kTickMs, 30);
  EXPECT_FALSE(form_->Console().Status().clock.refreshing);
  // The button exists in the window but is not visible.
  EXPECT_FALSE(W<QPushButton>("bot_Gc")->isVisible());
  EXPECT_EQ(W<TPlaylistGrid>("gridPlaylist")->columnWidth(2), 395);
  EXPECT_EQ(W<TPlaylistGrid>("gridPlaylist")->rowHeight(0), 35);
  // Only the PGM monitor asks for a custom context menu; the OUT monitor keeps the default one.
  EXPECT_EQ(W<QWidget>("panel_Monitor_PGM")->contextMenuPolicy(), Qt::CustomContextMenu);
  EXPECT_EQ(W<QWidget>("panel_Monitor_OUT")->contextMenuPolicy(), Qt::DefaultContextMenu);
  QStringList grid_menu;
  for (QAction* a : W<QMenu>("PopupMenu1")->actions()) grid_menu << a->text();
  EXPECT_EQ(grid_menu, (QStringList{"Loop", "Pausar", "", "Remover", "Remover todos"}));
}

// The menu tick and the runtime's elapsed mode change together on each trigger.
TEST_F(FormMainTest, ProgressivoTogglesItsTick) {
  Start();
  W<QAction>("Progressivo1")->trigger();
  EXPECT_TRUE(W<QAction>("Progressivo1")->isChecked());
  EXPECT_TRUE(form_->Console().Runtime().ShowElapsed());
  W<QAction>("Progressivo1")->trigger();
  EXPECT_FALSE(W<QAction>("Progressivo1")->isChecked());
  EXPECT_FALSE(form_->Console().Runtime().ShowElapsed());
}

// The clock's alert colour as the colour box shows it: RGB values exactly, system colours from
// the desktop's palette, lightened only where they would vanish on the dark clock bar.
TEST_F(FormMainTest, ClockColoursDrawAsTheColourBoxShowsThemAndStayReadable) {
  // The bar colour is the clock bar's background, against which the drawn clock colour is
  // measured.
  Start();
  const QColor bar = W<QFrame>("Panel6")->palette().color(QPalette::Window);
  const auto shown = [&] { return W<QLabel>("durEvento")->palette().color(QPalette::WindowText); };
  // The clock's colour as the console's logic sets it, drawn from the status.
  const auto set_colour = [&](TColor colour) {
    form_->Console().View().SetClockColor(colour);
    form_->Draw(form_->Console().Status());
  };
  // A TColor keeps red in its low byte, so 0xFF0000 draws as blue (0, 0, 255) and 0x000080 as dark
  // red (0x80, 0, 0).
  set_colour(0xFF0000);
  EXPECT_EQ(shown(), QColor(0, 0, 255));
  set_colour(0x000080);  // navy: the operator's own choice, even if dark
  EXPECT_EQ(shown(), QColor(0x80, 0, 0));
  int kept = 0;
  int lightened = 0;
  // For each system colour the drawn clock must reach a contrast of 3 with the bar: a palette
  // colour already at 3 is drawn unchanged, a darker one lightened but never to plain white; both
  // branches must occur.
  for (const auto& named : NamedColours()) {
    if (!IsSystemColour(named.value)) continue;
    SCOPED_TRACE(named.name);
    set_colour(named.value);
    const QColor box = TColorToQColor(named.value);
    EXPECT_GE(ContrastRatio(shown(), bar), 3.0);
    if (ContrastRatio(box, bar) >= 3.0) {
      EXPECT_EQ(shown().rgb(), box.rgb());  // the 8-bit colour the palette gives
      ++kept;
    } else {
      EXPECT_NE(shown(), QColor(Qt::white));  // still an alert, not the clock's usual white
      ++lightened;
    }
  }
  EXPECT_GT(kept, 0);
  EXPECT_GT(lightened, 0);
}

// The window draws the console's status and nothing else: in each state of a table, the status
// is read from the console (never from a widget) and drawn, and every control shows exactly
// what it says: the big clock's text and colour, the small label, the progress and seek bars,
// the play button, the grid's rows and selection, the streaming bar.
TEST_F(FormMainTest, TheWindowShowsTheConsolesStatusInEveryState) {
  // The states are reached through console requests and each builds on the one before: "paused"
  // pauses what "playing" started, and "stopped" plays again and stops.
  media::RegisterBuiltInEngineClasses();  // the real readers and stream writer
  const auto long_clip = dir_ / "long.mp4";
  ASSERT_TRUE(MakeColorClip(long_clip, "red", 6.0));
  ASSERT_TRUE(MakeColorClip(dir_ / "other.mp4", "green", 6.0));
  // A stream to a server that refuses: the streaming line tells of the failure.
  std::ofstream(dir_ / "vexto.ini", std::ios::binary)
      << "[rtmp]\r\nurl_servidor=rtmp://127.0.0.1:" << test::FreeLoopbackPort()
      << "/live\r\nchave_streaming=x\r\n";
  std::ofstream(dir_ / "vexto.vxt", std::ios::binary)
      << "0#00:00:06#" << long_clip.string() << "#0#0\r\n1#00:00:06#"
      << (dir_ / "other.mp4").string() << "#0#0\r\n";
  Start();
  TConsole& console = form_->Console();
  console.SetCueDelayMs(0);
  // Sends one request and waits up to 5 s for its answer; a refused request fails the test with
  // its message.
  const auto run = [&](ConsoleRequest request) {
    std::optional<ConsoleResult> result;
    console.Run(request, [&](const ConsoleResult& r) { result = r; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 5000));
    EXPECT_NE(result->outcome, ConsoleResult::Outcome::kRefused) << result->message;
  };
  const auto command = [&](eConsoleCommand c) { run(ConsoleRequest{c}); };
  // Row 1 cued at 2.5 s with the restore origin; cue0 is a plain cue of row 0.
  ConsoleRequest cue_at{eConsoleCommand::kCue};
  cue_at.row = 1;
  cue_at.start_s = 2.5;
  cue_at.origin = eCommandOrigin::kRestore;
  ConsoleRequest cue0{eConsoleCommand::kCue};
  cue0.row = 0;
  struct State {
    const char* what;
    std::function<void()> reach;
  };
  const std::vector<State> states = {
      {"nothing on air", [] {}},
      {"a cued item", [&] { run(cue0); }},
      {"playing on the program",
       [&] {
         command(eConsoleCommand::kProgramPlaylist);
         command(eConsoleCommand::kPlay);
         QTest::qWait(1200);
       }},
      {"paused", [&] { command(eConsoleCommand::kPause); }},
      {"elapsed shown", [&] { command(eConsoleCommand::kToggleElapsed); }},
      {"a cue at a position", [&] { run(cue_at); }},
      {"streaming to a server that refuses",
       [&] {
         command(eConsoleCommand::kStreamStart);
         QTest::qWait(1500);
       }},
      {"stopped", [&] {
         command(eConsoleCommand::kPlay);
         QTest::qWait(600);
         command(eConsoleCommand::kStop);
       }}};
  for (const State& state : states) {
    SCOPED_TRACE(state.what);
    state.reach();
    // Pending pump decisions are applied on this thread before the status is read, so what is
    // drawn and compared is the settled state.
    console.Runtime().ApplyPumpDecisions();
    const ConsoleStatus s = console.Status();
    form_->Draw(s);
    EXPECT_EQ(W<QLabel>("durEvento")->text().toStdString(), s.clock.text);
    // rgb() carries the alpha in its top byte; the mask keeps only the 24 colour bits the status
    // holds.
    EXPECT_EQ(W<QLabel>("durEvento")->palette().color(QPalette::WindowText).rgb() & 0xFFFFFFu,
              s.clock.rgb);
    EXPECT_EQ(W<QLabel>("lb_dur_panel_pgm")->text().toStdString(), s.clock.elapsed_text);
    EXPECT_EQ(W<QProgressBar>("pb_PGM")->maximum(), s.clock.progress_max);
    EXPECT_EQ(W<QProgressBar>("pb_PGM")->value(), s.clock.progress);
    EXPECT_EQ(W<QSlider>("trackBarPGM")->value(), s.seek_bar);
    EXPECT_EQ(W<TPNGButton>("botPlayPGM")->ImageNormal(),
              LoadUiImage(s.play_image == ePlayImage::kPlay ? "play.png" : "pause.png"));
    EXPECT_EQ(W<QAction>("Progressivo1")->isChecked(), s.clock.show_elapsed);
    const auto rows = console.PlaylistRows();
    auto* grid = W<TPlaylistGrid>("gridPlaylist");
    for (const auto& row : rows) {
      EXPECT_EQ(grid->CellText(0, row.index).toStdString(), row.status);
      EXPECT_EQ(grid->CellText(2, row.index).toStdString(), row.name);
    }
    // The selected row is compared only while the status has an item.
    if (s.item) {
      EXPECT_EQ(grid->CurrentRow(), s.selected_row);
    }
    EXPECT_EQ(W<QPushButton>("bot_Streaming")->text().toStdString(),
              s.stream.enabled ? kCaptionDesabilitar : kCaptionHabilitar);
    EXPECT_EQ(W<QLabel>("lb_server")->text().toStdString(), s.stream.server_caption);
    EXPECT_EQ(W<QLabel>("lb_stream_status")->toolTip().toStdString(),
              StatusLineWithAlarms(s.stream.line, s.instruments.silence, s.instruments.black));
    EXPECT_EQ(W<QPushButton>("bot_Gravar")->isChecked(), s.recording.on);
  }
  // The states the table went through, as the status told them.
  const ConsoleStatus end = console.Status();
  ASSERT_TRUE(end.item);
  // After the table, the last cue is still prepared and the stream stays on with its failure
  // shown.
  EXPECT_EQ(end.item->status, kStatusPreparado);
  EXPECT_TRUE(end.stream.enabled);
  EXPECT_TRUE(end.stream.failure) << end.stream.line;
  // The stream is stopped so the writer is not left retrying after the test.
  command(eConsoleCommand::kStreamStop);
}

}  // namespace
}  // namespace vexto

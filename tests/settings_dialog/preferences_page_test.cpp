// The playlist and clock preferences: write-through, live fields, bad numbers, refused writes.
#include <QCheckBox>
#include <QLineEdit>
#include <QTest>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "settings_dialog/colour_box.h"
#include "settings_dialog/preferences_page.h"
#include "settings_dialog/tcolor.h"
#include "tests/settings_dialog/dialog_fixture.h"

namespace vexto::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Reaches the playlist/clock preferences page of the dialog built by MakeDialog; it must not be
// called before MakeDialog.
class PreferencesTest : public DialogTest {
 protected:
  TPrefPlaylistPage& Page() { return *dialog_->pref_playlist; }
};

TEST_F(PreferencesTest, ControlsStartFromTheFieldsAndCaptionsAreExact) {
  // Keys left out of this text (confirmar_preparar, alerta_critico, alerta_seg) must show their
  // defaults: unchecked, checked and "10".
  WriteSettings(
      "[playlist]\ninserir_pausa=1\n[cronometro]\nalerta=0\nalerta_critico_seg=3\n"
      "alerta_cor=-16777201\nalerta_critico_cor=$00FF00\n");
  MakeDialog();
  EXPECT_EQ(Page().cb_confirmar_preparar->text(), QString::fromUtf8("Confirmar ao preparar mídia"));
  EXPECT_EQ(Page().cb_inserir_pausa->text(), "Inserir Pausa automaticamente");
  EXPECT_EQ(Page().cb_salvar_playlist->text(), "Salvar Playlist ao sair");
  EXPECT_EQ(Page().cb_alerta->text(), "Alerta ");
  EXPECT_EQ(Page().cb_alerta_critico->text(), QString::fromUtf8("Alerta crítico"));
  EXPECT_FALSE(Page().cb_confirmar_preparar->isChecked());
  EXPECT_TRUE(Page().cb_inserir_pausa->isChecked());
  EXPECT_FALSE(Page().cb_alerta->isChecked());
  EXPECT_TRUE(Page().cb_alerta_critico->isChecked());
  EXPECT_EQ(Page().ed_alerta_seg->text(), "10");
  EXPECT_EQ(Page().ed_alertaCritico_seg->text(), "3");
  EXPECT_EQ(Page().cl_alerta->Selected(), -16777201);  // system colour "Btn Face"
  EXPECT_EQ(Page().cl_alerta->currentText(), "Btn Face");
  EXPECT_EQ(Page().cl_alerta_critico->currentText(), "Lime");
  // Only what changed was written back; colours never are.
  EXPECT_EQ(Stored("playlist", "inserir_pausa"), "1");
  EXPECT_EQ(Stored("cronometro", "alerta"), "0");
  EXPECT_EQ(Stored("cronometro", "alerta_critico_seg"), "3");
  EXPECT_EQ(Stored("cronometro", "alerta_cor"), "-16777201");
  EXPECT_EQ(Stored("cronometro", "alerta_critico_cor"), "$00FF00");
}

TEST_F(PreferencesTest, EveryCheckBoxWritesItsKeyAndField) {
  MakeDialog();
  // Each row pairs a check box with the INI section, the key and the SettingsFields member its
  // click must update.
  const struct {
    QCheckBox* box;
    const char* section;
    const char* key;
    bool* field;
  } cases[] = {
      {Page().cb_confirmar_preparar, "playlist", "confirmar_preparar",
       &fields_.bl_confimar_preparar},
      {Page().cb_inserir_pausa, "playlist", "inserir_pausa", &fields_.bl_inserir_pausa},
      {Page().cb_salvar_playlist, "playlist", "salvar_playlist", &fields_.bl_salvar_playlist},
      {Page().cb_alerta, "cronometro", "alerta", &fields_.bl_alerta},
      {Page().cb_alerta_critico, "cronometro", "alerta_critico", &fields_.bl_alerta_critico},
      {Page().cb_alarme_silencio, "alarmes", "silencio", &fields_.bl_alarme_silencio},
      {Page().cb_alarme_preto, "alarmes", "preto", &fields_.bl_alarme_preto},
      {Page().cb_token_legado, "controle_remoto", "token_legado", &fields_.bl_token_legado},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    const bool before = c.box->isChecked();
    // Each click writes through at once; the second click puts box and field back, so the next
    // case starts from the state it found.
    c.box->click();
    EXPECT_EQ(*c.field, !before);
    EXPECT_EQ(Stored(c.section, c.key), before ? "0" : "1");
    c.box->click();
    EXPECT_EQ(*c.field, before);
    EXPECT_EQ(Stored(c.section, c.key), before ? "1" : "0");
  }
  // Showing and closing the dialog checks that leaving the page raises no question either.
  dialog_->show();
  dialog_->close();
  EXPECT_THAT(messages_.questions, IsEmpty());  // preferences never ask
}

TEST_F(PreferencesTest, RemoteAddressAndTokenShowTheFileAndAreStoredAsTyped) {
  WriteSettings("[controle_remoto]\nendereco_http=127.0.0.1\ntoken=abc\ntoken_legado=1\n");
  MakeDialog();
  EXPECT_EQ(Page().ed_endereco_http->text(), "127.0.0.1");
  EXPECT_EQ(Page().ed_token->text(), "abc");
  EXPECT_TRUE(Page().cb_token_legado->isChecked());
  // Selecting all first makes keyClicks replace the text; every keystroke writes through, and only
  // the final value is checked.
  Page().ed_token->selectAll();
  QTest::keyClicks(Page().ed_token, "n0v0");
  EXPECT_EQ(fields_.nm_token, "n0v0");
  EXPECT_EQ(Stored("controle_remoto", "token"), "n0v0");
  Page().ed_endereco_http->selectAll();
  QTest::keyClicks(Page().ed_endereco_http, "::1");
  EXPECT_EQ(fields_.nm_endereco_http, "::1");
  EXPECT_EQ(Stored("controle_remoto", "endereco_http"), "::1");
}

TEST_F(PreferencesTest, SecondsAreStoredAsTypedAndBadNumbersKeepTheField) {
  MakeDialog();
  // Cases run in order and the field carries over: "$1E" is read as hex 0x1E = 30, then "" and
  // "1x" are rejected and leave 30 in place, and "-2" is accepted.
  const struct {
    const char* typed;
    int32_t field;
    const char* error;
  } cases[] = {
      {"15", 15, nullptr},
      {"$1E", 30, nullptr},
      {"", 30, "'' is not a valid integer value"},
      {"1x", 30, "'1x' is not a valid integer value"},
      {"-2", -2, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    // Cleared each round so a case sees only the errors its own typing produced.
    messages_.errors.clear();
    Type(Page().ed_alerta_seg, c.typed);
    // The raw text is stored even when it is not a number; only the integer field refuses it.
    EXPECT_EQ(Stored("cronometro", "alerta_seg"), c.typed);
    EXPECT_EQ(fields_.int_alerta_seg, c.field);
    if (c.error != nullptr) {
      EXPECT_THAT(messages_.errors, ElementsAre(c.error));
    } else {
      EXPECT_THAT(messages_.errors, IsEmpty());
    }
  }
  Type(Page().ed_alertaCritico_seg, "7");
  EXPECT_EQ(fields_.int_alerta_critico_seg, 7);
  EXPECT_EQ(Stored("cronometro", "alerta_critico_seg"), "7");
}

TEST_F(PreferencesTest, AlarmsShowWhatIsStoredWriteNothingOnOpenAndWriteWhatIsTyped) {
  // Only preto and silencio_db are in the file, so the silencio box and the two other second
  // fields must come from defaults (checked, 5 and 3).
  WriteSettings("[alarmes]\npreto=0\nsilencio_db=-40\n");
  MakeDialog();
  EXPECT_TRUE(Page().cb_alarme_silencio->isChecked());
  EXPECT_FALSE(Page().cb_alarme_preto->isChecked());
  EXPECT_EQ(Page().ed_silencio_seg->text(), "5");
  EXPECT_EQ(Page().ed_silencio_db->text(), "-40");
  EXPECT_EQ(Page().ed_preto_seg->text(), "3");
  EXPECT_EQ(Stored("alarmes", "silencio_seg"), "<missing>");  // opening wrote no new key
  EXPECT_EQ(Stored("alarmes", "silencio"), "<missing>");

  Type(Page().ed_silencio_seg, "8");
  Type(Page().ed_silencio_db, "-55");
  Type(Page().ed_preto_seg, "2");
  EXPECT_EQ(Stored("alarmes", "silencio_seg"), "8");
  EXPECT_EQ(Stored("alarmes", "silencio_db"), "-55");
  EXPECT_EQ(Stored("alarmes", "preto_seg"), "2");
  EXPECT_EQ(fields_.int_silencio_seg, 8);
  EXPECT_EQ(fields_.int_silencio_db, -55);
  EXPECT_EQ(fields_.int_preto_seg, 2);
  // A bad value reports one error and keeps the last good field value, 2.
  Type(Page().ed_preto_seg, "x");
  EXPECT_THAT(messages_.errors, ElementsAre("'x' is not a valid integer value"));
  EXPECT_EQ(fields_.int_preto_seg, 2);
}

TEST_F(PreferencesTest, ColourPicksWriteTheTColorAndCustomComesFromThePicker) {
  MakeDialog();
  TColorBox& box = *Page().cl_alerta;
  // The entry is found by its name so the test does not depend on list positions.
  const int red = box.findText("Red");
  ASSERT_GE(red, 0);
  box.setCurrentIndex(red);
  emit box.activated(red);
  // The TColor keeps red in the low byte, so Red is 0x0000FF and is stored as the decimal text
  // "255".
  EXPECT_EQ(fields_.cl_alerta_cor, 0x0000FF);
  EXPECT_EQ(Stored("cronometro", "alerta_cor"), "255");

  // Position 0 is the entry that runs the picker. The injected picker returns R=0x12, G=0x34,
  // B=0x56, which is stored as 0x563412.
  box.SetCustomColourPicker([](const QColor&) { return QColor(0x12, 0x34, 0x56); });
  box.setCurrentIndex(0);
  emit box.activated(0);
  EXPECT_EQ(fields_.cl_alerta_cor, 0x563412);
  EXPECT_EQ(Stored("cronometro", "alerta_cor"), std::to_string(0x563412));

  // A cancelled picker changes nothing.
  box.SetCustomColourPicker([](const QColor&) { return std::nullopt; });
  // The file bytes are compared before and after to show that a cancelled pick writes nothing.
  const std::string before = SettingsText();
  box.setCurrentIndex(0);
  emit box.activated(0);
  EXPECT_EQ(box.Selected(), 0x563412);
  EXPECT_EQ(SettingsText(), before);
}

TEST(TColorTest, ValuesMapToQtColours) {
  // TColor and QColor differ in byte order: 0x0000FF is red and 0xFF0000 is blue.
  EXPECT_EQ(TColorToQColor(0x0000FF), QColor(255, 0, 0));
  EXPECT_EQ(TColorToQColor(0xFF0000), QColor(0, 0, 255));
  EXPECT_EQ(QColorToTColor(QColor(1, 2, 3)), 0x030201);
  // These two negative values map to the application palette's Button and Highlight roles rather
  // than to fixed colours.
  EXPECT_EQ(TColorToQColor(-16777201), QApplication::palette().color(QPalette::Button));
  EXPECT_EQ(TColorToQColor(-16777203), QApplication::palette().color(QPalette::Highlight));
}

TEST_F(PreferencesTest, RefusedWriteLeavesTheFieldAsItWas) {
  MakeDialog();
  // From now on the settings file lives in a folder that does not exist: every write fails.
  fields_.ConfigFile = std::make_unique<TIniFile>(dir_ / "gone" / "vexto.ini");
  const bool before = fields_.bl_salvar_playlist;
  Page().cb_salvar_playlist->click();
  EXPECT_EQ(fields_.bl_salvar_playlist, before);
  Type(Page().ed_alerta_seg, "20");
  // 10 is the default alerta_seg, kept because the write of "20" was refused.
  EXPECT_EQ(fields_.int_alerta_seg, 10);
  // One error is expected per refused write, the click and the typing.
  ASSERT_EQ(messages_.errors.size(), 2u);
  // The message carries the full path and the system text for ENOENT.
  EXPECT_EQ(messages_.errors[0], "Não foi possível gravar o arquivo \"" +
                                     (dir_ / "gone" / "vexto.ini").string() + "\" (" +
                                     std::generic_category().message(ENOENT) + ")");
}

}  // namespace
}  // namespace vexto::test

/*
 * Supplies the shared settings-dialog fixture and operator helpers. ParseIni splits INI text into
 * ordered section/key/value entries. Type and Pick set a control and then raise the signal a real
 * operator's action would. DialogTest creates the settings file in its temporary folder and loads
 * the fields from it; tests call WriteSettings before MakeDialog so the dialog starts from their
 * text. MakeDialog routes the dialog's callbacks back into fixture members (installed_,
 * verifications_, server_caption_, on_verify_), so tests can inspect what the dialog reported.
 */
#include "tests/settings_dialog/dialog_fixture.h"

#include <fstream>
#include <sstream>

#include "core/atomic_file.h"
#include "engine/media/core/class_ids.h"
#include "engine/media/core/factory.h"
#include "engine/media/live/live_source.h"
#include "tests/settings_dialog/fake_engine.h"

namespace vexto::test {

std::vector<IniEntry> ParseIni(const std::string& text) {
  std::vector<IniEntry> entries;
  std::istringstream in(text);
  std::string line;
  std::string section;
  while (std::getline(in, line)) {
    // Drops a trailing CR so files with CRLF line ends parse the same; otherwise "a=b\r" would
    // give the value "b\r".
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    if (line.front() == '[') {
      // Takes the text between '[' and the first ']'. If there is no ']', find gives npos and npos
      // - 1 makes substr take the rest of the line.
      section = line.substr(1, line.find(']') - 1);
      continue;
    }
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    // Splits at the first '=', so a value may itself contain '='. Nothing is trimmed, and entries
    // before any header get an empty section.
    entries.push_back({section, line.substr(0, eq), line.substr(eq + 1)});
  }
  return entries;
}

void Type(QLineEdit* edit, const std::string& text) {
  edit->setText(QString::fromStdString(text));
  // setText never emits textEdited, which only user edits raise, so it is emitted by hand to reach
  // handlers connected to it.
  emit edit->textEdited(edit->text());
}

void Pick(QComboBox* box, int position) {
  box->setCurrentIndex(position);
  // activated is raised only by user picks, unlike currentIndexChanged, and it fires even when
  // position is already current.
  emit box->activated(position);
}

// ini_ can be built from dir_ only because the header declares dir_ before ini_.
DialogTest::DialogTest() : ini_(dir_ / "vexto.ini") {
  fields_.CreateConfigFile(ini_);
  LoadFields();
  writer_ = std::make_shared<RecordingWriter>();
}

DialogTest::~DialogTest() {
  dialog_.reset();
}

void DialogTest::WriteSettings(const std::string& text) {
  WriteFileAtomically(ini_, text);
  LoadFields();
}

void DialogTest::LoadFields() {
  fields_.carregarVariaveis({});
}

TForm_Config& DialogTest::MakeDialog(std::shared_ptr<media::IMFLive> live) {
  ConfigDialogContext context{
      .fields = fields_,
      .make_live_source = [live]() -> std::shared_ptr<media::IMFLive> {
        if (live) return live;
        return media::QueryEngineInterface<media::IMFLive>(media::MakeLiveSource(),
                                                           media::CLSID_MFLive);
      },
      .install_camera_source =
          [this](std::shared_ptr<media::IMFLive> source) { installed_ = std::move(source); },
      .StreamWriter = writer_,
      .verificarEncoder =
          [this] {
            ++verifications_;
            if (on_verify_) on_verify_();
          },
      .set_server_caption = [this](const std::string& text) { server_caption_ = text; },
      .recordings_base = recordings_base_,
  };
  dialog_ = std::make_unique<TForm_Config>(std::move(context));
  return *dialog_;
}

std::string DialogTest::SettingsText() const {
  std::ifstream in(ini_, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string DialogTest::Stored(const std::string& section, const std::string& key) const {
  // The "<missing>" default lets tests tell an absent key from one stored empty.
  const auto value = fields_.ConfigFile->ReadString(section, key, "<missing>");
  return value;
}

}  // namespace vexto::test

/*
 * Keeps the playlist, clock, alarm and remote-control preferences in step with both the settings
 * file and the main window's SettingsFields. The constructor builds the controls, then fills six
 * binding tables that pair each control with a section, a key and a pointer to its SettingsFields
 * member. It connects each control's operator signal to one change rule per kind of control. Every
 * rule finds the control's binding, writes the key and then sets the field. LoadFromFields goes
 * the other way, copying fields into controls; it calls rules directly only for the checks_ and
 * seconds_ controls whose value changes.
 */
#include "settings_dialog/preferences_page.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <algorithm>
#include <tuple>
#include <utility>

#include "settings_dialog/colour_box.h"
#include "settings_dialog/str_to_int.h"

namespace vexto {

namespace {

// The binding of a control in either of two tables; nullptr when neither has it.
template <typename Binding, typename Match>
const Binding* Find(const std::vector<Binding>& first, const std::vector<Binding>& second,
                    Match match) {
  // Searches the first table, then the second, and returns the first match; the pointer points
  // into that vector, so it stays valid only while the table is not reassigned.
  for (const std::vector<Binding>* table : {&first, &second}) {
    const auto it = std::find_if(table->begin(), table->end(), match);
    if (it != table->end()) return &*it;
  }
  return nullptr;
}

}  // namespace

TPrefPlaylistPage::TPrefPlaylistPage(SettingsFields& fields, ErrorHandler show_error,
                                     QWidget* parent)
    : QWidget(parent), fields_(fields), show_error_(std::move(show_error)) {
  setObjectName("pref_playlist");
  BuildLayout();
  // The tables take the control pointers, so BuildLayout must have created the controls before
  // them.
  checks_ = {
      {cb_confirmar_preparar, "playlist", "confirmar_preparar",
       &SettingsFields::bl_confimar_preparar},
      {cb_inserir_pausa, "playlist", "inserir_pausa", &SettingsFields::bl_inserir_pausa},
      {cb_salvar_playlist, "playlist", "salvar_playlist", &SettingsFields::bl_salvar_playlist},
      {cb_alerta, "cronometro", "alerta", &SettingsFields::bl_alerta},
      {cb_alerta_critico, "cronometro", "alerta_critico", &SettingsFields::bl_alerta_critico},
      {cb_token_legado, "controle_remoto", "token_legado", &SettingsFields::bl_token_legado},
  };
  texts_ = {
      {ed_endereco_http, "controle_remoto", "endereco_http", &SettingsFields::nm_endereco_http},
      {ed_token, "controle_remoto", "token", &SettingsFields::nm_token},
  };
  seconds_ = {
      {ed_alerta_seg, "cronometro", "alerta_seg", &SettingsFields::int_alerta_seg},
      {ed_alertaCritico_seg, "cronometro", "alerta_critico_seg",
       &SettingsFields::int_alerta_critico_seg},
  };
  colours_ = {
      {cl_alerta, "cronometro", "alerta_cor", &SettingsFields::cl_alerta_cor},
      {cl_alerta_critico, "cronometro", "alerta_critico_cor",
       &SettingsFields::cl_alerta_critico_cor},
  };
  // The alarm controls have tables of their own but share CheckBoxClick and SecondsChange, which
  // search both tables through Find.
  alarm_checks_ = {
      {cb_alarme_silencio, "alarmes", "silencio", &SettingsFields::bl_alarme_silencio},
      {cb_alarme_preto, "alarmes", "preto", &SettingsFields::bl_alarme_preto},
  };
  alarm_numbers_ = {
      {ed_silencio_seg, "alarmes", "silencio_seg", &SettingsFields::int_silencio_seg},
      {ed_silencio_db, "alarmes", "silencio_db", &SettingsFields::int_silencio_db},
      {ed_preto_seg, "alarmes", "preto_seg", &SettingsFields::int_preto_seg},
  };
  // clicked fires only for the operator's click, never for setChecked, and textEdited only for
  // typing, never for setText, so during loading LoadFromFields alone decides when a rule runs.
  for (const auto& c : alarm_checks_) {
    connect(c.box, &QCheckBox::clicked, this,
            [this, box = c.box] { RunCommand(show_error_, [&] { CheckBoxClick(box); }); });
  }
  for (const auto& s : alarm_numbers_) {
    connect(s.edit, &QLineEdit::textEdited, this,
            [this, edit = s.edit] { RunCommand(show_error_, [&] { SecondsChange(edit); }); });
  }
  for (const auto& c : checks_) {
    connect(c.box, &QCheckBox::clicked, this,
            [this, box = c.box] { RunCommand(show_error_, [&] { CheckBoxClick(box); }); });
  }
  for (const auto& s : seconds_) {
    connect(s.edit, &QLineEdit::textEdited, this,
            [this, edit = s.edit] { RunCommand(show_error_, [&] { SecondsChange(edit); }); });
  }
  for (const auto& t : texts_) {
    connect(t.edit, &QLineEdit::textEdited, this,
            [this, edit = t.edit] { RunCommand(show_error_, [&] { TextChange(edit); }); });
  }
  for (const auto& c : colours_) {
    connect(c.box, &TColorBox::colourChanged, this,
            [this, box = c.box] { RunCommand(show_error_, [&] { ColourChange(box); }); });
  }
}

void TPrefPlaylistPage::BuildLayout() {
  auto* page_layout = new QVBoxLayout(this);
  auto* outer = new QGroupBox(QString::fromUtf8(" Preferências da Playlist "), this);
  page_layout->addWidget(outer);
  page_layout->addStretch(1);
  auto* outer_layout = new QVBoxLayout(outer);

  auto* options = new QGroupBox(QString::fromUtf8(" Opções "), outer);
  auto* options_layout = new QVBoxLayout(options);
  cb_confirmar_preparar = new QCheckBox(QString::fromUtf8("Confirmar ao preparar mídia"), options);
  cb_inserir_pausa = new QCheckBox("Inserir Pausa automaticamente", options);
  cb_salvar_playlist = new QCheckBox("Salvar Playlist ao sair", options);
  for (auto* box : {cb_confirmar_preparar, cb_inserir_pausa, cb_salvar_playlist}) {
    options_layout->addWidget(box);
  }
  outer_layout->addWidget(options);

  auto* clock = new QGroupBox(QString::fromUtf8(" Cronômetro "), outer);
  auto* grid = new QGridLayout(clock);
  cb_alerta = new QCheckBox("Alerta ", clock);
  ed_alerta_seg = new QLineEdit("0", clock);
  cl_alerta = new TColorBox(clock);
  cb_alerta_critico = new QCheckBox(QString::fromUtf8("Alerta crítico"), clock);
  ed_alertaCritico_seg = new QLineEdit("0", clock);
  cl_alerta_critico = new TColorBox(clock);
  int row = 0;
  // Both alert rows follow one pattern: checkbox, seconds field, a "Seg" label and the colour box
  // in columns 0 to 3, on rows 0 and 1.
  for (auto [box, edit, colour] :
       {std::tuple{cb_alerta, ed_alerta_seg, cl_alerta},
        std::tuple{cb_alerta_critico, ed_alertaCritico_seg, cl_alerta_critico}}) {
    edit->setMaximumWidth(60);
    colour->setMinimumWidth(150);
    grid->addWidget(box, row, 0);
    grid->addWidget(edit, row, 1);
    grid->addWidget(new QLabel("Seg", clock), row, 2);
    grid->addWidget(colour, row, 3);
    ++row;
  }
  // The empty column 4 takes the spare width, which keeps the four used columns packed to the
  // left.
  grid->setColumnStretch(4, 1);
  outer_layout->addWidget(clock);

  auto* alarms = new QGroupBox(" Alarmes do programa ", outer);
  auto* alarm_grid = new QGridLayout(alarms);
  cb_alarme_silencio = new QCheckBox(QString::fromUtf8("Silêncio por mais de"), alarms);
  ed_silencio_seg = new QLineEdit(alarms);
  ed_silencio_db = new QLineEdit(alarms);
  cb_alarme_preto = new QCheckBox("Imagem preta por mais de", alarms);
  ed_preto_seg = new QLineEdit(alarms);
  for (QLineEdit* edit : {ed_silencio_seg, ed_silencio_db, ed_preto_seg}) {
    edit->setMaximumWidth(60);
  }
  alarm_grid->addWidget(cb_alarme_silencio, 0, 0);
  alarm_grid->addWidget(ed_silencio_seg, 0, 1);
  alarm_grid->addWidget(new QLabel("Seg, abaixo de", alarms), 0, 2);
  alarm_grid->addWidget(ed_silencio_db, 0, 3);
  alarm_grid->addWidget(new QLabel("dBFS", alarms), 0, 4);
  alarm_grid->addWidget(cb_alarme_preto, 1, 0);
  alarm_grid->addWidget(ed_preto_seg, 1, 1);
  alarm_grid->addWidget(new QLabel("Seg", alarms), 1, 2);
  alarm_grid->setColumnStretch(5, 1);
  outer_layout->addWidget(alarms);
  cb_alarme_silencio->setObjectName("cb_alarme_silencio");
  ed_silencio_seg->setObjectName("ed_silencio_seg");
  ed_silencio_db->setObjectName("ed_silencio_db");
  cb_alarme_preto->setObjectName("cb_alarme_preto");
  ed_preto_seg->setObjectName("ed_preto_seg");
  auto* remote = new QGroupBox(QString::fromUtf8(" Controle remoto (HTTP) "), outer);
  auto* remote_grid = new QGridLayout(remote);
  ed_endereco_http = new QLineEdit(remote);
  ed_endereco_http->setPlaceholderText(QString::fromUtf8("todos os endereços"));
  ed_token = new QLineEdit(remote);
  ed_token->setPlaceholderText(QString::fromUtf8("sem token"));
  cb_token_legado = new QCheckBox("Exigir o token em /sw_playlist e /sw_live", remote);
  remote_grid->addWidget(new QLabel(QString::fromUtf8("Endereço"), remote), 0, 0);
  remote_grid->addWidget(ed_endereco_http, 0, 1);
  remote_grid->addWidget(new QLabel("Token", remote), 1, 0);
  remote_grid->addWidget(ed_token, 1, 1);
  remote_grid->addWidget(cb_token_legado, 2, 0, 1, 2);
  remote_grid->addWidget(
      new QLabel(QString::fromUtf8("Valem a partir do próximo início do Vexto."), remote), 3, 0, 1,
      2);
  outer_layout->addWidget(remote);

  cb_confirmar_preparar->setObjectName("cb_confirmar_preparar");
  ed_endereco_http->setObjectName("ed_endereco_http");
  ed_token->setObjectName("ed_token");
  cb_token_legado->setObjectName("cb_token_legado");
  cb_inserir_pausa->setObjectName("cb_inserir_pausa");
  cb_salvar_playlist->setObjectName("cb_salvar_playlist");
  cb_alerta->setObjectName("cb_alerta");
  cb_alerta_critico->setObjectName("cb_alerta_critico");
  ed_alerta_seg->setObjectName("ed_alerta_seg");
  ed_alertaCritico_seg->setObjectName("ed_alertaCritico_seg");
  cl_alerta->setObjectName("cl_alerta");
  cl_alerta_critico->setObjectName("cl_alerta_critico");
}

void TPrefPlaylistPage::CheckBoxClick(QCheckBox* box) {
  const CheckBinding* it =
      Find(checks_, alarm_checks_, [box](const CheckBinding& c) { return c.box == box; });
  // A box found in neither table changes nothing.
  if (it == nullptr) return;
  const bool checked = box->isChecked();
  // The key is written before the field is set, so a refused write raises out of here before the
  // main window's field changes.
  Config().WriteBool(it->section, it->key, checked);
  fields_.*(it->field) = checked;
}

void TPrefPlaylistPage::SecondsChange(QLineEdit* edit) {
  const SecondsBinding* it =
      Find(seconds_, alarm_numbers_, [edit](const SecondsBinding& s) { return s.edit == edit; });
  if (it == nullptr) return;
  const std::string text = Text(edit);
  // The key keeps the text exactly as typed, and only the field takes StrToInt of it; typing "15"
  // writes the string "15", not a parsed number.
  Config().WriteString(it->section, it->key, text);
  fields_.*(it->field) = StrToInt(text);
}

void TPrefPlaylistPage::TextChange(QLineEdit* edit) {
  const auto it = std::find_if(texts_.begin(), texts_.end(),
                               [edit](const TextBinding& t) { return t.edit == edit; });
  // Only the remote-control address and token fields are in texts_.
  if (it == texts_.end()) return;
  const std::string text = Text(edit);
  Config().WriteString(it->section, it->key, text);
  fields_.*(it->field) = text;
}

void TPrefPlaylistPage::ColourChange(TColorBox* box) {
  const auto it = std::find_if(colours_.begin(), colours_.end(),
                               [box](const ColourBinding& c) { return c.box == box; });
  if (it == colours_.end()) return;
  const TColor colour = box->Selected();
  // The colour is written as an integer key and copied unchanged into the field.
  Config().WriteInteger(it->section, it->key, colour);
  fields_.*(it->field) = colour;
}

void TPrefPlaylistPage::LoadFromFields() {
  // Boxes are built unchecked, so on the first load only the fields that are true change a box and
  // have their key written back.
  for (const auto& c : checks_) {
    const bool wanted = fields_.*(c.field);
    if (c.box->isChecked() == wanted) continue;
    {
      const QSignalBlocker block(c.box);
      c.box->setChecked(wanted);
    }
    // The box was set with its signals blocked, so the rule is run here directly to write the key
    // and the field.
    CheckBoxClick(c.box);
  }
  for (const auto& s : seconds_) {
    // The seconds fields are built with "0". A field of 30 changes the text to "30", so
    // SecondsChange writes "30" and sets the field from it; a field of 0 leaves the text as it is
    // and writes nothing.
    if (SetEditText(s.edit, std::to_string(fields_.*(s.field)))) SecondsChange(s.edit);
  }
  for (const auto& t : texts_) {
    // The remote-control texts are set without TextChange, so loading never writes their keys.
    const QSignalBlocker block(t.edit);
    t.edit->setText(QString::fromStdString(fields_.*(t.field)));
  }
  // Colours are set through the box's own SetSelected; no rule is called here.
  for (const auto& c : colours_) c.box->SetSelected(fields_.*(c.field));
  // Alarm checks and numbers are set with signals blocked and no rule, so loading never writes
  // their keys; each number field shows QString::number of its field.
  for (const auto& c : alarm_checks_) {
    const QSignalBlocker block(c.box);
    c.box->setChecked(fields_.*(c.field));
  }
  for (const auto& n : alarm_numbers_) {
    const QSignalBlocker block(n.edit);
    n.edit->setText(QString::number(fields_.*(n.field)));
  }
}

}  // namespace vexto

/*
 * Builds the Destinos page and keeps its controls and the settings file in step. BuildLayout gives
 * each destination a row of controls with a red problem label under it, and connects only operator
 * signals (a checkbox click or typed text) to the change rules, so values set by LoadFromSettings
 * write nothing. A row's rule refreshes its problem label and then writes the whole row through
 * WriteDestination. The folder rule refreshes the resolved-folder label and writes the folder key.
 * Errors raised in these rules reach show_error_ through RunCommand.
 */
#include "settings_dialog/destinations_page.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <utility>

#include "settings_dialog/key_field.h"

namespace vexto {

namespace {

// Decodes the string's bytes as UTF-8 with their exact length; used for the names, placeholders
// and labels built from std::string.
QString Utf8(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

TDestinationsPage::TDestinationsPage(TIniFile& config, std::filesystem::path program_folder,
                                     ErrorHandler show_error, QWidget* parent)
    : QWidget(parent),
      config_(config),
      program_folder_(std::move(program_folder)),
      show_error_(std::move(show_error)) {
  setObjectName("disp_destinos");
  BuildLayout();
}

void TDestinationsPage::BuildLayout() {
  auto* page_layout = new QVBoxLayout(this);
  group_destinos = new QGroupBox(" Destinos ", this);
  page_layout->addWidget(group_destinos);
  auto* grid = new QGridLayout(group_destinos);
  grid->setColumnStretch(2, 3);
  grid->setColumnStretch(1, 1);
  grid->setColumnStretch(3, 1);
  grid->setVerticalSpacing(2);
  const char* headers[] = {"Ativo", "Nome", "URL", "Chave"};
  for (int c = 0; c < 4; ++c) grid->addWidget(new QLabel(headers[c], group_destinos), 0, c);
  for (int i = 0; i < kMaxDestinations; ++i) {
    Row& row = rows[static_cast<size_t>(i)];
    const std::string n = std::to_string(i + 1);
    row.ativo = new QCheckBox(group_destinos);
    row.ativo->setObjectName(Utf8("cb_destino_ativo" + n));
    row.nome = new QLineEdit(group_destinos);
    row.nome->setObjectName(Utf8("ed_destino_nome" + n));
    row.nome->setPlaceholderText(Utf8("Destino " + n));
    row.url = new QLineEdit(group_destinos);
    row.url->setObjectName(Utf8("ed_destino_url" + n));
    row.url->setPlaceholderText("rtmp://, rtmps:// ou srt://servidor:porta");
    row.chave = new QLineEdit(group_destinos);
    row.chave->setObjectName(Utf8("ed_destino_chave" + n));
    MaskKeyField(row.chave);
    row.problema = new QLabel(group_destinos);
    row.problema->setObjectName(Utf8("lb_destino_problema" + n));
    QPalette p = row.problema->palette();
    p.setColor(QPalette::WindowText, QColor(0xB0, 0x20, 0x20));
    row.problema->setPalette(p);
    // Each destination takes two grid rows: its controls on r and its problem label on r + 1,
    // across the name, URL and key columns; index 1 lands on rows 3 and 4.
    const int r = 1 + 2 * i;
    grid->addWidget(row.ativo, r, 0, Qt::AlignCenter);
    grid->addWidget(row.nome, r, 1);
    grid->addWidget(row.url, r, 2);
    grid->addWidget(row.chave, r, 3);
    grid->addWidget(row.problema, r + 1, 1, 1, 3);
    // The lambda holds its own copy of i, so each row's controls run the rule for their own index.
    // clicked and textEdited fire only on the operator's actions, never on setChecked or setText.
    const auto rule = [this, i] { RunCommand(show_error_, [&] { DestinationChange(i); }); };
    connect(row.ativo, &QCheckBox::clicked, this, rule);
    for (QLineEdit* edit : {row.nome, row.url, row.chave}) {
      connect(edit, &QLineEdit::textEdited, this, rule);
    }
  }
  auto* hint = new QLabel(
      QString::fromUtf8("Cada destino ativo recebe o mesmo programa que o servidor da página "
                        "Servidor Streaming, a partir do próximo \"Habilitar\"."),
      group_destinos);
  hint->setWordWrap(true);
  grid->addWidget(hint, 1 + 2 * kMaxDestinations, 0, 1, 4);

  group_gravacao = new QGroupBox(QString::fromUtf8(" Gravação "), this);
  page_layout->addWidget(group_gravacao);
  auto* rec = new QGridLayout(group_gravacao);
  rec->setColumnStretch(1, 1);
  ed_pasta_gravacao = new QLineEdit(group_gravacao);
  ed_pasta_gravacao->setObjectName("ed_pasta_gravacao");
  ed_pasta_gravacao->setPlaceholderText(Utf8(std::string(kDefaultRecordingFolder)));
  bt_pasta_gravacao = new QPushButton(QString::fromUtf8("Escolher…"), group_gravacao);
  bt_pasta_gravacao->setObjectName("bt_pasta_gravacao");
  lb_pasta_efetiva = new QLabel(group_gravacao);
  lb_pasta_efetiva->setObjectName("lb_pasta_efetiva");
  lb_pasta_efetiva->setWordWrap(true);
  rec->addWidget(new QLabel("Pasta", group_gravacao), 0, 0);
  rec->addWidget(ed_pasta_gravacao, 0, 1);
  rec->addWidget(bt_pasta_gravacao, 0, 2);
  rec->addWidget(lb_pasta_efetiva, 1, 0, 1, 3);
  connect(ed_pasta_gravacao, &QLineEdit::textEdited, this,
          [this] { RunCommand(show_error_, [&] { ed_pasta_gravacaoChange(); }); });
  connect(bt_pasta_gravacao, &QPushButton::clicked, this,
          [this] { RunCommand(show_error_, [&] { bt_pasta_gravacaoClick(); }); });
  page_layout->addStretch(1);
}

void TDestinationsPage::LoadFromSettings() {
  // The loop reads entries 0 to kMaxDestinations - 1 of the returned list, one per row.
  const std::vector<DestinationSettings> stored = ReadDestinations(config_);
  for (int i = 0; i < kMaxDestinations; ++i) {
    const DestinationSettings& d = stored[static_cast<size_t>(i)];
    Row& row = rows[static_cast<size_t>(i)];
    {
      const QSignalBlocker block(row.ativo);
      row.ativo->setChecked(d.ativo);
    }
    // The results of SetEditText are ignored: loading runs no change rule and writes nothing, and
    // ShowProblem below refreshes the label directly.
    SetEditText(row.nome, d.nome);
    SetEditText(row.url, d.url);
    SetEditText(row.chave, d.chave);
    ShowProblem(i);
  }
  SetEditText(ed_pasta_gravacao, config_.ReadString(kRecordingSection, kRecordingFolderKey, ""));
  ShowFolder();
}

DestinationSettings TDestinationsPage::RowSettings(int index) const {
  const Row& row = rows[static_cast<size_t>(index)];
  return {Text(row.nome), Text(row.url), Text(row.chave), row.ativo->isChecked()};
}

void TDestinationsPage::DestinationChange(int index) {
  // The label is refreshed before the write, so it matches the controls even when the write raises
  // an error.
  ShowProblem(index);
  WriteDestination(config_, index, RowSettings(index));
}

void TDestinationsPage::ShowProblem(int index) {
  const DestinationSettings d = RowSettings(index);
  // A disabled row with an empty URL is an unused slot and shows no problem; a row that is enabled
  // or has any URL text is checked through DestinationTargetOf.
  const bool used = d.ativo || !d.url.empty();
  const std::string problem = used ? DestinationTargetOf(d).problem : std::string();
  rows[static_cast<size_t>(index)].problema->setText(Utf8(problem));
  rows[static_cast<size_t>(index)].problema->setVisible(!problem.empty());
}

void TDestinationsPage::ed_pasta_gravacaoChange() {
  ShowFolder();
  config_.WriteString(kRecordingSection, kRecordingFolderKey, Text(ed_pasta_gravacao));
}

void TDestinationsPage::bt_pasta_gravacaoClick() {
  // The dialog opens at the folder that the current text resolves to against program_folder_.
  const QString chosen = QFileDialog::getExistingDirectory(
      this, QString::fromUtf8("Pasta de gravação"),
      Utf8(RecordingFolder(Text(ed_pasta_gravacao), program_folder_).string()));
  // Cancelling returns an empty string and changes nothing; picking the folder the field already
  // shows leaves SetEditText false, so nothing is written either.
  if (chosen.isEmpty()) return;
  if (SetEditText(ed_pasta_gravacao, chosen.toStdString())) ed_pasta_gravacaoChange();
}

void TDestinationsPage::ShowFolder() {
  lb_pasta_efetiva->setText(
      QString::fromUtf8("Grava em: ") +
      Utf8(RecordingFolder(Text(ed_pasta_gravacao), program_folder_).string()));
}

}  // namespace vexto

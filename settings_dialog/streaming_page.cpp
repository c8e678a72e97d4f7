/*
 * Builds the streaming page's controls and holds the rules that run when they change. Operator
 * signals reach the rules through RunCommand, which sends anything raised to show_error. The
 * page's own settings of controls run no rule by themselves, so each operation calls the rules it
 * needs. A rule typically writes its key under "rtmp" or the main window's field, hands the choice
 * to the stream writer, refreshes the configuration text, calls Verify and sets dirty_. Presets
 * live in one settings section per service: comboLiveTypeChange reads them and
 * bt_config_streamingClick writes them.
 */
#include "settings_dialog/streaming_page.h"

#include <QComboBox>
#include <QEvent>
#include <QFocusEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <string>
#include <string_view>
#include <utility>

#include "settings_dialog/category_panel.h"
#include "settings_dialog/key_field.h"
#include "settings_dialog/str_to_int.h"
#include "streaming/service_presets.h"

namespace vexto {

namespace {

// Section that every rule writes through to, kept apart from the per-service preset sections.
constexpr const char* kRtmp = "rtmp";

// The service section of a position, empty when none is chosen.
std::string ServiceSection(int position) {
  // Position -1, which a list reports when nothing is chosen, and any position past the service
  // list give no section, so callers skip preset reads and writes.
  if (position < 0 || position >= static_cast<int>(kLiveServices.size())) return {};
  return std::string(kLiveServices[static_cast<size_t>(position)]);
}

// The first entry of `box` whose text begins with `name`, or `fallback` when there is none.
int EntryNamed(const QComboBox* box, std::string_view name, int fallback) {
  // Prefix and case-sensitive match: a name "abc" finds "abc 2" but not "Abc", and the first such
  // entry wins.
  const int found =
      box->findText(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())),
                    Qt::MatchStartsWith | Qt::MatchCaseSensitive);
  return found >= 0 ? found : fallback;
}

}  // namespace

// Controls are built before signals are connected, since the connections refer to them.
TStreamingPage::TStreamingPage(StreamingPageContext context, QWidget* parent)
    : QWidget(parent), ctx_(std::move(context)) {
  setObjectName("disp_streaming");
  BuildLayout();
  ConnectOperatorSignals();
}

void TStreamingPage::BuildLayout() {
  auto* page_layout = new QVBoxLayout(this);
  group = new QGroupBox(" Servidor de Streaming ", this);
  page_layout->addWidget(group);
  page_layout->addStretch(1);

  auto* grid = new QGridLayout(group);
  // Column 1 takes the spare width; the labels in column 0 and the Reset button in column 2 keep
  // their size.
  grid->setColumnStretch(1, 1);

  comboLiveType = new QComboBox(group);
  comboLiveType->setObjectName("comboLiveType");
  comboLiveType->setEditable(false);
  for (auto name : kLiveServices)
    comboLiveType->addItem(QString::fromUtf8(name.data(), name.size()));
  // No service is chosen until LoadAtCreation sets the stored one, so currentIndex is -1
  // meanwhile.
  comboLiveType->setCurrentIndex(-1);
  Button3 = new QPushButton("Reset", group);
  Button3->setObjectName("Button3");
  grid->addWidget(new QLabel("Live", group), 0, 0);
  grid->addWidget(comboLiveType, 0, 1);
  grid->addWidget(Button3, 0, 2);

  ed_servidor = new QLineEdit(group);
  ed_servidor->setObjectName("ed_servidor");
  grid->addWidget(new QLabel("URL Servidor RTMP", group), 1, 0);
  grid->addWidget(ed_servidor, 1, 1, 1, 2);

  ed_chave = new QLineEdit(group);
  ed_chave->setObjectName("ed_chave");
  MaskKeyField(ed_chave);
  grid->addWidget(new QLabel("Chave do Streaming", group), 2, 0);
  grid->addWidget(ed_chave, 2, 1, 1, 2);

  CategoryPanel1 = new CategoryPanel(QString::fromUtf8("Avançado"), group);
  CategoryPanel1->setObjectName("CategoryPanel1");
  grid->addWidget(CategoryPanel1, 3, 0, 1, 3);
  auto* adv = new QGridLayout(CategoryPanel1->content());
  adv->setContentsMargins(12, 2, 2, 2);
  adv->setColumnStretch(1, 1);
  adv->setColumnStretch(3, 1);

  CapturingOutBox = new QComboBox(CategoryPanel1->content());
  CapturingOutBox->setObjectName("CapturingOutBox");
  ed_bitrate = new QLineEdit(CategoryPanel1->content());
  ed_bitrate->setObjectName("ed_bitrate");
  CapturingVideoBox = new QComboBox(CategoryPanel1->content());
  CapturingVideoBox->setObjectName("CapturingVideoBox");
  CapturingAudioBox = new QComboBox(CategoryPanel1->content());
  CapturingAudioBox->setObjectName("CapturingAudioBox");
  ConfigurationBox = new QLineEdit(CategoryPanel1->content());
  ConfigurationBox->setObjectName("ConfigurationBox");
  CapturingFormatBox = new QComboBox(CategoryPanel1->content());
  CapturingFormatBox->setObjectName("CapturingFormatBox");
  lb_aspecto = new QLabel("Aspecto", CategoryPanel1->content());
  // These lists size to about eight characters rather than to their longest entry, so long writer
  // names do not widen the panel.
  for (auto* box : {CapturingOutBox, CapturingVideoBox, CapturingAudioBox}) {
    box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    box->setMinimumContentsLength(8);
  }

  adv->addWidget(new QLabel(QString::fromUtf8("Saída"), CategoryPanel1->content()), 0, 0);
  adv->addWidget(CapturingOutBox, 0, 1);
  adv->addWidget(new QLabel("Bitrate (bps)", CategoryPanel1->content()), 0, 2);
  adv->addWidget(ed_bitrate, 0, 3);
  adv->addWidget(new QLabel(QString::fromUtf8("Codec de Vídeo"), CategoryPanel1->content()), 1, 0);
  adv->addWidget(CapturingVideoBox, 1, 1);
  adv->addWidget(new QLabel(QString::fromUtf8("Codec de Áudio"), CategoryPanel1->content()), 1, 2);
  adv->addWidget(CapturingAudioBox, 1, 3);
  adv->addWidget(ConfigurationBox, 2, 0, 1, 4);
  adv->addWidget(lb_aspecto, 3, 0);
  adv->addWidget(CapturingFormatBox, 3, 1);
  // The aspect controls stay hidden, yet the list is still filled, reset and stored in presets.
  lb_aspecto->setVisible(false);
  CapturingFormatBox->setVisible(false);

  bt_config_streaming = new QPushButton("Configurar", group);
  bt_config_streaming->setObjectName("bt_config_streaming");
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(bt_config_streaming);
  grid->addLayout(buttons, 4, 0, 1, 3);
}

void TStreamingPage::ConnectOperatorSignals() {
  // Wraps a member handler so that whatever it raises goes to show_error instead of out of the Qt
  // slot.
  const auto command = [this](void (TStreamingPage::*handler)()) {
    return [this, handler] { RunCommand(ctx_.show_error, [&] { (this->*handler)(); }); };
  };
  // Lists: only the operator's pick runs a rule (positions set by the page block signals).
  connect(comboLiveType, &QComboBox::activated, this,
          command(&TStreamingPage::comboLiveTypeChange));
  connect(CapturingOutBox, &QComboBox::activated, this,
          command(&TStreamingPage::CapturingOutBoxChange));
  connect(CapturingVideoBox, &QComboBox::activated, this,
          command(&TStreamingPage::CapturingVideoBoxChange));
  connect(CapturingAudioBox, &QComboBox::activated, this,
          command(&TStreamingPage::CapturingAudioBoxChange));
  connect(CapturingFormatBox, &QComboBox::activated, this,
          command(&TStreamingPage::CapturingFormatBoxChange));
  // Text fields: typing runs the rule; the page's own settings go through SetEditText.
  connect(ed_servidor, &QLineEdit::textEdited, this, command(&TStreamingPage::ed_servidorChange));
  connect(ed_chave, &QLineEdit::textEdited, this, command(&TStreamingPage::ed_chaveChange));
  connect(ed_bitrate, &QLineEdit::textEdited, this, command(&TStreamingPage::ed_bitrateChange));
  connect(ConfigurationBox, &QLineEdit::textEdited, this,
          command(&TStreamingPage::ConfigurationBoxChange));
  // The bitrate is applied when focus leaves the field (see eventFilter); typing only marks the
  // page dirty.
  ed_bitrate->installEventFilter(this);
  connect(Button3, &QPushButton::clicked, this, command(&TStreamingPage::Button3Click));
  connect(bt_config_streaming, &QPushButton::clicked, this,
          command(&TStreamingPage::bt_config_streamingClick));
}

bool TStreamingPage::eventFilter(QObject* watched, QEvent* event) {
  if (watched == ed_bitrate && event->type() == QEvent::FocusOut) {
    // The focus moved to another control of the dialog (not to another window or a popup).
    const auto reason = static_cast<QFocusEvent*>(event)->reason();
    // Switching windows or opening a popup therefore does not apply the bitrate.
    if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) {
      RunCommand(ctx_.show_error, [this] { ed_bitrateExit(); });
    }
  }
  return QWidget::eventFilter(watched, event);
}

void TStreamingPage::FillFromWriter(QComboBox* box, int kind) {
  // Signals stay blocked while clear() and addItem() move the current entry.
  const QSignalBlocker block(box);
  box->clear();
  int count = 0;
  // count starts at 0, so a writer that reports nothing leaves the list empty.
  ctx_.StreamWriter->CountOutputChoices(kind, count);
  for (int i = 0; i < count; ++i) {
    std::string text;
    std::string name;
    // Only the name is listed; rules pass a list position back to ChooseOutputChoice, so entries
    // keep the writer's order.
    ctx_.StreamWriter->GetOutputChoice(kind, i, text, name);
    box->addItem(QString::fromStdString(name));
  }
  // Nothing is chosen afterwards; callers set the position they want.
  box->setCurrentIndex(-1);
}

void TStreamingPage::ShowConfiguration() {
  std::string text;
  std::string config;
  ctx_.StreamWriter->ReadStreamConfig(text, config);
  // SetEditText reports whether the text changed; only then does the configuration rule mark the
  // page dirty, as typing would.
  if (SetEditText(ConfigurationBox, config)) ConfigurationBoxChange();
}

void TStreamingPage::Verify() {
  // verificarEncoder may be empty in the context; it is then skipped.
  if (ctx_.verificarEncoder) ctx_.verificarEncoder();
}

void TStreamingPage::SetServerText(const std::string& text) {
  // An unchanged text runs no rule, so setting the URL already shown writes nothing.
  if (SetEditText(ed_servidor, text)) ed_servidorChange();
}

void TStreamingPage::SetKeyText(const std::string& text) {
  if (SetEditText(ed_chave, text)) ed_chaveChange();
}

void TStreamingPage::SetBitrateText(const std::string& text) {
  if (SetEditText(ed_bitrate, text)) ed_bitrateChange();
}

// ---- change rules -------------------------------------------------------------------------

void TStreamingPage::ed_servidorChange() {
  // The key is written before the field and the caption, so if the write raises, the field,
  // caption and dirty mark stay as they were.
  const std::string text = Text(ed_servidor);
  Config().WriteString(kRtmp, "url_servidor", text);
  ctx_.fields.nm_url_servidor = text;
  if (ctx_.set_server_caption) ctx_.set_server_caption(text);
  Verify();
  dirty_ = true;
}

void TStreamingPage::ed_chaveChange() {
  const std::string text = Text(ed_chave);
  Config().WriteString(kRtmp, "chave_streaming", text);
  ctx_.fields.nm_chave_streaming = text;
  Verify();
  dirty_ = true;
}

void TStreamingPage::CapturingOutBoxChange() {
  // The writer's output is chosen first, since the codec lists refilled below are read from the
  // writer after that choice.
  const int position = CapturingOutBox->currentIndex();
  media::IMFPropertySetPtr props;
  ctx_.StreamWriter->ChooseOutputChoice(media::kChoiceFormat, position, props);
  ShowConfiguration();
  // The codecs this output carries; the writer is not told about these positions here.
  FillFromWriter(CapturingVideoBox, media::kChoiceVideoCodec);
  SetListPosition(CapturingVideoBox, 0);
  FillFromWriter(CapturingAudioBox, media::kChoiceAudioCodec);
  SetListPosition(CapturingAudioBox, 0);
  // The output position is stored as "formato" under "rtmp", while in a preset section "formato"
  // holds the aspect position.
  Config().WriteInteger(kRtmp, "formato", position);
  Verify();
  dirty_ = true;
}

void TStreamingPage::CapturingVideoBoxChange() {
  const int position = CapturingVideoBox->currentIndex();
  // Here the key is written before the writer is told, so a refused write leaves the writer's
  // codec as it was.
  Config().WriteInteger(kRtmp, "video_codec", position);
  media::IMFPropertySetPtr props;
  ctx_.StreamWriter->ChooseOutputChoice(media::kChoiceVideoCodec, position, props);
  ShowConfiguration();
  Verify();
  dirty_ = true;
}

void TStreamingPage::CapturingAudioBoxChange() {
  const int position = CapturingAudioBox->currentIndex();
  Config().WriteInteger(kRtmp, "audio_codec", position);
  media::IMFPropertySetPtr props;
  ctx_.StreamWriter->ChooseOutputChoice(media::kChoiceAudioCodec, position, props);
  ShowConfiguration();
  Verify();
  dirty_ = true;
}

// Typing only marks the page dirty; ed_bitrateExit applies the text.
void TStreamingPage::ed_bitrateChange() {
  dirty_ = true;
}

void TStreamingPage::ed_bitrateExit() {
  const std::string bitrate = Text(ed_bitrate);
  // The bitrate belongs to the codec the list shows. The writer keeps properties per codec, and
  // after an output change or a preset load the codec it has chosen can differ from the listed
  // one that the page's codec choice picks, which would leave the stream without the bitrate; so
  // the listed codec is chosen first and takes the bitrate (when they agree this is the same
  // object).
  media::IMFPropertySetPtr props;
  ctx_.StreamWriter->ChooseOutputChoice(media::kChoiceVideoCodec, CapturingVideoBox->currentIndex(),
                                        props);
  // When the writer hands back no property set, the bitrate is still stored below but not applied
  // to any codec.
  if (props) props->SetPropertyValue("b", bitrate);
  ShowConfiguration();
  // Re-running the video codec rule with the same position writes "video_codec" and calls Verify,
  // so a bitrate change can offer a restart.
  CapturingVideoBoxChange();
  // Written last, so it is stored only if every earlier step succeeded.
  Config().WriteString(kRtmp, "video_bitrate", bitrate);
  dirty_ = true;
}

// The configuration text is not sent back to the writer; an edit only marks the page dirty.
void TStreamingPage::ConfigurationBoxChange() {
  dirty_ = true;
}

// The aspect choice reaches neither the writer nor "rtmp"; only a preset save keeps it.
void TStreamingPage::CapturingFormatBoxChange() {
  dirty_ = true;
}

// ---- operations ---------------------------------------------------------------------------

void TStreamingPage::LoadAtCreation() {
  // 1. Output list, "RTMP Streaming" chosen, output format rule.
  FillFromWriter(CapturingOutBox, media::kChoiceFormat);
  // An exact match on the streaming output name; findText gives -1 when there is none.
  SetListPosition(CapturingOutBox,
                  CapturingOutBox->findText(
                      QString::fromUtf8(kStreamingOutputName.data(), kStreamingOutputName.size()),
                      Qt::MatchExactly));
  // Setting a list position runs no rule, so the output rule is called here; it also refills both
  // codec lists.
  CapturingOutBoxChange();
  // 2. Hidden aspect list.
  {
    // Signals are blocked while the hidden list is rebuilt, as in FillFromWriter.
    const QSignalBlocker block(CapturingFormatBox);
    CapturingFormatBox->clear();
    for (auto entry : kAspectFormats) {
      CapturingFormatBox->addItem(QString::fromUtf8(entry.data(), entry.size()));
    }
  }
  SetListPosition(CapturingFormatBox, 0);
  // 3. Codecs and bitrate as read at start-up.
  SetListPosition(CapturingVideoBox, ctx_.fields.int_video_codec);
  // Positions come from the fields read at start-up and run no rule yet; step 4 passes them to the
  // writer.
  SetListPosition(CapturingAudioBox, ctx_.fields.int_audio_codec);
  // Only a changed text runs ed_bitrateChange; the bitrate reaches the writer in step 4.
  SetBitrateText(ctx_.fields.str_video_bitrate);
  // 4. To the writer.
  CapturingVideoBoxChange();
  // Each rule writes its key back under "rtmp" and tells the writer; the bitrate apply then
  // re-runs the video codec rule once more.
  CapturingAudioBoxChange();
  ed_bitrateExit();
  // 5. Server and key in use.
  SetServerText(ctx_.fields.nm_url_servidor);
  // Each setter runs its rule only on a changed text, writing the start-up value back under
  // "rtmp".
  SetKeyText(ctx_.fields.nm_chave_streaming);
  // 6. The stored service (raises when tipo_live is not a whole number).
  SetListPosition(comboLiveType, StrToInt(ctx_.fields.tipo_live));
  // When the stored position names a service, its preset replaces the values set above; when the
  // list ends with nothing chosen, only "tipo_live" is rewritten. Either way the page ends dirty.
  comboLiveTypeChange();
}

void TStreamingPage::comboLiveTypeChange() {
  const int position = comboLiveType->currentIndex();
  const std::string section = ServiceSection(position);
  if (!section.empty()) {
    // Missing keys read as empty text or 0, so a service never saved clears the server and key and
    // picks the first output and codecs.
    SetServerText(Config().ReadString(section, "url", ""));
    SetKeyText(Config().ReadString(section, "chave", ""));
    SetListPosition(CapturingOutBox, Config().ReadInteger(section, "saida", 0));
    // The output rule refills and resets the codec lists, so the preset's codec positions must be
    // set after it.
    CapturingOutBoxChange();
    SetListPosition(CapturingVideoBox, Config().ReadInteger(section, "codec-video", 0));
    SetListPosition(CapturingAudioBox, Config().ReadInteger(section, "codec-audio", 0));
    SetListPosition(CapturingFormatBox, Config().ReadInteger(section, "formato", 0));
    SetBitrateText(Config().ReadString(section, "bitrate", ""));
    // The video codec reaches the writer here, because the bitrate apply re-runs its rule.
    ed_bitrateExit();
  }
  // Stored as text because LoadAtCreation reads it back through StrToInt; it is "-1" when no
  // service is chosen.
  Config().WriteString(kRtmp, "tipo_live", std::to_string(position));
  dirty_ = true;
}

void TStreamingPage::bt_config_streamingClick() {
  const std::string section = ServiceSection(comboLiveType->currentIndex());
  if (!section.empty()) {
    // The preset takes what the controls show, not what the writer holds.
    Config().WriteString(section, "url", Text(ed_servidor));
    Config().WriteString(section, "chave", Text(ed_chave));
    Config().WriteInteger(section, "saida", CapturingOutBox->currentIndex());
    Config().WriteInteger(section, "codec-video", CapturingVideoBox->currentIndex());
    Config().WriteInteger(section, "codec-audio", CapturingAudioBox->currentIndex());
    Config().WriteInteger(section, "formato", CapturingFormatBox->currentIndex());
    Config().WriteString(section, "bitrate", Text(ed_bitrate));
  }
  // The dirty mark clears even when no service is chosen and nothing was saved, but a write that
  // raises leaves it set.
  dirty_ = false;
}

void TStreamingPage::Button3Click() {
  const int position = comboLiveType->currentIndex();
  // DefaultServiceUrl is asked only for positions that name a service; the stream key is left as
  // it is.
  if (!ServiceSection(position).empty()) SetServerText(std::string(DefaultServiceUrl(position)));
  Config().WriteString(kRtmp, "tipo_live", std::to_string(position));
  // Output first, as in a preset load, because its rule refills the codec lists that the next
  // lines pick from.
  SetListPosition(CapturingOutBox,
                  EntryNamed(CapturingOutBox, kStreamingOutputName, kResetOutputPosition));
  CapturingOutBoxChange();
  // Each list takes the first entry beginning with the reset name, or the fixed fallback position
  // when no entry does.
  SetListPosition(CapturingVideoBox,
                  EntryNamed(CapturingVideoBox, kResetVideoCodecName, kResetVideoCodecPosition));
  SetListPosition(CapturingAudioBox,
                  EntryNamed(CapturingAudioBox, kResetAudioCodecName, kResetAudioCodecPosition));
  SetBitrateText(std::string(kResetBitrate));
  // Applies the reset bitrate to the listed video codec and sends that codec to the writer.
  ed_bitrateExit();
}

}  // namespace vexto

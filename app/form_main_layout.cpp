// Tform_main's controls: positions, sizes, captions, colours and menus.
#include <QAction>
#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>

#include "app/form_main.h"
#include "ui/playlist_grid.h"
#include "ui/png_button.h"
#include "ui/ui_resources.h"

namespace vexto {

namespace {

// Builds a Tahoma font sized in pixels, not points, so every size in this file is in screen
// pixels. Where Tahoma is absent, the substitutions that main sets up at start-up pick a DejaVu
// face instead.
QFont Tahoma(int pixels) {
  QFont font("Tahoma");
  font.setPixelSize(pixels);
  return font;
}

// Turns on autoFillBackground so the Window colour is actually painted. The default QColor() is
// invalid, so a call without a text colour keeps the inherited WindowText colour.
void Paint(QWidget* widget, QColor background, QColor text = QColor()) {
  widget->setAutoFillBackground(true);
  QPalette p = widget->palette();
  p.setColor(QPalette::Window, background);
  if (text.isValid()) p.setColor(QPalette::WindowText, text);
  widget->setPalette(p);
}

// Makes a plain coloured frame with white text. Callers that want a border set the frame shape
// themselves, as Panel6 does.
QFrame* Bar(QWidget* parent, const char* name, int x, int y, int w, int h, QColor colour) {
  auto* bar = new QFrame(parent);
  bar->setObjectName(name);
  bar->setGeometry(x, y, w, h);
  Paint(bar, colour, Qt::white);
  return bar;
}

// Every caption bar sits at y 84 and is 14 px high, so it ends at 98, just above the monitors at y
// 100. Callers pass the same x values as the monitors (2, 363, 725), so each caption lines up with
// the panel below it.
QLabel* CaptionBar(QWidget* parent, const char* name, const QString& text, int x, QColor colour) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(name);
  label->setGeometry(x, 84, 360, 14);
  label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  label->setFont(Tahoma(12));
  Paint(label, colour, Qt::white);
  return label;
}

// Each monitor is 360x233 from y 100, so it ends at y 333, where the transport, source and
// streaming bars begin.
QWidget* Monitor(QWidget* parent, const char* name, int x) {
  auto* panel = new QWidget(parent);
  panel->setObjectName(name);
  panel->setGeometry(x, 100, 360, 233);
  Paint(panel, Qt::black);
  // The monitor draws into the panel's own native window.
  panel->setAttribute(Qt::WA_NativeWindow);
  return panel;
}

// Reads parent->width() when called, so the parent's geometry must already be set. For example,
// Panel4's 360 px width gives a 360x7 strip along its top edge. The slider below it starts at y 7.
QProgressBar* Strip(QWidget* parent, const char* name, int maximum) {
  auto* strip = new QProgressBar(parent);
  strip->setObjectName(name);
  strip->setGeometry(0, 0, parent->width(), 7);
  strip->setRange(0, maximum);
  strip->setValue(0);
  strip->setTextVisible(false);
  return strip;
}

// An empty hint sets no tooltip at all; bot_1 and bot_2 pass QString() for this.
TPNGButton* ImageButton(QWidget* parent, const char* name, int x, int y, int w, int h,
                        const QString& hint) {
  auto* button = new TPNGButton(parent);
  button->setObjectName(name);
  button->setGeometry(x, y, w, h);
  button->setButtonLayout(TPNGButtonLayout::pbsImageAbove);
  button->setButtonStyle(TPNGButtonStyle::pbsNoFrame);
  if (!hint.isEmpty()) button->setToolTip(hint);
  return button;
}

// adjustSize fits the label to its first text only. A label whose text changes later needs a fixed
// width, as lb_server gets. No background is filled, so the bar's colour shows through.
QLabel* Text(QWidget* parent, const char* name, const QString& text, int x, int y) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(name);
  label->move(x, y);
  label->adjustSize();
  QPalette p = label->palette();
  p.setColor(QPalette::WindowText, Qt::white);
  label->setPalette(p);
  return label;
}

// The object name lets the action be found by name later, like the widgets here, which findChild
// looks up by name (as the remote adapter does for "durEvento").
QAction* Check(QMenu* menu, const char* name, const QString& text, bool checked) {
  QAction* action = menu->addAction(text);
  action->setObjectName(name);
  action->setCheckable(true);
  action->setChecked(checked);
  return action;
}

QAction* Item(QMenu* menu, const char* name, const QString& text) {
  QAction* action = menu->addAction(text);
  action->setObjectName(name);
  return action;
}

}  // namespace

// The client area has a fixed 1085x643 size, and every geometry below is an absolute position
// inside it. The shared images are loaded into members first: play/over go to the play button, and
// the small pause/loop images go to the grid.
void Tform_main::BuildLayout() {
  setObjectName("form_main");
  setWindowTitle("Vexto 1.3");
  setFont(Tahoma(11));
  auto* client = new QWidget(this);
  client->setObjectName("client");
  client->setFixedSize(1085, 643);
  setCentralWidget(client);

  imgPlay = LoadUiImage("play.png");
  imgPlayOver = LoadUiImage("play_over.png");
  imgPause = LoadUiImage("pause.png");
  imgPauseOver = LoadUiImage("pause_over.png");
  imgPauseSmall = LoadUiImage("pause_small.png");
  imgLoopSmall = LoadUiImage("loop_small.png");

  // Clock bar.
  Panel6 = Bar(client, "Panel6", 0, 0, 1083, 82, QColor(0x20, 0x20, 0x20));
  // A raised 2 px border around the clock bar. The inner sunken frame at (3,3) with size 1077x76
  // leaves exactly 3 px on each side of the 1083x82 bar.
  Panel6->setFrameShape(QFrame::Panel);
  Panel6->setFrameShadow(QFrame::Raised);
  Panel6->setLineWidth(2);
  auto* inner = new QFrame(Panel6);
  inner->setObjectName("Panel6Inner");
  inner->setGeometry(3, 3, 1077, 76);
  inner->setFrameShape(QFrame::Panel);
  inner->setFrameShadow(QFrame::Sunken);
  // The inner frame covers the whole bar, so it lets mouse events pass through to Panel6.
  inner->setAttribute(Qt::WA_TransparentForMouseEvents);
  // The remote adapter finds this label by the name "durEvento" to read the clock text and colour,
  // so renaming it breaks the remote status.
  durEvento = new QLabel("00:00:00:00", Panel6);
  durEvento->setObjectName("durEvento");
  durEvento->setGeometry(372, 0, 349, 77);
  // 64 pixels high; a stand-in font wider than Tahoma is made smaller until the clock fits.
  QFont clock_font = Tahoma(64);
  // Shrinks the font one pixel at a time until "00:00:00:00" fits the label's 349 px. For example,
  // a face 380 px wide at 64 px steps down until it fits. It stops at 40 px, so a very wide face
  // can still overflow.
  while (clock_font.pixelSize() > 40 &&
         QFontMetrics(clock_font).horizontalAdvance("00:00:00:00") > durEvento->width()) {
    clock_font.setPixelSize(clock_font.pixelSize() - 1);
  }
  durEvento->setFont(clock_font);
  durEvento->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  {
    // Only the text colour is set; with no background fill, Panel6's dark grey stays visible
    // behind the clock.
    QPalette p = durEvento->palette();
    p.setColor(QPalette::WindowText, Qt::white);
    durEvento->setPalette(p);
  }

  // Caption bars and monitors.
  Panel2 = CaptionBar(client, "Panel2", " Playlist", 2, QColor(0x0E, 0x0E, 0xC0));
  Panel3 = CaptionBar(client, "Panel3", QString::fromUtf8("Câmera"), 363, QColor(0x0F, 0x71, 0x25));
  Panel5 = CaptionBar(client, "Panel5", " PGM ", 725, QColor(0xFF, 0x80, 0x40));
  panel_Monitor_PGM = Monitor(client, "panel_Monitor_PGM", 2);
  panel_Monitor_PVW = Monitor(client, "panel_Monitor_PVW", 363);
  panel_Monitor_OUT = Monitor(client, "panel_Monitor_OUT", 725);

  // Playlist transport bar.
  const QColor bar_grey(0x55, 0x55, 0x55);
  // Each bar at y 333 starts right where the monitor above it ends, under the same x.
  Panel4 = Bar(client, "Panel4", 2, 333, 360, 70, bar_grey);
  pb_PGM = Strip(Panel4, "pb_PGM", 200);
  trackBarPGM = new QSlider(Qt::Horizontal, Panel4);
  trackBarPGM->setObjectName("trackBarPGM");
  // At x -5 with width 368, the slider runs 5 px past the panel's left edge and 3 px past its
  // right edge, and the panel clips the overhang.
  trackBarPGM->setGeometry(-5, 7, 368, 19);
  trackBarPGM->setRange(0, TPlaybackRuntime::kSeekBarMax);
  trackBarPGM->setTickPosition(QSlider::NoTicks);
  // The play button ends at x 45. The other four buttons start at 77 and abut each other in 40 px
  // steps up to 237.
  botPlayPGM = ImageButton(Panel4, "botPlayPGM", 5, 23, 40, 40, "Play / Pause [espaço]");
  botPlayPGM->setImageNormal(imgPlay);
  botPlayPGM->setImageOver(imgPlayOver);
  PNGButton2 = ImageButton(Panel4, "PNGButton2", 77, 23, 40, 40, "Retroceder");
  PNGButton2->setImageNormal(LoadUiImage("rewind.png"));
  PNGButton2->setImageOver(LoadUiImage("rewind_over.png"));
  PNGButton3 = ImageButton(Panel4, "PNGButton3", 117, 23, 40, 40, "Stop");
  PNGButton3->setImageNormal(LoadUiImage("stop.png"));
  PNGButton3->setImageOver(LoadUiImage("stop_over.png"));
  PNGButton4 =
      ImageButton(Panel4, "PNGButton4", 157, 23, 40, 40, QString::fromUtf8("Avançar Frame"));
  PNGButton4->setImageNormal(LoadUiImage("step.png"));
  PNGButton4->setImageOver(LoadUiImage("step_over.png"));
  PNGButton5 = ImageButton(Panel4, "PNGButton5", 197, 23, 40, 40, QString::fromUtf8("Avançar 5x"));
  PNGButton5->setImageNormal(LoadUiImage("fast.png"));
  PNGButton5->setImageOver(LoadUiImage("fast_over.png"));
  GroupBox1 = new QFrame(Panel4);
  GroupBox1->setObjectName("GroupBox1");
  GroupBox1->setGeometry(272, 28, 74, 33);
  Paint(GroupBox1, Qt::black, Qt::white);
  lb_dur_panel_pgm = new QLabel("00:00:00", GroupBox1);
  lb_dur_panel_pgm->setObjectName("lb_dur_panel_pgm");
  lb_dur_panel_pgm->setGeometry(9, 7, 58, 18);
  // Same shrink as the big clock: "00:00:00" must fit 58 px, starting at 15 px with 9 px as the
  // floor.
  QFont small_clock = Tahoma(15);
  while (small_clock.pixelSize() > 9 &&
         QFontMetrics(small_clock).horizontalAdvance("00:00:00") > lb_dur_panel_pgm->width()) {
    small_clock.setPixelSize(small_clock.pixelSize() - 1);
  }
  lb_dur_panel_pgm->setFont(small_clock);
  Paint(lb_dur_panel_pgm, Qt::black, Qt::white);

  // Source bar.
  Panel1 = Bar(client, "Panel1", 363, 333, 360, 70, bar_grey);
  ProgressBar1 = Strip(Panel1, "ProgressBar1", 100);
  // The source buttons get the bar's grey as background so they blend into it. Their "down" images
  // show the pressed state.
  bot_1 = ImageButton(Panel1, "bot_1", 7, 13, 40, 50, QString());
  bot_1->setCaption("Playlist");
  Paint(bot_1, bar_grey, Qt::white);
  bot_1->setImageNormal(LoadUiImage("source1.png"));
  bot_1->setImageDown(LoadUiImage("source1_down.png"));
  bot_2 = ImageButton(Panel1, "bot_2", 50, 13, 40, 50, QString());
  bot_2->setCaption(QString::fromUtf8("Câmera"));
  Paint(bot_2, bar_grey, Qt::white);
  bot_2->setImageNormal(LoadUiImage("source2.png"));
  bot_2->setImageDown(LoadUiImage("source2_down.png"));

  // Streaming bar, with the writer's status line right of the buttons.
  Panel8 = Bar(client, "Panel8", 725, 333, 360, 69, bar_grey);
  ProgressBar2 = Strip(Panel8, "ProgressBar2", 100);
  Label2 = Text(Panel8, "Label2", "Servidor RTMP:", 9, 16);
  lb_server = Text(Panel8, "lb_server", "server", 89, 16);
  // Fixed at 200 px, the server label ends at x 289, before bot_Gravar at 296.
  lb_server->setFixedWidth(200);
  bot_Gravar = new QPushButton(kCaptionGravar, Panel8);
  bot_Gravar->setObjectName("bot_Gravar");
  bot_Gravar->setCheckable(true);
  bot_Gravar->setGeometry(296, 12, 58, 20);
  // The stylesheet turns the checkable record button red only while it is checked.
  bot_Gravar->setStyleSheet("QPushButton:checked { background: #C02020; color: white; }");
  Label1 = Text(Panel8, "Label1", "Streaming", 9, 40);
  bot_Streaming = new QPushButton("Habilitar", Panel8);
  bot_Streaming->setObjectName("bot_Streaming");
  bot_Streaming->setGeometry(89, 38, 67, 20);
  bot_Config = new QPushButton("Configurar", Panel8);
  bot_Config->setObjectName("bot_Config");
  bot_Config->setGeometry(162, 38, 67, 20);
  // The streaming bar's buttons take no keyboard focus either: Space after a click on
  // "Habilitar" must not reach the button (and stop the stream without its question).
  for (QPushButton* button : {bot_Gravar, bot_Streaming, bot_Config}) {
    button->setFocusPolicy(Qt::NoFocus);
  }
  lb_stream_status = new QLabel(Panel8);
  lb_stream_status->setObjectName("lb_stream_status");
  // Below "Gravar", to the bar's foot: three lines; a longer line (several destinations and
  // the recording) ends in "…" and shows whole in the tooltip.
  lb_stream_status->setGeometry(236, 33, 122, 36);
  // Word wrap spreads a long status over the label's 36 px height instead of one clipped line.
  lb_stream_status->setWordWrap(true);
  lb_stream_status->setFont(Tahoma(10));

  // Loudness of the program on its caption bar, right-aligned.
  lb_loudness = new QLabel(Panel5);
  lb_loudness->setObjectName("lb_loudness");
  lb_loudness->setGeometry(150, 0, 206, 14);
  lb_loudness->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  lb_loudness->setFont(Tahoma(11));
  lb_loudness->setToolTip(
      "Loudness do programa: momentâneo, curto prazo e integrado desde o "
      "início do streaming (EBU R128)");
  Paint(lb_loudness, QColor(0xFF, 0x80, 0x40), Qt::white);
  // The run's end on the clock bar, right of the big clock.
  lb_fim_sequencia = new QLabel(Panel6);
  lb_fim_sequencia->setObjectName("lb_fim_sequencia");
  // Spans x 760 to 1070 on the clock bar, clear of the big clock's 372 to 721. Its background
  // matches Panel6's grey, and its text is a dimmer grey than the clock.
  lb_fim_sequencia->setGeometry(760, 12, 310, 56);
  lb_fim_sequencia->setFont(Tahoma(15));
  lb_fim_sequencia->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  lb_fim_sequencia->setToolTip(
      "Tempo até o fim da sequência de itens que avançam sozinhos, e a "
      "hora em que ela termina");
  Paint(lb_fim_sequencia, QColor(0x20, 0x20, 0x20), QColor(0xC8, 0xC8, 0xC8));

  // Created hidden and without geometry, so it takes no space in the layout.
  bot_Gc = new QPushButton("Gc", client);
  bot_Gc->setObjectName("bot_Gc");
  bot_Gc->setVisible(false);

  // Playlist grid.
  gridPlaylist = new TPlaylistGrid(client);
  gridPlaylist->setObjectName("gridPlaylist");
  // From y 402 with height 241, the grid reaches y 643, the client area's bottom edge.
  gridPlaylist->setGeometry(2, 402, 1081, 241);
  gridPlaylist->SetImages(imgPauseSmall, imgLoopSmall);

  setWindowIcon(QIcon(QPixmap::fromImage(LoadUiImage("vexto_icon.png"))));
}

// The Audio/Video check pairs exist three times as separate QActions: under Configurações'
// Playlist and Live submenus, and in PopupMenu3. Each pair starts with Audio unchecked and Video
// checked, and nothing in this method ties the copies together.
void Tform_main::BuildMenus() {
  QMenuBar* bar = menuBar();
  bar->setObjectName("Menu");
  QMenu* arquivo = bar->addMenu("Arquivo");
  arquivo->setObjectName("Arquivo1");
  AbrirPlaylist1 = Item(arquivo, "AbrirPlaylist1", "Abrir Playlist");
  SalvarPlaylist1 = Item(arquivo, "SalvarPlaylist1", "Salvar Playlist");
  // addSeparator returns the separator's QAction, which is what receives the name.
  arquivo->addSeparator()->setObjectName("N3");
  Sair1 = Item(arquivo, "Sair1", "Sair");

  QMenu* config = bar->addMenu(QString::fromUtf8("Configurações"));
  config->setObjectName("Configuraes1");
  Gerais1 = Item(config, "Gerais1", "Gerais");
  QMenu* playlist2 = config->addMenu("Playlist");
  playlist2->setObjectName("Playlist2");
  Audio3 = Check(playlist2, "Audio3", "Audio", false);
  Video3 = Check(playlist2, "Video3", "Video", true);
  QMenu* live2 = config->addMenu("Live");
  live2->setObjectName("Live2");
  Audio4 = Check(live2, "Audio4", "Audio", false);
  Video4 = Check(live2, "Video4", "Video", true);
  QMenu* streaming = bar->addMenu("Streaming");
  streaming->setObjectName("Streaming1");
  // Uses the same caption constant as bot_Gravar, so the menu item and the button read alike.
  Gravar1 = Check(streaming, "Gravar1", kCaptionGravar, false);
  ReconectarAgora1 = Item(streaming, "ReconectarAgora1", kCaptionReconectar);
  // Added straight to the menu bar as an action, so clicking "Sobre" triggers it with no
  // drop-down.
  Ajuda1 = bar->addAction("Sobre");
  Ajuda1->setObjectName("Ajuda1");

  // The three pop-up menus are parented to the window, so they are deleted with it. They are not
  // attached to any widget in this method.
  PopupMenu1 = new QMenu(this);
  PopupMenu1->setObjectName("PopupMenu1");
  Loop1 = Check(PopupMenu1, "Loop1", "Loop", false);
  Pausar1 = Check(PopupMenu1, "Pausar1", "Pausar", false);
  PopupMenu1->addSeparator()->setObjectName("N1");
  Remover1 = Item(PopupMenu1, "Remover1", "Remover");
  Removertodos1 = Item(PopupMenu1, "Removertodos1", "Remover todos");

  PopupMenu2 = new QMenu(this);
  PopupMenu2->setObjectName("PopupMenu2");
  Progressivo1 = Check(PopupMenu2, "Progressivo1", "Progressivo", false);

  PopupMenu3 = new QMenu(this);
  PopupMenu3->setObjectName("PopupMenu3");
  QMenu* playlist1 = PopupMenu3->addMenu("Playlist");
  playlist1->setObjectName("Playlist1");
  Audio1 = Check(playlist1, "Audio1", "Audio", false);
  Video1 = Check(playlist1, "Video1", "Video", true);
  QMenu* live1 = PopupMenu3->addMenu("Live");
  live1->setObjectName("Live1");
  Audio2 = Check(live1, "Audio2", "Audio", false);
  Video2 = Check(live1, "Video2", "Video", true);
}

}  // namespace vexto

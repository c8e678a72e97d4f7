// TPlaybackRuntime: the one owner of what is on air. It holds the playlist (MediaList), the index
// of the on-air item (OnAirIndex), the playlist readers (the one on air, the standby reader that
// holds the next item ready, and the one a cue opens its file on), the playback state the frame
// pump reads (PgmState, IsPlaying, the program source) and the clock's values (ProgramTime,
// ProgramDuration). All of it is private and changes only through the operations below, named
// by what they do; the console's door (console/console.h) runs the commands of every door
// (the window's controls botPlayPGMClick, PNGButton3Click, ..., HTTP, serial, restore) onto
// them, and keeps what the runtime tells the view (IPlaybackView) for its status.
//
// The console owns one instance, built in the window's FormCreate in this order:
//   TPlaybackRuntime rt(view, logger);          // program source camera, nothing on air
//   rt.CreateEngineObjects();                   // through the engine factory
//   rt.BindMonitors(pgmWin, pvwWin, outWin);
//   rt.SetSettings(&fields);                    // before carregarVariaveis
//   carregarVariaveis(..., [&](f) { rt.ApplyStoredMonitorChoices(f); });
//   rt.LoadPlaylist([&](TMediaList& l) { keeper.Open(l, file, view); });
//   rt.StartPump();
// and the console's close calls rt.StopPump() (nothing plays any more, the pump is joined).
//
// Threads:
// - GUI thread (the application's thread, where the runtime is made and destroyed and where its
//   inbox runs the work other threads hand over): every operation unless marked otherwise. It
//   alone touches the playlist, the items and the view.
// - Frame pump (TAVThread): sees the runtime only through IPumpPort (pump_port.h), which the
//   runtime implements privately: objects fixed before it starts, atomics, and one take of
//   state_mutex_ per pass (BeginPass). At the end of a media it has the runtime decide loop /
//   pause / last item / hand-over (DecideEndOfMedia, a second take) from the snapshot of the
//   on-air item the GUI thread publishes (OnAirSnapshot); the GUI thread's share of the
//   decision waits in pump_events_ and the GUI thread is woken through the inbox. The pump never
//   waits for the GUI thread.
// - Reader workers (TReaderWorker, one per playlist reader and one for the duration probe):
//   every open, close and first pull of a file. Their results are held in results_ and the
//   GUI thread is woken through the inbox to take them; the GUI thread never opens a file nor
//   waits for a frame.
// - Remote controls (HTTP, serial): swPlaylist / swLive only.
//
// No operation waits or asks: a cue asks for its file and goes on air once the file is open (a
// held cue once it is released too). The operator's wait and question before a cue are the
// console's, which holds the cue meanwhile.
//
// Every edit keeps OnAirIndex on its item: an insert at or above it shifts it, a removal above
// it shifts it, a move carries it; removing the cued item itself, "Remover todos" and loading a
// playlist leave nothing on air (reader closed, the playlist's program output black, clock, seek
// bar and play button reset). After every edit the next item is derived again and held ready on
// the standby reader.
//
// Hand-over to the next item without a stall: while an item plays, the standby reader holds the
// next item open with its first frame already taken. At the end of the media the pump swaps the
// standby reader in at once and its next pass shows that first frame, so the program output goes
// from the last frame of one item to the first of the next with no lost and no repeated frame.
// When the next item is not ready yet (the playlist was just edited) the pump holds the last
// frame, silent, until it is, rather than show black.
// A looping item is its own next item: its file is held open at its first frame on the standby
// reader too, so a loop never waits for a seek to frame 0 to be decoded (a long GOP of a large
// file kept the pump waiting for tens of milliseconds). A loop that comes before that open is
// done seeks the on-air reader to frame 0, as does one whose file does not open again.
//
// A file that cannot be played (it does not open, has no video stream, or gives no picture
// within the reader's read budget) is an ended item, never dead air: one log line with its path
// and the reason, its row stays "Pronto". Cued by hand, nothing else changes. As the next item,
// it is found on the standby reader before the hand-over and skipped (a run of them one after
// another, each opened once), so the good item after it follows without a black frame; with no
// good item after it the run ends off air.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/settings_fields.h"
#include "engine/gui_inbox/gui_inbox.h"
#include "engine/media/core/interfaces.h"
#include "engine/state/input.h"
#include "engine/state/state.h"
#include "engine/state/timecode.h"
#include "playlist/media_list.h"
#include "playout/playback_view.h"
#include "playout/program_clock.h"
#include "playout/program_instruments.h"
#include "playout/pump_port.h"
#include "playout/reader_job.h"
#include "playout/reader_worker.h"

namespace vexto {

class TAVThread;

// Texts of this module.
inline constexpr const char* kMsgNenhumaMidia = "Nenhuma midia preparada";

using LoggerFn = std::function<void(const std::string&)>;

// The engine objects the runtime works with (CreateEngineObjects makes them through the
// factory; tests and benchmarks hand in their own). Any of them may be null.
struct PlayoutEngineObjects {
  std::shared_ptr<media::IMFReader> playlist_reader;  // on air first
  std::shared_ptr<media::IMFReader> standby_reader;   // holds the next item ready
  std::shared_ptr<media::IMFReader> cue_reader;       // a cue opens its file here
  std::shared_ptr<media::IMFReader> probe_reader;     // measures added files
  std::shared_ptr<media::IMFPreview> playlist_monitor;
  std::shared_ptr<media::IMFPreview> camera_monitor;
  std::shared_ptr<media::IMFPreview> program_monitor;
  std::shared_ptr<media::IMFLive> camera_source;
  std::shared_ptr<media::IMFWriter> stream_writer;
};

// How a cue ended, for whoever asked for it.
struct CueOutcome {
  bool cued = false;    // the item is on air now, "Preparado"
  int row = -1;         // its row (when cued)
  std::string failure;  // why not, in plain words ("" when cued or refused before opening)
};

// The monitor menus' check mark for a stored "Preview" value: true exactly when n = 1 (a
// hand-edited 2 leaves the items unmarked while the monitor is told 2).
constexpr bool IntToBoolean(int n) {
  return n == 1;
}

struct CueOptions {
  // Where the item stands once cued, seconds from its start (a restore, a remote cue); 0: its
  // first frame.
  double start_s = 0.0;
  // Play the item as soon as it is cued.
  bool play = false;
  // Held: the file is asked for at once, but the item goes on air only after ReleaseCue(ticket)
  // (and once its file is open); CancelCue(ticket) drops it with nothing changed. The console
  // holds the operator's cue while it waits and asks.
  bool hold = false;
  // Called on the GUI thread exactly once per accepted cue, when it has ended: on air
  // (cued=true), its file could not be played (failure says why), or it was dropped with nothing
  // changed (cued=false, failure ""): replaced by a newer cue, cancelled, its item removed or
  // nothing left on air. Not called for a cue refused at once, nor for one still on its way
  // when the runtime is destroyed. A cue whose reader job fails at once may end before Cue
  // returns.
  std::function<void(const CueOutcome&)> done;
};

class TPlaybackRuntime final : public ISourceSwitch, private IPumpPort {
 public:
  // view and logger must outlive the runtime. logger may be called from any thread.
  TPlaybackRuntime(IPlaybackView& view, LoggerFn logger);
  TPlaybackRuntime(const TPlaybackRuntime&) = delete;
  TPlaybackRuntime& operator=(const TPlaybackRuntime&) = delete;
  ~TPlaybackRuntime() override;  // stops the pump if it still runs

  // ---- start-up and shutdown ----
  // Makes the playlist, standby, cue and probe readers, the three monitors, the live source
  // and the stream writer through the engine factory. Raises media::EngineError
  // ("%s, ClassID: %s").
  void CreateEngineObjects();
  // Replaces every engine object before StartPump (tests, benchmarks).
  void SetEngineObjects(PlayoutEngineObjects objects);
  // BindMonitorWindow + SetMonitorAudioVideo("", 0, 1) for each monitor, in order.
  void BindMonitors(int64_t playlistWindow, int64_t cameraWindow, int64_t programWindow);
  // The settings fields (the clock's alert thresholds and colours) and, through their
  // ConfigFile, the settings file the monitor toggles write to. Must outlive the runtime.
  void SetSettings(SettingsFields* fields) { settings_ = fields; }
  // Starts the frame pump (nothing playing, remaining time shown). clock: nullptr for the
  // real-time 29.97 clock.
  void StartPump(std::unique_ptr<IProgramClock> clock = nullptr);
  // Nothing plays any more; the pump ends its pass and is joined ("AVThread Finalizado").
  // Idempotent.
  void StopPump();
  // Nothing plays any more and the pump ends after its pass, without waiting for it (the close
  // sequence, which joins it with StopPump at its end). Any thread.
  void RequestPumpStop() {
    is_playing_.store(false);
    pump_running_.store(false);
  }
  TAVThread* Pump() { return pump_.get(); }

  // ---- engine objects (set before the pump starts; then read-only). Any thread. ----
  std::shared_ptr<media::IMFReader> PlaylistReader() const;  // the reader on air now
  std::shared_ptr<media::IMFPreview> PlaylistMonitor() const { return playlist_monitor_; }
  std::shared_ptr<media::IMFPreview> CameraMonitor() const { return camera_monitor_; }
  std::shared_ptr<media::IMFPreview> ProgramMonitor() const { return program_monitor_; }
  std::shared_ptr<media::IMFWriter> StreamWriter() const { return stream_writer_; }
  // The live source; replaceable while the pump runs (the pump takes its own reference each
  // pass, so an old source lives until the end of the pass that uses it).
  std::shared_ptr<media::IMFLive> CameraSource() const;
  void ReplaceCameraSource(std::shared_ptr<media::IMFLive> source);

  // ---- what is on air (reads; any thread unless noted) ----
  bool PumpRunning() const override { return pump_running_.load(); }
  bool IsPlaying() const { return is_playing_.load(); }
  int OnAirIndex() const { return on_air_index_.load(); }
  eInput Source() const override { return entrada_.load(); }
  bool ShowElapsed() const { return show_elapsed_.load(); }
  const TState& PgmState() const { return pgm_state_; }
  media::M_TIME ProgramTime() const { return program_time_.Load(); }
  double ProgramDuration() const { return program_duration_.load(); }
  bool IsStreaming() const override { return is_streaming_.load(); }
  // The stream flag the frame pump reads; the streaming control is the one that sets it.
  std::atomic<bool>& StreamingFlag() { return is_streaming_; }
  // GUI thread: the playlist, and the status of the on-air item ("" with nothing on air).
  const TMediaList& MediaList() const { return list_; }
  std::string OnAirStatus() const;
  // GUI thread: the frame the last cue showed.
  media::IMFFramePtr CueFrame() const { return cue_frame_; }
  // GUI thread: seconds from the start of the on-air item to where it stands: the last frame
  // taken while it plays or is paused; for an item reading "Preparado" (cued, at its start or
  // at a position, restored, stopped, or sought while cued), where Play will start. nullopt
  // with nothing on air.
  std::optional<double> OnAirPosition() const;
  // GUI thread: a cue is on its way (its file is being opened, or it is held).
  bool CuePending() const { return cue_.has_value(); }
  // GUI thread: the cue with this ticket is still on its way (not replaced, ended or dropped).
  bool CueOnItsWay(uint64_t ticket) const { return cue_ && cue_->ticket == ticket; }
  // GUI thread: what the pump decided since the last operation (an item ended, the run went on)
  // is applied now. Every operation does this first; a reader of the state calls it to see the
  // state as the pump left it.
  void ApplyPumpDecisions() { SyncWithPump(); }
  // GUI thread: how near the end the big clock says the on-air item is (the colour it shows).
  eClockAlert ClockAlert() const { return clock_alert_; }
  // GUI thread: the next item is still being opened on the standby reader.
  bool NextItemOpening() const { return standby_ticket_ != 0; }

  // ---- playlist edits (GUI thread; indexes out of range raise "Argument out of range") ----
  // Inserts `item` at `index` (0..Count()). With measure_duration the file is measured on the
  // probe reader and the item's duration text set from it.
  void InsertItem(int index, std::unique_ptr<TMidia> item, bool measure_duration = false);
  // Removes the item at `index`, unless it plays or is paused ("Reproduzindo", "Pausado"):
  // false then, nothing changes. Removing the cued item leaves nothing on air.
  bool RemoveItem(int index);
  // Moves the item at `from` to `to`; the on-air index follows its item.
  void MoveItem(int from, int to);
  // Removes every item; nothing stays on air.
  void ClearItems();
  // Nothing stays on air, then `load` fills the emptied list (it may raise: what it loaded
  // before that stays, and the error goes on to the caller).
  void LoadPlaylist(const std::function<void(TMediaList&)>& load);
  void SetItemLoop(int index, bool loop);
  void SetItemPause(int index, bool pause);

  // ---- cue and transport (GUI thread) ----
  // Cues the item at `row` onto the playlist reader. Refused at once (0; nothing changes, done
  // is not called) unless the row reads "Pronto"; otherwise returns the cue's ticket (never 0).
  // Once its file is open with its first frame taken (and a held cue is released) the item
  // goes on air: the previous on-air item reads "Pronto", nothing plays, the item reads
  // "Preparado" with its frame at the cued position on the playlist monitor, and the clock
  // shows where Play will start. A newer cue replaces one still on its way.
  uint64_t Cue(int row, CueOptions options = {});
  // A held cue goes on (on air as soon as its file is open). A ticket that is not the cue on
  // its way, or one already released: nothing.
  void ReleaseCue(uint64_t ticket);
  // The cue on its way is dropped with nothing changed (its done hears cued=false, failure "").
  // A ticket that is not the cue on its way: nothing.
  void CancelCue(uint64_t ticket);
  // The play/pause button: with an item on air, plays it ("Preparado", "Pausado"), pauses it
  // ("Reproduzindo") or leaves the paused mode that follows a step. Nothing with nothing on air.
  // Play resets the seek bar to 0: an item reading "Preparado" plays from where it stands (a
  // seek made while it was cued included); a paused one whose bar was moved goes back to its
  // start.
  void TogglePlay();
  void Rewind();  // the on-air item goes back to its start (at once while it plays)
  // Back to the start, not playing, status "Preparado" (the clock shows the whole item left).
  // With nothing on air it rewinds and resets the button, then raises "Argument out of range".
  void Stop();
  void StepFrame();  // one frame forward, then the paused mode
  // The seek bar's position, as the runtime holds it (0..kSeekBarMax).
  int SeekBarPosition() const { return seek_bar_position_; }
  // Code sets the seek bar: if the value changes, show it and seek there. A seek while the item
  // reads "Preparado" shows the clock at the new position at once (whatever the program
  // source), as do Rewind and Stop.
  void SetSeekBarPosition(int position);
  // The operator moved the slider: seek there. A value equal to the held one is ignored.
  void SeekBarMoved(int position);
  static constexpr int kSeekBarMax = 100;
  // Jobs that may wait for a playlist reader's worker (a newer open replaces an older one) and
  // for the duration probe (more added files than that keep "00:00:00", logged).
  static constexpr size_t kReaderQueue = 1;
  static constexpr size_t kProbeQueue = 1024;

  // ---- program clock (GUI thread) ----
  // The clock timer's tick: while the program source is the playlist, update_UI of the last
  // frame taken, or for an item reading "Preparado" of where Play will start (OnAirPosition).
  void UpdateClock();
  // The clock for a frame starting at `time`: progress bar, small elapsed label, big clock
  // (remaining, or elapsed with "Progressivo") and its alert colours. Never a negative reading.
  void update_UI(const media::M_TIME& time);
  void ToggleElapsed();  // "Progressivo"
  // Seconds until the run of auto-advancing items ends (see run_end.h); nullopt with nothing
  // on air.
  std::optional<double> RunRemaining() const;

  // ---- program source (any thread) ----
  void swPlaylist() override { entrada_.store(eInput::ePlaylist); }
  void swLive() override { entrada_.store(eInput::eLive); }

  // ---- the monitors' audio and video (GUI thread) ----
  // Toggles one setting: both twin menu items, the monitor and the "Preview" key.
  void ToggleMonitor(eMonitorAV setting);
  bool MonitorMenuChecked(eMonitorAV s) const { return menu_checked_[static_cast<int>(s)]; }
  // At start-up (carregarVariaveis' callback): the four "Preview" fields to the menus (through
  // IntToBoolean) and, as they are, to the monitors.
  void ApplyStoredMonitorChoices(const SettingsFields& fields);

  // Levels, loudness and alarms of the program: measured by the pump, read from any thread.
  TProgramInstruments& Instruments() { return instruments_; }
  const TProgramInstruments& Instruments() const { return instruments_; }
  // Writes a line to the event log. Any thread.
  void Log(const std::string& line) const override;

 private:
  // What the pump needs to decide the end of a media on its own (published by the GUI thread
  // under state_mutex_).
  struct OnAirSnapshot {
    bool valid = false;  // false: the pump holds the last frame until it is
    uint64_t epoch = 0;  // the on-air epoch it was taken in
    bool loop = false;   // FLoop of the on-air item
    bool pause = false;  // FPause of the on-air item
    enum class Next : uint8_t { kNone, kReady, kPending } next = Next::kNone;
  };
  // The end-of-media decisions the pump took that the GUI thread has not applied yet. An ending
  // (pause, last item, hand-over) starts a new epoch in which the pump decides nothing until the
  // GUI thread has applied it and published a new snapshot, so there is at most one; loops are
  // counted. Events of an epoch the GUI thread has left since are dropped.
  struct PumpEvents {
    uint64_t epoch = 0;
    int loops = 0;
    enum class End : uint8_t { kNone, kPause, kLast, kAdvance } end = End::kNone;
    const TMidia* advanced_to = nullptr;  // kAdvance: the item the pump swapped in
    uint64_t advanced_id = 0;             // its id (the pointer may be stale by then)
    double advanced_duration_s = 0.0;     // its duration
  };
  // A cue on its way (GUI thread).
  struct PendingCue {
    uint64_t ticket = 0;
    const TMidia* item = nullptr;  // the item asked for (its row may move meanwhile)
    uint64_t item_id = 0;
    std::string path;
    CueOptions options;
    bool released = false;  // not held, or released
    std::optional<ReaderJobResult> result;
  };

  // ---- pump side (IPumpPort, pump_port.h; the pump thread, one take of state_mutex_ each) ----
  PumpFixtures Fixtures() override;
  PassTake BeginPass(uint64_t held_epoch) override;
  // Decides the end of the media reached in `epoch` and acts on the snapshot.
  std::optional<OnAirTake> DecideEndOfMedia(uint64_t epoch, bool take_first_frame) override;
  // Under state_mutex_: the on-air state for the pump, with the first frame when asked for.
  OnAirTake OnAirTakeLocked(bool take_first_frame);
  // Under state_mutex_, with the standby reader ready: it goes on air (an advance, or a loop on
  // the same file held ready) and its first frame is left for the pump.
  media::IMFFramePtr PutStandbyOnAir();

  // ---- GUI side ----
  // Applies what the pump decided since the last call. Every operation starts with it.
  void SyncWithPump();
  // The big clock's alert and the colour it shows for it.
  void SetClockAlert(eClockAlert alert);
  void LoopDoneOnGui();
  void PauseDoneOnGui();
  void LastDoneOnGui();
  void AdvanceDoneOnGui(const TMidia* item, uint64_t id, double duration_s);
  // A new on-air epoch: queued pump decisions of the older one no longer apply, and the pump
  // takes no more decisions on the old snapshot. Returns the new epoch.
  uint64_t BumpEpoch();
  // Derives the next item to hold on the standby reader and publishes the snapshot.
  void RefreshOnAir();
  // Nothing on air any more: playback stops, the reader is closed, the playlist's program
  // output goes black, clock, seek bar and play button are reset.
  void LeaveNothingOnAir();
  void CueStep(PendingCue& cue);   // goes on with a cue once it is released and its file open
  void CommitCue(PendingCue cue);  // the cued item goes on air
  void FinishCue(int row, double duration_s);  // status, grid, state, duration, clock
  // Queues `job` on the worker of reader `reader` (an index into readers_).
  void SubmitReaderJob(int reader, ReaderJob job);
  void TakeReaderResults();  // GUI thread: the results the workers left
  void OnReaderResult(ReaderJobResult result);
  void OnDurationMeasured(const ReaderJobResult& result);
  void StartWorkers();
  void StopWorkers();
  void SetPlaying(bool playing);
  void Play(const std::string& status);
  void SeekToBar();
  void ShowProgramDuration(double duration_s);
  // The bar goes back to 0 without a seek of its own.
  void ResetSeekBarWithoutSeek();
  // For an on-air item reading "Preparado": the clock at where Play will start.
  void ShowCuedPosition();
  // What the clock shows: the last frame's time, or where a "Preparado" item will start.
  media::M_TIME ClockTime() const;
  int IndexOf(const TMidia* item, uint64_t id) const;
  // An item leaves the list: no cue or hand-over may reach it any more.
  void ForgetItem(const TMidia* item);
  // The standby reader no longer counts as holding `item` (nullptr: whatever it holds).
  void RevokeStandby(const TMidia* item);
  void DropCue();  // a cue on its way is dropped (its done hears of it)
  // The event log's line for a file that cannot be played.
  void LogUnplayable(const std::string& path, const std::string& reason) const;
  // The event log's line, before it airs, for a file this console cannot decode in real time.
  void LogHeavy(const std::string& path, const std::string& warning) const;
  // The reader (an index into readers_) lets its file go, on its worker.
  void CloseReader(int reader);
  // Logs and forgets the items marked unplayable in rows [from, to) (they were skipped).
  void LogSkipped(int from, int to);
  bool MarkedUnplayable(const TMidia* item) const;
  void setPlaylistAV(int a, int v);
  void setLiveAV(int a, int v);
  void PostWake();

  IPlaybackView& view_;
  LoggerFn logger_;
  SettingsFields* settings_ = nullptr;
  int seek_bar_position_ = 0;
  eClockAlert clock_alert_ = eClockAlert::kNone;  // GUI thread
  bool menu_checked_[4] = {false, false, false, false};

  // Flags the pump reads. pump_running_, entrada_, is_streaming_, show_elapsed_: any thread
  // writes; is_playing_: the GUI thread, and the pump when an item ends.
  std::atomic<bool> pump_running_{false};
  std::atomic<bool> is_playing_{false};
  std::atomic<bool> is_streaming_{false};
  std::atomic<bool> show_elapsed_{false};
  std::atomic<eInput> entrada_{eInput::eLive};
  std::atomic<int> on_air_index_{-1};  // written by the GUI thread only
  TState pgm_state_{eST_PlayFwd, -1.0, 0.0, 1.0, "", true};
  PublishedTime program_time_;  // the pump (each playlist frame) and the GUI thread (a cue)
  ProgramDurationValue program_duration_{0.0};

  // Engine objects: set before the pump starts, read-only afterwards.
  std::shared_ptr<media::IMFPreview> playlist_monitor_;
  std::shared_ptr<media::IMFPreview> camera_monitor_;
  std::shared_ptr<media::IMFPreview> program_monitor_;
  std::shared_ptr<media::IMFWriter> stream_writer_;
  std::shared_ptr<media::IMFReader> probe_reader_;
  // The three playlist readers; which one is on air, standby or cue's changes under
  // state_mutex_ (active_, standby_, cue_slot_).
  std::shared_ptr<media::IMFReader> readers_[3];

  // GUI thread only.
  TMediaList list_;
  std::unordered_map<const TMidia*, uint64_t> item_ids_;  // every item's id while it is listed
  uint64_t next_item_id_ = 1;
  uint64_t next_ticket_ = 1;
  std::optional<PendingCue> cue_;
  media::IMFFramePtr cue_frame_;
  uint64_t standby_ticket_ = 0;  // the standby job whose result is awaited (0 none)
  // Duration probes on their way: ticket -> the item (and its id) whose duration they measure.
  std::unordered_map<uint64_t, std::pair<const TMidia*, uint64_t>> probes_;
  // Items whose file the standby reader could not play, with the reason; skipped as the next
  // item until they are logged at the hand-over past them (or leave the list).
  struct Unplayable {
    uint64_t id = 0;
    std::string path;
    std::string reason;
  };
  std::unordered_map<const TMidia*, Unplayable> unplayable_;
  // The looping item whose file did not open again on the standby reader (it then loops by a
  // seek on the on-air reader); 0 none.
  uint64_t loop_open_failed_id_ = 0;
  // The item whose file the log last warned of as the next item (said once per item there).
  uint64_t heavy_warned_id_ = 0;

  // Guarded by state_mutex_ (the GUI thread and the pump; no engine call is made under it).
  mutable std::mutex state_mutex_;
  int active_ = 0;    // the reader on air (an index into readers_)
  int standby_ = 1;   // the reader that holds the next item
  int cue_slot_ = 2;  // the reader a cue opens its file on
  std::shared_ptr<media::IMFLive> camera_source_;
  const TMidia* standby_item_ = nullptr;  // the item the standby reader holds (or opens)
  uint64_t standby_item_id_ = 0;
  std::string standby_path_;
  bool standby_ready_ = false;        // open, first frame taken
  media::IMFFramePtr standby_first_;  // that first frame
  // The standby reader may hold a file (the next item's, or the one that ended on air before
  // the last hand-over): with no next item it is closed, so that its decoder's memory goes.
  bool standby_holds_file_ = false;
  double standby_duration_s_ = 0.0;
  media::IMFFramePtr first_frame_;  // shown by the next playing pass instead of a pull
  OnAirSnapshot snapshot_;
  PumpEvents pump_events_;
  std::atomic<uint64_t> epoch_{1};  // written under state_mutex_, read anywhere

  // Results of the reader workers not yet taken by the GUI thread. Bounded by the workers'
  // queues: each runs one job at a time with at most kReaderQueue (playlist readers) or
  // kProbeQueue (probe) waiting, and gives one result per job.
  std::mutex results_mutex_;
  std::vector<ReaderJobResult> results_;

  // Declared before the workers and the pump so that they outlive them: both post into the
  // inbox, and the pump feeds the instruments until it stops.
  TProgramInstruments instruments_{[this](const std::string& line) { Log(line); }};
  GuiInbox gui_inbox_;
  std::unique_ptr<TReaderWorker> workers_[3];  // one per playlist reader
  std::unique_ptr<TReaderWorker> probe_worker_;
  std::unique_ptr<TAVThread> pump_;
};

}  // namespace vexto

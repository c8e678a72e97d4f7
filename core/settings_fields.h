// The settings fields (the main window's, as the system names them) and the settings file object
// they are read from.
//
// Owned by the console (console/console.h), which the window and the settings dialog reach them
// through. Threads: every field here is read and written on the GUI thread only
// (the settings dialog, the monitor menus, the clock timer); the frame pump never reads these
// fields. Whatever the pump needs from them is copied into atomics by the playback runtime.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "core/colour.h"
#include "core/ini_file.h"

namespace vexto {

struct SettingsFields {
  std::unique_ptr<TIniFile> ConfigFile;

  bool bl_confimar_preparar = false;
  bool bl_inserir_pausa = false;
  bool bl_salvar_playlist = false;
  bool bl_alerta = true;
  bool bl_alerta_critico = true;
  int32_t int_alerta_seg = 10;
  int32_t int_alerta_critico_seg = 5;
  TColor cl_alerta_cor = 16711680;     // FF0000: pure blue
  TColor cl_alerta_critico_cor = 255;  // 0000FF: pure red
  int32_t int_video_codec = 0;
  int32_t int_audio_codec = 0;
  std::string str_video_bitrate = "1M";
  int32_t intPreviewLiveAudio = 0;
  int32_t intPreviewLiveVideo = 0;
  int32_t intPreviewListAudio = 0;
  int32_t intPreviewListVideo = 0;
  std::string nm_url_servidor;
  std::string tipo_live = "-1";  // a whole number as text; turned into one by the settings dialog
  std::string nm_chave_streaming;
  int32_t intDisp = 0;
  int32_t intLinha = 0;
  int32_t intLinhaAudio = 0;
  int32_t intFormato = 0;
  // The program's alarms ("alarmes"): silence below a level, and black, each for longer than a
  // number of seconds.
  bool bl_alarme_silencio = true;
  int32_t int_silencio_seg = 5;
  int32_t int_silencio_db = -50;
  bool bl_alarme_preto = true;
  int32_t int_preto_seg = 3;
  // [controle_remoto] of the HTTP control, read at start-up (the server uses them when it
  // starts): the address to listen on (empty: every address), the access token of the control
  // surface (empty: none) and whether the legacy paths need it too.
  std::string nm_endereco_http;
  std::string nm_token;
  bool bl_token_legado = false;

  // Stores a new settings file object for `path` in ConfigFile. Never fails: a missing file is
  // not an error (the first write creates it).
  void CreateConfigFile(const std::filesystem::path& path);

  // Reads the settings into the fields, in this order: "playlist" flags; "cronometro" alerts,
  // thresholds and colours; "rtmp" codecs and bitrate; the four "Preview" values; then calls
  // `apply_monitor_choices` (the start-up application of the monitor audio/video choices: menu
  // check marks and the playlist and camera monitors, filled in by the playback runtime; may be
  // empty) right after the "Preview" values are loaded and before anything else is read; then the
  // four "dispositivos" positions; then "rtmp" server URL, stream key and service as text; then
  // the "alarmes" of the program; then the "controle_remoto" address, token and legacy flag.
  // An exception from `apply_monitor_choices` ends the load there. Requires ConfigFile.
  void carregarVariaveis(const std::function<void(const SettingsFields&)>& apply_monitor_choices);
};

}  // namespace vexto

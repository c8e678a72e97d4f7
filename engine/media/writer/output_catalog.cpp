/*
 * Builds, once, the list of output targets this FFmpeg build can write, with the encoders each
 * target can carry. An encoder stays in a target only when the build has it under that name, it
 * produces the right media type, and the muxer does not refuse its codec. A target stays only when
 * its muxer exists and at least one video and one audio encoder survive; network targets also need
 * their protocol. Free functions map a URL scheme to its muxer, tell a server URL from a file
 * path, and word which chosen encoders a muxer cannot carry, naming them as the catalog does.
 */
#include "engine/media/writer/output_catalog.h"

#include <cctype>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace vexto::media {
namespace {

// Live H.264: fast preset, no frame delay, a key frame every 2 s (RTMP servers keep no GOP
// cache, so a late viewer waits at most that long).
CodecChoice LiveH264() {
  // Field order is encoder, shown name, default options, live_rate_cap. This is the only choice
  // with the live cap set.
  return {"libx264",
          "H.264 (x264)",
          {{"b", "4M"}, {"preset", "superfast"}, {"tune", "zerolatency"}, {"g", "60"}},
          true};
}
// Differs from the live choice by a slower preset, no zerolatency tune and no live rate cap.
CodecChoice FileH264() {
  return {"libx264", "H.264 (x264)", {{"b", "4M"}, {"preset", "veryfast"}, {"g", "60"}}, false};
}
CodecChoice Hevc() {
  return {"libx265",
          "H.265/HEVC (x265)",
          {{"b", "3M"}, {"preset", "ultrafast"}, {"g", "60"}, {"x265-params", "log-level=error"}},
          false};
}
CodecChoice Mpeg2() {
  return {"mpeg2video", "MPEG-2", {{"b", "8M"}, {"g", "15"}}, false};
}
CodecChoice Vp9() {
  return {"libvpx-vp9",
          "VP9 (libvpx)",
          {{"b", "3M"}, {"deadline", "realtime"}, {"cpu-used", "8"}, {"g", "60"}},
          false};
}
CodecChoice Aac() {
  return {"aac", "AAC", {{"b", "128k"}}, false};
}
CodecChoice Mp2() {
  return {"mp2", "MPEG Layer 2", {{"b", "192k"}}, false};
}
CodecChoice Mp3() {
  return {"libmp3lame", "MP3 (LAME)", {{"b", "192k"}}, false};
}
CodecChoice Ac3() {
  return {"ac3", "AC-3", {{"b", "192k"}}, false};
}
CodecChoice Opus() {
  return {"libopus", "Opus", {{"b", "128k"}}, false};
}
CodecChoice Flac() {
  return {"flac", "FLAC", {}, false};
}

bool Usable(const AVOutputFormat* muxer, const CodecChoice& c, AVMediaType type) {
  const AVCodec* codec = avcodec_find_encoder_by_name(c.encoder.c_str());
  // avformat_query_codec returns 1 for yes, 0 for no and a negative value when it does not know;
  // only a definite 0 removes the encoder.
  return codec != nullptr && codec->type == type &&
         avformat_query_codec(muxer, codec->id, FF_COMPLIANCE_NORMAL) !=
             0;  // < 0: muxer cannot say
}

void AddIfUsable(std::vector<OutputChoice>& out, OutputChoice choice) {
  // Looked up by short name; a muxer missing from the build leaves the whole target out.
  const AVOutputFormat* muxer = av_guess_format(choice.format.c_str(), nullptr, nullptr);
  if (muxer == nullptr) return;
  std::erase_if(choice.video,
                [&](const CodecChoice& c) { return !Usable(muxer, c, AVMEDIA_TYPE_VIDEO); });
  std::erase_if(choice.audio,
                [&](const CodecChoice& c) { return !Usable(muxer, c, AVMEDIA_TYPE_AUDIO); });
  // Dropping a target with an empty list is what keeps OutputChoice's video and audio lists
  // non-empty.
  if (choice.video.empty() || choice.audio.empty()) return;
  out.push_back(std::move(choice));
}

std::vector<OutputChoice> BuildCatalog() {
  // Targets are added in this order, so RTMP comes first whenever the build has the rtmp protocol.
  std::vector<OutputChoice> out;
  if (HasOutputProtocol("rtmp")) {
    AddIfUsable(out, {"flv", "RTMP Streaming", true, {LiveH264()}, {Aac()}});
  }
  if (HasOutputProtocol("srt")) {
    AddIfUsable(out,
                {"mpegts", "SRT Streaming (MPEG-TS)", true, {LiveH264(), Mpeg2()}, {Aac(), Mp2()}});
  }
  if (HasOutputProtocol("udp")) {
    AddIfUsable(out, {"mpegts", "UDP MPEG-TS", true, {LiveH264(), Mpeg2()}, {Aac(), Mp2()}});
  }
  // File targets need no protocol check; only the muxer and encoders decide.
  AddIfUsable(out, {"mp4", "Arquivo MP4", false, {FileH264(), Hevc()}, {Aac(), Mp3()}});
  AddIfUsable(
      out,
      {"matroska", "Arquivo MKV", false, {FileH264(), Hevc(), Vp9()}, {Aac(), Opus(), Flac()}});
  AddIfUsable(
      out,
      {"mpegts", "Arquivo MPEG-TS", false, {FileH264(), Hevc(), Mpeg2()}, {Aac(), Mp2(), Ac3()}});
  return out;
}

}  // namespace

bool HasOutputProtocol(const std::string& protocol) {
  void* opaque = nullptr;
  // Passing 1 enumerates output protocols; `opaque` carries the iteration state and must start at
  // nullptr.
  while (const char* name = avio_enum_protocols(&opaque, 1)) {
    if (protocol == name) return true;
  }
  return false;
}

bool IsNetworkUrl(const std::string& url) {
  return url.find("://") != std::string::npos && !url.starts_with("file:");
}

std::string FormatForUrl(const std::string& url) {
  const size_t colon = url.find("://");
  if (colon == std::string::npos) return {};
  std::string scheme = url.substr(0, colon);
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (scheme == "rtmp" || scheme == "rtmps") return "flv";
  if (scheme == "srt" || scheme == "udp") return "mpegts";
  return {};
}

namespace {

// The name the settings page shows for an encoder ("MPEG-2"), else FFmpeg's.
std::string EncoderShownName(const std::string& encoder) {
  // Calling OutputCatalog builds the catalog on first use. The first target listing the encoder
  // supplies its name, and an encoder in no target is shown under its own name.
  for (const OutputChoice& choice : OutputCatalog()) {
    for (const auto* list : {&choice.video, &choice.audio}) {
      for (const CodecChoice& c : *list) {
        if (c.encoder == encoder) return c.name;
      }
    }
  }
  return encoder;
}

// False only when FFmpeg says the muxer cannot carry the encoder's codec.
bool Carries(const AVOutputFormat* muxer, const std::string& encoder) {
  const AVCodec* codec = avcodec_find_encoder_by_name(encoder.c_str());
  // An encoder unknown to the build counts as carried, like a muxer that cannot say.
  return codec == nullptr || avformat_query_codec(muxer, codec->id, FF_COMPLIANCE_NORMAL) != 0;
}

}  // namespace

std::string CodecsTheFormatCannotCarry(const std::string& format, const std::string& video_encoder,
                                       const std::string& audio_encoder) {
  const AVOutputFormat* muxer = av_guess_format(format.c_str(), nullptr, nullptr);
  // An unknown format gives empty, just as when nothing is refused.
  if (muxer == nullptr) return {};
  const bool video = !Carries(muxer, video_encoder);
  const bool audio = !Carries(muxer, audio_encoder);
  if (!video && !audio) return {};
  // "flv" is worded as RTMP and "mpegts" as MPEG-TS; any other muxer keeps its own name, e.g.
  // "mp4".
  const std::string kind = format == "flv" ? "RTMP" : format == "mpegts" ? "MPEG-TS" : format;
  std::string text = "o " + kind + " não leva o ";
  if (video) text += "vídeo " + EncoderShownName(video_encoder);
  if (video && audio) text += " nem o ";
  if (audio) text += "áudio " + EncoderShownName(audio_encoder);
  // For "flv" with neither encoder carried, the text reads "o RTMP não leva o vídeo ... nem o
  // áudio ... escolhidos"; with one refused it ends in the singular.
  return text + (video && audio ? " escolhidos" : " escolhido");
}

const std::vector<OutputChoice>& OutputCatalog() {
  // A function-local static is built once under the language's thread-safe initialization; later
  // calls return the same vector.
  static const std::vector<OutputChoice> catalog = BuildCatalog();
  return catalog;
}

}  // namespace vexto::media

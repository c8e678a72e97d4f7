/*
 * Maps a service position to its default ingest URL; any position other than 0 to 2, including
 * Outros, gets an empty view.
 */
#include "streaming/service_presets.h"

namespace vexto {

std::string_view DefaultServiceUrl(int position) {
  switch (position) {
    case 0:
      return "rtmps://live-api-s.facebook.com:443/rtmp";
    case 1:
      return "rtmp://a.rtmp.youtube.com/live2";
    case 2:
      return "rtmp://live.twitch.tv/app";
    default:
      return "";
  }
}

}  // namespace vexto

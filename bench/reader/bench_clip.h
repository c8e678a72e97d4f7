// The benchmark clip: 60 s of 1080p at 29.97 in H.264 with AAC sound, made with the ffmpeg tool
// when missing (about a minute on two cores) and kept for later runs.
#pragma once

#include <string>

namespace vexto::bench {

// The clip's path: argv[1] when given, else /tmp/vexto-bench-1080p2997.mp4 (made if missing).
// Empty when it cannot be made.
std::string BenchClip(int argc, char** argv);

// The clips of the full-load benchmark, 60 s at 8 Mb/s with a 1 kHz tone, made with the ffmpeg
// tool when missing (a few minutes on two cores) and kept in /tmp for later runs:
//   kClean       1080p29.97 H.264, testsrc2;
//   kGrainy      the same with strong moving grain (film-like noise, costly to decode);
//   kInterlaced  1080i29.97 MPEG-2, top field first, each field from its own moment of a
//                59.94 fps testsrc2 (moving parts comb when the fields are woven);
//   kInterlacedH264  the same in H.264 (interlaced coding).
enum class ClipKind { kClean, kGrainy, kInterlaced, kInterlacedH264 };
std::string LoadClip(ClipKind kind);

// Runs a shell command line; returns its exit status and puts its output in out.
int RunShell(const std::string& command, std::string& out);

}  // namespace vexto::bench

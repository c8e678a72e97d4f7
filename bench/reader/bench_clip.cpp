/*
 * Produces the clips the benchmarks open by running the ffmpeg tool through RunShell, which
 * captures a command's combined output and exit status. BenchClip and the per-kind LoadClip both
 * reuse a file already at its fixed /tmp path. Otherwise they write to a side name and rename it
 * only on success, so a failed or interrupted run never leaves a half-written file that a later
 * existence check would accept.
 */
#include "bench/reader/bench_clip.h"

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>

#include <sys/wait.h>

namespace vexto::bench {

int RunShell(const std::string& command, std::string& out) {
  out.clear();
  struct PipeCloser {
    void operator()(FILE* f) const {
      if (f != nullptr) pclose(f);
    }
  };
  // Appending 2>&1 folds the command's stderr into the captured output, which is where ffmpeg's
  // errors go at -loglevel error.
  FILE* raw = popen((command + " 2>&1").c_str(), "r");
  if (raw == nullptr) return -1;
  char buf[4096];
  size_t n = 0;
  while ((n = fread(buf, 1, sizeof buf, raw)) > 0) out.append(buf, n);
  const int status = pclose(raw);
  // A command ended by a signal yields -1, like a failed popen; otherwise the command's own exit
  // code is returned.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

namespace {

// Makes `path` with the ffmpeg tool from `args` (inputs, filters, codec) when it is missing.
std::string MakeClip(const std::string& path, const std::string& args) {
  // Any existing file is taken as done, without checking its contents.
  if (std::filesystem::exists(path)) return path;
  std::cout << "making " << path << " with the ffmpeg tool..." << std::endl;
  // The side name keeps the extension last, e.g. /tmp/a.mpg becomes /tmp/a.mpg.partial.mpg, so
  // ffmpeg still picks the container from it.
  const std::string partial = path + ".partial" + std::filesystem::path(path).extension().string();
  std::string out;
  const int rc =
      RunShell("ffmpeg -nostdin -hide_banner -loglevel error -y " + args + " " + partial, out);
  if (rc != 0) {
    std::cerr << out;
    return {};
  }
  std::filesystem::rename(partial, path);
  return path;
}

}  // namespace

std::string LoadClip(ClipKind kind) {
  // tone and rate8m end with a space so they concatenate straight into the argument string.
  const std::string tone = "-f lavfi -i sine=frequency=1000:sample_rate=48000:duration=60 ";
  const std::string rate8m = "-b:v 8M -maxrate 8M -bufsize 16M ";
  switch (kind) {
    case ClipKind::kClean:
      return MakeClip("/tmp/vexto-bench-1080p2997-8M-clean.mp4",
                      "-f lavfi -i testsrc2=s=1920x1080:r=30000/1001:d=60 " + tone +
                          "-c:v libx264 -preset veryfast -g 60 -pix_fmt yuv420p " + rate8m +
                          "-c:a aac -b:a 128k");
    case ClipKind::kGrainy:
      return MakeClip("/tmp/vexto-bench-1080p2997-8M-grainy.mp4",
                      "-f lavfi -i testsrc2=s=1920x1080:r=30000/1001:d=60 " + tone +
                          "-vf noise=c0s=24:c0f=t+u:c1s=8:c1f=t+u:c2s=8:c2f=t+u "
                          "-c:v libx264 -preset veryfast -g 60 -pix_fmt yuv420p " +
                          rate8m + "-c:a aac -b:a 128k");
    case ClipKind::kInterlaced:
      return MakeClip("/tmp/vexto-bench-1080i2997-8M.mpg",
                      "-f lavfi -i testsrc2=s=1920x1080:r=60000/1001:d=60 " + tone +
                          "-vf interlace=scan=tff:lowpass=off -c:v mpeg2video -flags +ilme+ildct "
                          "-top 1 -g 15 -b:v 8M -maxrate 8M -bufsize 1835k -c:a mp2 -b:a 192k");
    case ClipKind::kInterlacedH264:
      return MakeClip("/tmp/vexto-bench-1080i2997-8M-h264.mp4",
                      "-f lavfi -i testsrc2=s=1920x1080:r=60000/1001:d=60 " + tone +
                          "-vf interlace=scan=tff:lowpass=off -c:v libx264 -preset veryfast "
                          "-flags +ilme+ildct -x264-params tff=1 -g 60 -pix_fmt yuv420p " +
                          rate8m + "-c:a aac -b:a 128k");
  }
  // Only reached for a value outside the four enumerators; the empty path means no clip, as on
  // failure.
  return {};
}

std::string BenchClip(int argc, char** argv) {
  // A path from the command line is returned as given, without checking that it exists.
  if (argc > 1) return argv[1];
  const std::string path = "/tmp/vexto-bench-1080p2997.mp4";
  if (std::filesystem::exists(path)) return path;
  std::cout << "making " << path << " with the ffmpeg tool..." << std::endl;
  const std::string partial = path + ".partial.mp4";
  std::string out;
  const int rc = RunShell(
      "ffmpeg -nostdin -hide_banner -loglevel error -y "
      "-f lavfi -i testsrc2=s=1920x1080:r=30000/1001:d=60 "
      "-f lavfi -i sine=frequency=1000:sample_rate=48000:duration=60 "
      "-c:v libx264 -preset veryfast -g 60 -pix_fmt yuv420p -c:a aac -b:a 128k " +
          partial,
      out);
  if (rc != 0) {
    std::cerr << out;
    return {};
  }
  std::filesystem::rename(partial, path);
  return path;
}

}  // namespace vexto::bench

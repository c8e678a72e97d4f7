// The real console driven from outside, as an operator's machine runs it: a private Xvfb display,
// the executable copied into a temporary folder (its vexto.ini, vexto.vxt and Log/ live there),
// keys and clicks through xdotool, pictures of its windows through ImageMagick's import.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/child_process.h"

namespace vexto::test {

// An Xvfb server on a free display number, stopped with the object.
class XDisplay {
 public:
  XDisplay();
  ~XDisplay();
  bool ok() const { return !name_.empty(); }
  const std::string& name() const { return name_; }  // ":123"

 private:
  std::string name_;
  std::unique_ptr<ChildProcess> server_;
};

// An RGB picture read from a PPM file.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> rgb;
  // Fraction of the pixels in the rectangle whose brightest channel exceeds `level`.
  double LitFraction(int x, int y, int w, int h, int level = 40) const;
  // Mean colour of the rectangle.
  void Mean(int x, int y, int w, int h, double& r, double& g, double& b) const;
};

class Console {
 public:
  struct Options {
    std::string display;       // empty: the offscreen platform
    std::optional<uid_t> uid;  // run as this user (a root test reaching a read-only folder)
    std::vector<std::string> env = {};  // NAME=value, replacing the test's own NAME
  };
  Console(const std::filesystem::path& folder, Options options);
  ~Console();
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  bool Running();
  // Sends sig; the exit code, or -1 when it did not end within `limit`. `took` gets the time.
  int Signal(int sig, std::chrono::milliseconds limit, std::chrono::milliseconds* took = nullptr);

  // A visible top-level window whose title is exactly `title`, waited for up to `limit`.
  std::string WaitForWindow(const std::string& title,
                            std::chrono::milliseconds limit = std::chrono::seconds(20));
  bool WindowShown(const std::string& title);
  // The main window, once shown (and its client area's offset below the menu bar).
  std::string MainWindow();
  int ClientTop();
  // Keys (xdotool names, "Return", "space") sent to the window with the focus given to it.
  void Keys(const std::string& window, const std::vector<std::string>& keys);
  // A left click at a point of the main window's client area, or of any window's area.
  void ClickClient(int x, int y);
  void Click(const std::string& window, int x, int y);
  // A picture of the window (empty on failure).
  Picture Grab(const std::string& window);
  void SavePicture(const std::string& window, const std::filesystem::path& png);

  const std::filesystem::path& folder() const { return folder_; }

 private:
  std::vector<std::string> X(std::vector<std::string> argv);
  std::filesystem::path folder_;
  Options options_;
  pid_t pid_ = -1;
  std::filesystem::path grab_file_;  // outside the console's folder, which may be read-only
};

// Copies the executable into `folder`.
void InstallConsole(const std::filesystem::path& folder);

}  // namespace vexto::test

// The whole console as the benchmarks build it: settings streaming to a local nginx-rtmp with
// the monitors' video on, a one-item playlist, the main window made and shown on the current
// QApplication (offscreen unless QT_QPA_PLATFORM says otherwise). GUI thread only.
#pragma once

#include <memory>
#include <string>

#include "app/form_main.h"
#include "tests/support/nginx_rtmp.h"
#include "tests/support/test_support.h"

namespace vexto::bench {

// Runs the event loop for ms milliseconds.
void PumpEvents(int ms);

// Writes vexto.ini (the [rtmp] server of nginx, key "bench", 4M, monitor video on, then
// extra_ini as it is) and vexto.vxt (clip with "#<pause>#<loop>" flags) into dir, makes the
// window, runs FormCreate, shows it and lets it settle for a second. Messages the console would
// show in a box are printed and answered No.
std::unique_ptr<Tform_main> OpenBenchConsole(const test::TempDir& dir, const test::NginxRtmp& nginx,
                                             const std::string& clip, const std::string& flags,
                                             const std::string& extra_ini, bool remote_control);

// As the operator: Enter on the first row (cue), Space (play), "Playlist" on the program,
// "Habilitar". Waits up to 10 s for the stream to go live; false (and a line) when it did not.
bool PlayOnProgramAndStream(Tform_main& form);

// "Desabilitar", close, and the window gone.
void CloseBenchConsole(std::unique_ptr<Tform_main>& form);

}  // namespace vexto::bench

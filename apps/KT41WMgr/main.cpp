// KT41WMgr: entry point.
#include "mainwindow/main_window_profile.h"
#include "mainwindow/ui/program_windows.h"

int main(int argc, char** argv) {
    // The one constant picks both the window title and the window set the callback creates, so
    // they always match.
    constexpr Deliverable program = Deliverable::KT41WMgr;
    return runProgram(argc, argv,
                      {program, mainWindowProfile(program).appTitle,
                       [](WindowSet& windows) { createProgramWindows(windows, program); }});
}

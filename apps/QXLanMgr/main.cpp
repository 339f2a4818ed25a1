// QXLanMgr: entry point.
#include "mainwindow/main_window_profile.h"
#include "mainwindow/ui/program_windows.h"

int main(int argc, char** argv) {
    constexpr Deliverable program = Deliverable::QXLanMgr;
    return runProgram(argc, argv,
                      {program, mainWindowProfile(program).appTitle,
                       [](WindowSet& windows) { createProgramWindows(windows, program); }});
}

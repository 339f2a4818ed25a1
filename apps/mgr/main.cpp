// mgr: entry point.
#include "mainwindow/main_window_profile.h"
#include "mainwindow/ui/program_windows.h"
#include "shell/launcher.h"

int main(int argc, char** argv) {
    SpawnProcessStarter starter;
    return runProgram(argc, argv,
                      {Deliverable::mgr, mainWindowProfile(Deliverable::mgr).appTitle,
                       [&starter](WindowSet& windows) { createMgrWindows(windows, starter); }});
}

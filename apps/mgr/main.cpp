// mgr: entry point.
#include "launcher/launcher.h"
#include "mainwindow/ui/program_windows.h"

int main(int argc, char** argv) {
    // The starter is a local that outlives the runMgrProgram call it is handed to.
    SpawnProcessStarter starter;
    return runMgrProgram(argc, argv, starter);
}

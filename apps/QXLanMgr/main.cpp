// QXLanMgr: entry point.
#include "mainwindow/ui/program_windows.h"

int main(int argc, char** argv) {
    // All start-up for this manager goes through runManagerProgram with its deliverable.
    return runManagerProgram(argc, argv, Deliverable::QXLanMgr);
}

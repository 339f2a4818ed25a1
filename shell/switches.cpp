/*
 * Turns the joined command line into Switches: each dash followed by a switch letter sets its
 * field wherever it stands, and joinArguments() rebuilds that line from argv.
 */
#include "shell/switches.h"

Switches scanSwitches(std::string_view commandLine, Deliverable who) {
    Switches s;
    // Stopping one short of the end ignores a trailing dash; a repeated switch just sets the same
    // value again.
    for (std::size_t i = 0; i + 1 < commandLine.size(); ++i) {
        if (commandLine[i] != '-') continue;
        switch (commandLine[i + 1]) {
            case 'd':
                s.debugFlag = 1;
                break;
            case 'o':
                s.laEnabled = 0;
                break;
            case 'p':
                s.ipConfigEnabled = 1;
                break;
            case 'u':
                if (who != Deliverable::QXLanMgr) s.usbMode = 1;
                break;
            default:
                break;
        }
    }
    return s;
}

std::string joinArguments(int argc, const char* const* argv) {
    std::string line;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) line += ' ';
        line += argv[i];
    }
    return line;
}

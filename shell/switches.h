#pragma once
// The process switches. The programs receive the text that follows their name
// on the command line (the arguments joined with blanks) and look for a dash
// followed by one of the switch letters anywhere in it: inside a word, without
// separators, and followed by anything.

#include <string>
#include <string_view>

#include "shell/deliverable.h"

struct Switches {
    int debugFlag = 0;        // -d
    int laEnabled = 1;        // -o turns the LA item off
    int ipConfigEnabled = 0;  // -p
    int usbMode = 0;          // -u (not a switch of QXLanMgr)
};

Switches scanSwitches(std::string_view commandLine, Deliverable who);

// argv[1..] joined with single blanks, as the programs see their command line.
std::string joinArguments(int argc, const char* const* argv);

#pragma once
// mgrctl fw upgrade: a LAN module's firmware sent through its serial loader,
// with the upgrade dialog's checks first and the upgrade worker after them.

#include <string>

struct FwOptions {
    std::string ip;
    std::string mac;
    std::string port;                  // the serial port wired to the module
    std::string file;                  // the firmware image (.aff)
    std::string profile = "QXLanMgr";  // whose dialog checks, line speed and login to follow
    std::string loginKey;              // 32 hex digits; empty: the configured key
    bool passwordStdin = false;
    double timeScale = 1.0;  // stretches every wait (tests run the protocol faster)
};

// Exit code 0 upgraded, 1 failed, 2 refused before anything was sent, 130
// cancelled by Ctrl-C; every failure's message is on stderr.
int runFwUpgrade(const FwOptions& o);

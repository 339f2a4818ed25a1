#pragma once
// mgrctl's commands. Each returns the process exit code: 0 on success,
// otherwise the program's message has been printed on stderr.

#include <string>

struct HostipOptions {
    bool json = false;
};
int runHostip(const HostipOptions& o);

struct DiscoverOptions {
    std::string profile = "mgr";
    std::string ip;  // search by IP when ipGiven, else broadcast
    bool ipGiven = false;
    bool json = false;
    double timeScale = 1.0;  // stretches every wait (tests run the protocol faster)
};
int runDiscover(const DiscoverOptions& o);

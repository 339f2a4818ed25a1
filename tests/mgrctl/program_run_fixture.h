#pragma once
// Runs a program of ours (mgrctl, devsim) as a child process in the calling
// thread's network namespace and collects what it printed.

#include <filesystem>
#include <string>
#include <vector>

struct ProgramRun {
    int status = -1;  // exit status; -1 when it did not exit by itself
    std::string out;
    std::string err;
};

struct ProgramLaunch {
    std::vector<std::string> argv;  // argv[0] is the program's path
    std::vector<std::string> env;   // the whole environment
    std::string input;              // its standard input
    std::filesystem::path workDir;  // empty: ours
    bool unprivileged = false;      // as user nobody
};

ProgramRun runProgram(const ProgramLaunch& launch);

// The environment of a run on a simulated device tree under `root`: its sysfs,
// /dev and settings directory, and a plain PATH.
std::vector<std::string> deviceTreeEnvironment(const std::filesystem::path& root);

#pragma once
// The optional trace log of QXLanMgr. It is opened only when one of the
// candidate files already exists (the program never creates it), emptied, and
// written one whole line per call from any thread until the message loop ends.

#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

class TraceLog {
  public:
    // "/mgr.log", "mgr.log" (current directory), "/tmp/mgr.log".
    static std::vector<std::string> defaultCandidates();

    TraceLog() = default;
    ~TraceLog();
    TraceLog(const TraceLog&) = delete;
    TraceLog& operator=(const TraceLog&) = delete;

    // Opens the first candidate that exists, empties it and writes the header.
    // Returns whether the log is open. Failure is silent.
    bool open(const std::vector<std::string>& candidates = defaultCandidates());
    void close();
    bool isOpen() const;
    std::string path() const;

    // printf-style; does nothing when the log is closed.
    void trace(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // One finished line.
    void write(std::string_view line);
    // write() as a callable, for code that traces without knowing the log.
    std::function<void(const std::string&)> sink();

  private:
    mutable std::mutex mutex_;
    std::FILE* file_ = nullptr;
    std::string path_;
};

// The process's trace log (closed unless a program opened it). Only the
// start-up code and mgrctl reach it here; everything else is handed the log.
TraceLog& traceLog();

// Debug output of mgr: passes the text to the system log at debug priority when
// the flag is set. Never fails.
void debugTrace(const std::string& text, bool flag);

// Whether "debugmode.dat" exists in the current directory.
bool debugModeFileExists();

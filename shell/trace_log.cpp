#include "shell/trace_log.h"

#include <syslog.h>

#include <cstdarg>
#include <ctime>

std::vector<std::string> TraceLog::defaultCandidates() {
    // The drive root and \tmp of the original places map to / and /tmp.
    return {"/mgr.log", "mgr.log", "/tmp/mgr.log"};
}

TraceLog::~TraceLog() { close(); }

bool TraceLog::open(const std::vector<std::string>& candidates) {
    std::lock_guard lock(mutex_);
    if (file_) return true;
    for (const auto& name : candidates) {
        // Only an existing file turns tracing on; "r" first so that nothing is
        // ever created.
        std::FILE* probe = std::fopen(name.c_str(), "r");
        if (!probe) continue;
        std::fclose(probe);
        file_ = std::fopen(name.c_str(), "w");
        if (!file_) return false;
        path_ = name;
        const std::time_t now = std::time(nullptr);
        char when[64] = "";
        std::tm local{};
        if (localtime_r(&now, &local)) std::strftime(when, sizeof when, "%a %b %e %H:%M:%S %Y\n", &local);
        timespec mono{};
        clock_gettime(CLOCK_MONOTONIC, &mono);
        const unsigned long tick =
            static_cast<unsigned long>(mono.tv_sec) * 1000UL + static_cast<unsigned long>(mono.tv_nsec / 1000000);
        std::fprintf(file_, " ---------------------- \n");
        std::fprintf(file_, " %s tm=%ld, tc=%lu \n", when, static_cast<long>(now), tick);
        std::fflush(file_);
        return true;
    }
    return false;
}

void TraceLog::close() {
    std::lock_guard lock(mutex_);
    if (file_) std::fclose(file_);
    file_ = nullptr;
    path_.clear();
}

bool TraceLog::isOpen() const {
    std::lock_guard lock(mutex_);
    return file_ != nullptr;
}

std::string TraceLog::path() const {
    std::lock_guard lock(mutex_);
    return path_;
}

void TraceLog::trace(const char* format, ...) {
    std::lock_guard lock(mutex_);
    if (!file_) return;
    std::va_list args;
    va_start(args, format);
    std::vfprintf(file_, format, args);
    va_end(args);
    std::fflush(file_);
}

TraceLog& traceLog() {
    static TraceLog log;
    return log;
}

void debugTrace(const std::string& text, bool flag) {
    if (!flag) return;
    syslog(LOG_DEBUG, "%s", text.c_str());
}

bool debugModeFileExists() {
    std::FILE* f = std::fopen("debugmode.dat", "r");
    if (!f) return false;
    std::fclose(f);
    return true;
}

/*
 * Keeps one optional trace file behind a mutex: open() picks the first existing candidate, empties
 * it and stamps a header, trace() and write() append and flush under the same lock, and close(),
 * also run by the destructor, ends it. traceLog() holds the process's single instance, and sink()
 * wraps write() for callers that only take a callback.
 */
#include "shell/trace_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <ctime>

#include "net/clock.h"
#include "net/unique_fd.h"

std::vector<std::string> TraceLog::defaultCandidates() {
    // The root, the working directory and /tmp, in that order.
    return {"/mgr.log", "mgr.log", "/tmp/mgr.log"};
}

TraceLog::~TraceLog() {
    close();
}

bool TraceLog::open(const std::vector<std::string>& candidates) {
    std::lock_guard lock(mutex_);
    if (file_) return true;
    for (const auto& name : candidates) {
        // Only an existing file turns tracing on: no O_CREAT. The log may sit
        // in /tmp and the programs may carry CAP_NET_ADMIN, so a link planted
        // there is never followed.
        UniqueFd fd(::open(name.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY));
        if (!fd) {
            // A missing file means trying the next name; any other failure, such as a symbolic
            // link refused by O_NOFOLLOW, ends the search without trying later names.
            if (errno == ENOENT) continue;
            return false;
        }
        struct stat st {};
        // Only a regular file is accepted, and it is emptied so each run starts a fresh log.
        if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || ::ftruncate(fd.get(), 0) != 0)
            return false;
        file_ = ::fdopen(fd.get(), "w");
        if (!file_) return false;
        // The FILE now owns the descriptor, so UniqueFd lets go of it only after fdopen succeeded.
        fd.release();
        path_ = name;
        const std::time_t now = std::time(nullptr);
        char when[64] = "";
        std::tm local{};
        if (localtime_r(&now, &local))
            std::strftime(when, sizeof when, "%a %b %e %H:%M:%S %Y\n", &local);
        std::fprintf(file_, " ---------------------- \n");
        std::fprintf(file_, " %s tm=%ld, tc=%lu \n", when, static_cast<long>(now),
                     static_cast<unsigned long>(monotonicMilliseconds()));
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

void TraceLog::write(std::string_view line) {
    std::lock_guard lock(mutex_);
    if (!file_) return;
    std::fwrite(line.data(), 1, line.size(), file_);
    std::fflush(file_);
}

std::function<void(const std::string&)> TraceLog::sink() {
    return [this](const std::string& line) { write(line); };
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

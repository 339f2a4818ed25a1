/*
 * Implements the recording dialog service and the process-wide lookup. choose logs the request
 * before it answers, and answers come from the queue first in, first out. An empty queue gives
 * nullopt, which counts as a cancel. fileDialogs returns the installed object, or a static
 * recorder while none is installed.
 */
#include "shell/file_dialogs.h"

#include <atomic>

std::optional<std::string> RecordingFileDialogs::choose(const FileDialogRequest& request) {
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
    // A queued nullopt is also answered as a cancel.
    if (answers_.empty()) return std::nullopt;
    std::optional<std::string> a = std::move(answers_.front());
    answers_.pop_front();
    return a;
}

void RecordingFileDialogs::queueAnswer(std::optional<std::string> path) {
    std::lock_guard lock(mutex_);
    answers_.push_back(std::move(path));
}

std::vector<FileDialogRequest> RecordingFileDialogs::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

void RecordingFileDialogs::clear() {
    std::lock_guard lock(mutex_);
    requests_.clear();
    // Pending answers are dropped along with the log.
    answers_.clear();
}

namespace {
RecordingFileDialogs& fallbackDialogs() {
    static RecordingFileDialogs dialogs;
    return dialogs;
}
std::atomic<FileDialogs*> installed{nullptr};
}  // namespace

FileDialogs& fileDialogs() {
    FileDialogs* d = installed.load();
    return d ? *d : fallbackDialogs();
}

void installFileDialogs(FileDialogs* dialogs) {
    installed.store(dialogs);
}

/*
 * Implements the recording message-box service and the process-wide lookup. show logs each box
 * before it picks an answer. Queued answers are used first in, first out, and an empty queue falls
 * back to a default chosen by the buttons. messageBoxes returns the installed object, or a static
 * recorder while none is installed; installing nullptr returns to that recorder. The pointer is
 * atomic, so install and lookup may run on different threads.
 */
#include "shell/message_boxes.h"

#include <atomic>

BoxAnswer RecordingMessageBoxes::show(std::string_view caption, std::string_view text, BoxIcon icon,
                                      BoxButtons buttons) {
    std::lock_guard lock(mutex_);
    boxes_.push_back({std::string(caption), std::string(text), icon, buttons});
    // A queued answer is returned even when it does not match the buttons, for example No for an
    // OK box.
    if (!answers_.empty()) {
        BoxAnswer a = answers_.front();
        answers_.pop_front();
        return a;
    }
    // YesNo defaults to Yes, so confirm() proceeds when nothing is queued.
    switch (buttons) {
        case BoxButtons::YesNo:
            return BoxAnswer::Yes;
        case BoxButtons::Ok:
        case BoxButtons::OkCancel:
            return BoxAnswer::Ok;
    }
    return BoxAnswer::Ok;
}

void RecordingMessageBoxes::queueAnswer(BoxAnswer a) {
    std::lock_guard lock(mutex_);
    answers_.push_back(a);
}

std::vector<RecordingMessageBoxes::Box> RecordingMessageBoxes::boxes() const {
    std::lock_guard lock(mutex_);
    return boxes_;
}

std::vector<std::string> RecordingMessageBoxes::texts() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& b : boxes_) out.push_back(b.text);
    return out;
}

void RecordingMessageBoxes::clear() {
    std::lock_guard lock(mutex_);
    boxes_.clear();
    answers_.clear();
}

namespace {
RecordingMessageBoxes& fallbackBoxes() {
    // A function-local static, built on first use.
    static RecordingMessageBoxes boxes;
    return boxes;
}
std::atomic<MessageBoxes*> installed{nullptr};
}  // namespace

MessageBoxes& messageBoxes() {
    MessageBoxes* b = installed.load();
    return b ? *b : fallbackBoxes();
}

void installMessageBoxes(MessageBoxes* boxes) {
    installed.store(boxes);
}

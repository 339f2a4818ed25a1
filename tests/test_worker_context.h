#pragma once
// What a worker gets in the Qt-free tests: GUI calls run inline, boxes are
// recorded, message-list lines and beeps counted, progress texts kept.

#include <mutex>
#include <string>
#include <vector>

#include "shell/message_boxes.h"
#include "shell/worker_context.h"

class RecordingProgress : public ProgressSink {
  public:
    void message(const std::string& text) override {
        std::lock_guard lock(mutex_);
        messages_.push_back(text);
    }
    void step() override {}
    void stepBy(int) override {}
    void position(int) override {}
    void close() override {}
    std::vector<std::string> messages() const {
        std::lock_guard lock(mutex_);
        return messages_;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> messages_;
};

struct TestWorkerContext {
    std::stop_source stop;
    RecordingProgress progress;
    RecordingMessageBoxes boxes;
    std::vector<std::string> memo;
    int beeps = 0;
    WorkerContext ctx{stop.get_token(),
                      progress,
                      [this](const std::string& l) { memo.push_back(l); },
                      boxes,
                      [](const std::function<void()>& fn) { fn(); },
                      [this] { ++beeps; }};
};

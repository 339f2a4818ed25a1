#pragma once
// The sinks mgrctl gives to workers: message boxes become lines on stderr, and
// progress is drawn on stderr only when it is a terminal.

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "shell/message_boxes.h"
#include "shell/worker_context.h"

// Prints every box as "<text>" on stderr (the caption only when it is not
// "Error"); questions are answered by `answerQuestions` (mgrctl asks for
// confirmation with --yes before it starts a worker).
class ConsoleMessageBoxes : public MessageBoxes {
  public:
    explicit ConsoleMessageBoxes(bool answerQuestions = false) : yes_(answerQuestions) {}
    BoxAnswer show(std::string_view caption, std::string_view text, BoxIcon icon,
                   BoxButtons buttons) override;
    // The last error text shown, for the exit message.
    const std::string& lastError() const { return lastError_; }

  private:
    bool yes_;
    std::string lastError_;
};

class ConsoleProgress : public ProgressSink {
  public:
    ConsoleProgress();  // draws only when stderr is a terminal
    ~ConsoleProgress() override;
    void message(const std::string& text) override;
    void step() override;
    void stepBy(int delta) override;
    void position(int pos) override;
    void close() override;

  private:
    void draw();
    bool tty_;
    bool drawn_ = false;
    int pos_ = 0;
    int max_ = 100;
    std::string text_;
};

// Asks on the terminal with echo off; nullopt when there is no terminal.
std::optional<std::string> askPasswordNoEcho(const char* prompt);

// Keys are never taken on the command line, where another user can read them
// in the process list: `sets` ("FIELD=VALUE") must not name a key field, and
// the value of `keyStdin` (a key field's name, or empty) comes from standard
// input, asked without echo on a terminal, and is added to `sets`. False after
// the message has been printed.
bool takeKeysFromStdin(std::vector<std::string>& sets, const std::vector<std::string>& keyFields,
                       const std::string& keyStdin);

/*
 * Provides the console's workers' sinks and key input. ConsoleMessageBoxes prints each box on
 * stderr, answers questions from a fixed flag and remembers the last error text. ConsoleProgress
 * keeps a position from 0 to 100 and redraws a 20-cell bar on one stderr line, but only when
 * stderr is a terminal. askPasswordNoEcho reads a line from /dev/tty with echo off.
 * takeKeysFromStdin uses it, or plain stdin, to add a key to the FIELD=VALUE list.
 */
#include "console.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <iostream>

#include "net/unique_fd.h"

BoxAnswer ConsoleMessageBoxes::show(std::string_view caption, std::string_view text, BoxIcon,
                                    BoxButtons buttons) {
    // Only boxes captioned with kCaptionError update lastError_, so a later warning does not
    // replace the error shown at exit.
    if (caption == kCaptionError) lastError_ = std::string(text);
    std::string line = caption == kCaptionError || caption.empty()
                           ? std::string(text)
                           : std::string(caption) + ": " + std::string(text);
    std::fprintf(stderr, "%s\n", line.c_str());
    switch (buttons) {
        case BoxButtons::YesNo:
            // No one is prompted: the answer is fixed by the constructor's flag, so without --yes
            // every question is declined.
            return yes_ ? BoxAnswer::Yes : BoxAnswer::No;
        case BoxButtons::OkCancel:
            return yes_ ? BoxAnswer::Ok : BoxAnswer::Cancel;
        case BoxButtons::Ok:
            break;
    }
    // Plain OK boxes, and any button value outside the switch, answer Ok.
    return BoxAnswer::Ok;
}

ConsoleProgress::ConsoleProgress() : tty_(isatty(STDERR_FILENO) == 1) {}

ConsoleProgress::~ConsoleProgress() {
    close();
}

void ConsoleProgress::message(const std::string& text) {
    text_ = text;
    draw();
}
void ConsoleProgress::step() {
    stepBy(10);
}
void ConsoleProgress::stepBy(int delta) {
    // A step adds to the position and is capped at max_. With step's 10, ten steps fill the bar.
    pos_ = std::min(max_, pos_ + delta);
    draw();
}
void ConsoleProgress::position(int pos) {
    pos_ = std::clamp(pos, 0, max_);
    draw();
}
void ConsoleProgress::close() {
    // The line is erased only when a bar was drawn, so a run that never drew one leaves stderr
    // untouched.
    if (tty_ && drawn_) std::fprintf(stderr, "\r\033[K");
    drawn_ = false;
}

void ConsoleProgress::draw() {
    if (!tty_) return;
    constexpr int width = 20;
    // The filled cells are proportional to pos_. For example, pos_ 45 gives 45*20/100 = 9 '#' and
    // 11 spaces. The '#' literal must stay at least `width` long.
    const int filled = pos_ * width / max_;
    std::fprintf(stderr, "\r\033[K[%.*s%*s] %s", filled, "####################", width - filled, "",
                 text_.c_str());
    std::fflush(stderr);
    drawn_ = true;
}

std::optional<std::string> askPasswordNoEcho(const char* prompt) {
    // Opening /dev/tty works even when stdin is redirected. A process with no controlling terminal
    // gets nullopt.
    UniqueFd tty(::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY));
    if (!tty) return std::nullopt;
    termios saved{};
    if (tcgetattr(tty.get(), &saved) != 0) return std::nullopt;
    termios quiet = saved;
    quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
    [[maybe_unused]] auto w = ::write(tty.get(), prompt, std::char_traits<char>::length(prompt));
    // TCSAFLUSH drops anything typed before the prompt, so earlier keystrokes do not end up in the
    // key.
    tcsetattr(tty.get(), TCSAFLUSH, &quiet);
    std::string line;
    char c = 0;
    while (::read(tty.get(), &c, 1) == 1 && c != '\n') line.push_back(c);
    // Echo is restored before the newline is written, because the user's Enter was not echoed.
    // This path does not strip a carriage return.
    tcsetattr(tty.get(), TCSAFLUSH, &saved);
    w = ::write(tty.get(), "\n", 1);
    return line;
}

bool takeKeysFromStdin(std::vector<std::string>& sets, const std::vector<std::string>& keyFields,
                       const std::string& keyStdin) {
    // The command line is checked before anything is read, so a rejected command never consumes
    // standard input.
    for (const std::string& set : sets)
        for (const std::string& field : keyFields)
            if (set.starts_with(field + "=")) {
                std::cerr << field << " is not taken on the command line: give --key-stdin "
                          << field << " and the key on standard input\n";
                return false;
            }
    // With no --key-stdin nothing is read and `sets` stays as given.
    if (keyStdin.empty()) return true;
    std::optional<std::string> key;
    if (isatty(STDIN_FILENO)) {
        key = askPasswordNoEcho((keyStdin + ": ").c_str());
    } else {
        // Off a terminal, key always holds a value. End of input therefore gives an empty key
        // rather than the "no key" message, which only the terminal path can reach.
        key.emplace();
        std::getline(std::cin, *key);
        if (!key->empty() && key->back() == '\r') key->pop_back();
    }
    if (!key) {
        std::cerr << "no key given on standard input\n";
        return false;
    }
    // The key is appended last, so it comes after every --set edit when the caller applies them in
    // order.
    sets.push_back(keyStdin + "=" + *key);
    return true;
}

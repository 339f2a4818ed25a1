#pragma once
// The start-up sequence shared by the four programs' main():
//   switches from the command line, the trace log (QXLanMgr), the application
//   and its title, the windows in their fixed order (the first is the main
//   window, and closing it ends the program), the message loop, then the trace
//   log closed and 0 returned. An exception that reaches an event handler or
//   escapes the loop is shown in the standard error dialog ("???" when it is not
//   a std::exception).

#include <QApplication>
#include <QWidget>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "shell/deliverable.h"
#include "shell/program_context.h"

// Keeps the windows of a program alive for the whole message loop.
class WindowSet {
  public:
    template <class W, class... Args>
    W& create(Args&&... args) {
        auto w = std::make_unique<W>(std::forward<Args>(args)...);
        W& ref = *w;
        windows_.push_back(std::move(w));
        return ref;
    }
    QWidget* mainWindow() const { return windows_.empty() ? nullptr : windows_.front().get(); }
    std::size_t size() const { return windows_.size(); }

  private:
    std::vector<std::unique_ptr<QWidget>> windows_;
};

struct ProgramSetup {
    Deliverable who;
    std::string_view title;  // application title; empty keeps none
    // The program's context lives as long as its windows.
    std::function<void(WindowSet&, ProgramContext&)> createWindows;
};

// The QApplication of every program: exceptions thrown by event handlers are
// shown and the loop goes on.
class GuardedApplication : public QApplication {
  public:
    GuardedApplication(int& argc, char** argv) : QApplication(argc, argv) {}
    bool notify(QObject* receiver, QEvent* event) override;
};

void showStandardException(const char* what);

int runProgram(int argc, char** argv, const ProgramSetup& setup);

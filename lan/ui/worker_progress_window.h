#pragma once
// The progress windows of the LAN workers: SettingsProgressWindow (reading and writing
// settings) and UpgradeProgressWindow (reboot, firmware, web image). Both are a
// message line, a bar and "Cancel"; they differ in caption, bar range and
// whether they stay on top.

#include <QTimer>
#include <memory>

#include "shell/ui/progress_window.h"

namespace Ui {
class WorkerProgressWindow;
}

struct WorkerProgressLook {
    const char* caption;
    int barMin;
    int barMax;
    bool onTop;
};

class WorkerProgressWindow : public ProgressWindow {
    Q_OBJECT
  public:
    WorkerProgressWindow(const WorkerProgressLook& look, QWidget* parent);
    ~WorkerProgressWindow() override;

    void setMessage(const QString& text) override;
    void step() override;  // a tenth of the range, stopping at its end
    void stepBy(int delta) override;
    // Positions are given on the 0-100 scale the workers use.
    void setPosition(int pos) override;

    // What the starting window does before showing it: the message (empty, or
    // the worker's first text), the bar at 10, one step.
    void prepare(const QString& message = {});

  private:
    std::unique_ptr<Ui::WorkerProgressWindow> ui_;
    WorkerProgressLook look_;
};

class SettingsProgressWindow : public WorkerProgressWindow {
    Q_OBJECT
  public:
    explicit SettingsProgressWindow(QWidget* parent = nullptr);
};

class UpgradeProgressWindow : public WorkerProgressWindow {
    Q_OBJECT
  public:
    explicit UpgradeProgressWindow(QWidget* parent = nullptr);
};

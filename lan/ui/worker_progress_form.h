#pragma once
// The progress windows of the LAN workers: TtcpPrgForm (reading and writing
// settings) and TupgradePrgForm (reboot, firmware, web image). Both are a
// message line, a bar and "Cancel"; they differ in caption, bar range and
// whether they stay on top.

#include <QTimer>
#include <memory>

#include "shell/ui/progress_form.h"

namespace Ui {
class WorkerProgressForm;
}

struct WorkerProgressLook {
    const char* caption;
    int barMin;
    int barMax;
    bool onTop;
};

class WorkerProgressForm : public ProgressForm {
    Q_OBJECT
public:
    WorkerProgressForm(const WorkerProgressLook& look, QWidget* parent);
    ~WorkerProgressForm() override;

    void setMessage(const QString& text) override;
    void step() override;  // a tenth of the range, stopping at its end
    void stepBy(int delta) override;
    // Positions are given on the 0-100 scale the workers use.
    void setPosition(int pos) override;

    // What the starting window does before showing it: the message (empty, or
    // the worker's first text), the bar at 10, one step.
    void prepare(const QString& message = {});

private:
    std::unique_ptr<Ui::WorkerProgressForm> ui_;
    WorkerProgressLook look_;
};

class TtcpPrgForm : public WorkerProgressForm {
    Q_OBJECT
public:
    explicit TtcpPrgForm(QWidget* parent = nullptr);
};

class TupgradePrgForm : public WorkerProgressForm {
    Q_OBJECT
public:
    explicit TupgradePrgForm(QWidget* parent = nullptr);
};

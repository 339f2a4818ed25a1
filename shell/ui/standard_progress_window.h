#pragma once
// "progress...": the modal window shown while a search runs, and while mgr's
// settings window waits for a printer to take its new settings. Its Cancel
// rejects the dialog, which the WorkerRunner turns into a stop request; how the
// button behaves around that differs between the programs (see the table in
// the source file).

#include <QTimer>
#include <memory>

#include "shell/deliverable.h"
#include "shell/ui/progress_window.h"

namespace Ui {
class StandardProgressWindow;
}

class StandardProgressWindow : public ProgressWindow {
    Q_OBJECT
  public:
    explicit StandardProgressWindow(Deliverable who, QWidget* parent = nullptr);
    ~StandardProgressWindow() override;

    void setMessage(const QString& text) override;
    void step() override;  // by stepSize(), stopping at the bar's maximum
    void stepBy(int delta) override;
    void setPosition(int pos) override;

    void setStepSize(int size) { stepSize_ = size; }
    int stepSize() const { return stepSize_; }

    // What the main window does before showing the form for a search: an empty
    // message, the bar a quarter of the client height below the message's top,
    // at 10 and stepped once.
    void prepareForSearch();

    // With may-close set (mgr), Cancel closes the window without greying out.
    void setMayClose(bool mayClose) { mayClose_ = mayClose; }
    bool mayClose() const { return mayClose_; }
    // Set from the close until the next show.
    bool isClosed() const { return closed_; }

    // A save's wait: `text`, the bar at 0, the button captioned "OK" and
    // disabled until endWait().
    void prepareForSave(const QString& text);
    // The wait is over: the button closes the window, which also closes
    // itself after ten ticks of its close timer.
    void endWait();
    // The form closes itself (rejected) after the tenth tick of its close timer.
    void startCloseTimer();
    bool closeTimerRunning() const { return closeTimer_->isActive(); }
    void setCloseTickInterval(int ms) { closeTimer_->setInterval(ms); }

    void done(int result) override;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void cancel();
    void closeTimerTick();

    std::unique_ptr<Ui::StandardProgressWindow> ui_;
    Deliverable who_;
    QTimer* closeTimer_;
    QTimer* reenableCancel_;
    int stepSize_ = 10;
    int ticks_ = 0;
    bool mayClose_ = false;
    bool closed_ = false;
};

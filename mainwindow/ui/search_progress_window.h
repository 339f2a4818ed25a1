#pragma once
// "progress...": the modal window shown while a search runs. Its Cancel
// rejects the dialog, which the WorkerRunner turns into a stop request; how the
// button behaves around that differs between the programs (see the table in
// the source file).

#include <QTimer>
#include <memory>

#include "shell/deliverable.h"
#include "shell/ui/progress_window.h"

namespace Ui {
class SearchProgressWindow;
}

class SearchProgressWindow : public ProgressWindow {
    Q_OBJECT
  public:
    explicit SearchProgressWindow(Deliverable who, QWidget* parent = nullptr);
    ~SearchProgressWindow() override;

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

    // Used by mgr's USB window: the form closes itself (rejected) after the
    // tenth tick of its close timer.
    void startCloseTimer();
    void setCloseTickInterval(int ms) { closeTimer_->setInterval(ms); }

    void done(int result) override;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void cancel();
    void closeTimerTick();

    std::unique_ptr<Ui::SearchProgressWindow> ui_;
    Deliverable who_;
    QTimer* closeTimer_;
    QTimer* reenableCancel_;
    int stepSize_ = 10;
    int ticks_ = 0;
    bool mayClose_ = false;
    bool closed_ = false;
};

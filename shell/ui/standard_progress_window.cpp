#include "shell/ui/standard_progress_window.h"

#include <QShowEvent>
#include <algorithm>

#include "ui_standard_progress_window.h"

namespace {

// How Cancel behaves. The Wi-Fi managers grey the button out and give it back
// only 1.5 s after the window has closed, so that clicks repeated while the
// worker winds down go nowhere; the wait is a timer, the GUI keeps running.
struct CancelBehaviour {
    bool disablesItself;       // Cancel greys itself out when pressed
    bool honoursMayClose;      // ...unless the may-close flag is set
    int reenableAfterCloseMs;  // after the close; < 0: the close leaves it alone
};

constexpr CancelBehaviour behaviourOf(Deliverable who) {
    switch (who) {
        case Deliverable::mgr:
            return {true, true, 0};
        case Deliverable::KT41WMgr:
        case Deliverable::QX41WMgr:
            return {true, false, 1500};
        case Deliverable::QXLanMgr:
            return {false, false, -1};
    }
    return {false, false, -1};
}

constexpr int kCloseTimerIntervalMs = 1000;
constexpr int kTicksBeforeClose = 10;
constexpr int kSearchStartPosition = 10;

}  // namespace

StandardProgressWindow::StandardProgressWindow(Deliverable who, QWidget* parent)
    : ProgressWindow(parent),
      ui_(std::make_unique<Ui::StandardProgressWindow>()),
      who_(who),
      closeTimer_(new QTimer(this)),
      reenableCancel_(new QTimer(this)) {
    ui_->setupUi(this);
    closeTimer_->setObjectName(QStringLiteral("closeTimer"));
    closeTimer_->setInterval(kCloseTimerIntervalMs);
    connect(closeTimer_, &QTimer::timeout, this, &StandardProgressWindow::closeTimerTick);

    reenableCancel_->setSingleShot(true);
    connect(reenableCancel_, &QTimer::timeout, this,
            [this] { ui_->cancelButton->setEnabled(true); });

    connect(ui_->cancelButton, &QPushButton::clicked, this, &StandardProgressWindow::cancel);
}

StandardProgressWindow::~StandardProgressWindow() = default;

void StandardProgressWindow::setMessage(const QString& text) {
    ui_->messageLabel->setText(text);
}

void StandardProgressWindow::step() {
    stepBy(stepSize_);
}

void StandardProgressWindow::stepBy(int delta) {
    setPosition(ui_->progressBar->value() + delta);
}

void StandardProgressWindow::setPosition(int pos) {
    // QProgressBar ignores a value outside its range; the search fills the bar
    // with a step of 1000 at its end, so clamp instead.
    ui_->progressBar->setValue(
        std::clamp(pos, ui_->progressBar->minimum(), ui_->progressBar->maximum()));
}

void StandardProgressWindow::prepareForSearch() {
    ui_->messageLabel->clear();
    QRect bar = ui_->progressBar->geometry();
    bar.moveTop(ui_->messageLabel->y() + height() / 4);
    ui_->progressBar->setGeometry(bar);
    setPosition(kSearchStartPosition);
    step();
}

void StandardProgressWindow::prepareForSave(const QString& text) {
    setMessage(text);
    setPosition(0);
    ui_->cancelButton->setText(QStringLiteral("OK"));
    ui_->cancelButton->setEnabled(false);
}

void StandardProgressWindow::endWait() {
    ui_->cancelButton->setEnabled(true);
    startCloseTimer();
}

void StandardProgressWindow::startCloseTimer() {
    // Counted from each start: a save that ended early must not shorten the
    // next wait.
    ticks_ = 0;
    closeTimer_->start();
}

void StandardProgressWindow::cancel() {
    const CancelBehaviour b = behaviourOf(who_);
    if (b.disablesItself && !(b.honoursMayClose && mayClose_)) ui_->cancelButton->setEnabled(false);
    reject();
}

void StandardProgressWindow::closeTimerTick() {
    if (++ticks_ < kTicksBeforeClose) return;
    // Stopped here too: a form that is already hidden sees no close.
    closeTimer_->stop();
    close();
}

void StandardProgressWindow::done(int result) {
    closed_ = true;
    closeTimer_->stop();
    const CancelBehaviour b = behaviourOf(who_);
    if (b.reenableAfterCloseMs == 0)
        ui_->cancelButton->setEnabled(true);
    else if (b.reenableAfterCloseMs > 0)
        reenableCancel_->start(b.reenableAfterCloseMs);
    ProgressWindow::done(result);
}

void StandardProgressWindow::showEvent(QShowEvent* event) {
    closed_ = false;
    ProgressWindow::showEvent(event);
}

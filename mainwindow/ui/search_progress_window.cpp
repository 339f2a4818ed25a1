#include "mainwindow/ui/search_progress_window.h"

#include <QShowEvent>
#include <algorithm>

#include "ui_search_progress_window.h"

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

SearchProgressWindow::SearchProgressWindow(Deliverable who, QWidget* parent)
    : ProgressWindow(parent),
      ui_(std::make_unique<Ui::SearchProgressWindow>()),
      who_(who),
      closeTimer_(new QTimer(this)),
      reenableCancel_(new QTimer(this)) {
    ui_->setupUi(this);
    closeTimer_->setObjectName(QStringLiteral("closeTimer"));
    closeTimer_->setInterval(kCloseTimerIntervalMs);
    connect(closeTimer_, &QTimer::timeout, this, &SearchProgressWindow::closeTimerTick);

    reenableCancel_->setSingleShot(true);
    connect(reenableCancel_, &QTimer::timeout, this,
            [this] { ui_->cancelButton->setEnabled(true); });

    connect(ui_->cancelButton, &QPushButton::clicked, this, &SearchProgressWindow::cancel);
}

SearchProgressWindow::~SearchProgressWindow() = default;

void SearchProgressWindow::setMessage(const QString& text) {
    ui_->messageLabel->setText(text);
}

void SearchProgressWindow::step() {
    stepBy(stepSize_);
}

void SearchProgressWindow::stepBy(int delta) {
    setPosition(ui_->progressBar->value() + delta);
}

void SearchProgressWindow::setPosition(int pos) {
    // QProgressBar ignores a value outside its range; the search fills the bar
    // with a step of 1000 at its end, so clamp instead.
    ui_->progressBar->setValue(
        std::clamp(pos, ui_->progressBar->minimum(), ui_->progressBar->maximum()));
}

void SearchProgressWindow::prepareForSearch() {
    ui_->messageLabel->clear();
    QRect bar = ui_->progressBar->geometry();
    bar.moveTop(ui_->messageLabel->y() + height() / 4);
    ui_->progressBar->setGeometry(bar);
    setPosition(kSearchStartPosition);
    step();
}

void SearchProgressWindow::startCloseTimer() {
    // Counted from each start: a save that ended early must not shorten the
    // next wait.
    ticks_ = 0;
    closeTimer_->start();
}

void SearchProgressWindow::cancel() {
    const CancelBehaviour b = behaviourOf(who_);
    if (b.disablesItself && !(b.honoursMayClose && mayClose_)) ui_->cancelButton->setEnabled(false);
    reject();
}

void SearchProgressWindow::closeTimerTick() {
    if (++ticks_ < kTicksBeforeClose) return;
    // Stopped here too: a form that is already hidden sees no close.
    closeTimer_->stop();
    close();
}

void SearchProgressWindow::done(int result) {
    closed_ = true;
    closeTimer_->stop();
    const CancelBehaviour b = behaviourOf(who_);
    if (b.reenableAfterCloseMs == 0)
        ui_->cancelButton->setEnabled(true);
    else if (b.reenableAfterCloseMs > 0)
        reenableCancel_->start(b.reenableAfterCloseMs);
    ProgressWindow::done(result);
}

void SearchProgressWindow::showEvent(QShowEvent* event) {
    closed_ = false;
    ProgressWindow::showEvent(event);
}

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
      Timer1_(new QTimer(this)),
      reenableCancel_(new QTimer(this)) {
    ui_->setupUi(this);
    Timer1_->setObjectName(QStringLiteral("Timer1"));
    Timer1_->setInterval(kCloseTimerIntervalMs);
    connect(Timer1_, &QTimer::timeout, this, &SearchProgressWindow::Timer1Timer);

    reenableCancel_->setSingleShot(true);
    connect(reenableCancel_, &QTimer::timeout, this, [this] { ui_->cancelBtn->setEnabled(true); });

    connect(ui_->cancelBtn, &QPushButton::clicked, this, &SearchProgressWindow::cancelBtnClick);
}

SearchProgressWindow::~SearchProgressWindow() = default;

void SearchProgressWindow::setMessage(const QString& text) {
    ui_->prgMsg->setText(text);
}

void SearchProgressWindow::step() {
    stepBy(stepSize_);
}

void SearchProgressWindow::stepBy(int delta) {
    setPosition(ui_->prgBar->value() + delta);
}

void SearchProgressWindow::setPosition(int pos) {
    // QProgressBar ignores a value outside its range; the search fills the bar
    // with a step of 1000 at its end, so clamp instead.
    ui_->prgBar->setValue(std::clamp(pos, ui_->prgBar->minimum(), ui_->prgBar->maximum()));
}

void SearchProgressWindow::prepareForSearch() {
    ui_->prgMsg->clear();
    QRect bar = ui_->prgBar->geometry();
    bar.moveTop(ui_->prgMsg->y() + height() / 4);
    ui_->prgBar->setGeometry(bar);
    setPosition(kSearchStartPosition);
    step();
}

void SearchProgressWindow::startCloseTimer() {
    // Counted from each start: a save that ended early must not shorten the
    // next wait.
    ticks_ = 0;
    Timer1_->start();
}

void SearchProgressWindow::cancelBtnClick() {
    const CancelBehaviour b = behaviourOf(who_);
    if (b.disablesItself && !(b.honoursMayClose && mayClose_)) ui_->cancelBtn->setEnabled(false);
    reject();
}

void SearchProgressWindow::Timer1Timer() {
    if (++ticks_ < kTicksBeforeClose) return;
    // Stopped here too: a form that is already hidden sees no close.
    Timer1_->stop();
    close();
}

void SearchProgressWindow::done(int result) {
    closed_ = true;
    Timer1_->stop();
    const CancelBehaviour b = behaviourOf(who_);
    if (b.reenableAfterCloseMs == 0)
        ui_->cancelBtn->setEnabled(true);
    else if (b.reenableAfterCloseMs > 0)
        reenableCancel_->start(b.reenableAfterCloseMs);
    ProgressWindow::done(result);
}

void SearchProgressWindow::showEvent(QShowEvent* event) {
    closed_ = false;
    ProgressWindow::showEvent(event);
}

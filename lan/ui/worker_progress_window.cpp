/*
 * Builds the LAN worker progress windows from a WorkerProgressLook: the constructor applies
 * caption, stay-on-top flag and bar range. Workers report on a 0-100 scale that setPosition maps
 * onto the bar, step and stepBy move from the current value, and prepare combines them before the
 * window is shown.
 */
#include "lan/ui/worker_progress_window.h"

#include <algorithm>

#include "ui_worker_progress_window.h"

namespace {
// The captions are the ones users see.
constexpr WorkerProgressLook kSettingsLook{"tcpPrgForm", 0, 100, true};
constexpr WorkerProgressLook kUpgradeLook{"progress...", 2, 1000, false};
}  // namespace

WorkerProgressWindow::WorkerProgressWindow(const WorkerProgressLook& look, QWidget* parent)
    : ProgressWindow(parent), ui_(std::make_unique<Ui::WorkerProgressWindow>()), look_(look) {
    ui_->setupUi(this);
    setWindowTitle(look.caption);
    if (look.onTop) setWindowFlag(Qt::WindowStaysOnTopHint);
    ui_->progressBar->setRange(look.barMin, look.barMax);
    // Cancel's modal result: the runner takes a rejected window for a cancel.
    connect(ui_->cancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

WorkerProgressWindow::~WorkerProgressWindow() = default;

void WorkerProgressWindow::setMessage(const QString& text) {
    ui_->messageLabel->setText(text);
}

void WorkerProgressWindow::step() {
    stepBy((look_.barMax - look_.barMin) / 10);
}

// The clamp keeps repeated steps at barMax instead of running past it.
void WorkerProgressWindow::stepBy(int delta) {
    ui_->progressBar->setValue(
        std::clamp(ui_->progressBar->value() + delta, look_.barMin, look_.barMax));
}

void WorkerProgressWindow::setPosition(int pos) {
    // Multiplies before dividing to keep precision on the upgrade range: pos 10 on 2..1000 gives 2
    // + 998*10/100 = 101, and the following step() adds 998/10 = 99 to reach 200.
    const int scaled = look_.barMin + (look_.barMax - look_.barMin) * std::clamp(pos, 0, 100) / 100;
    ui_->progressBar->setValue(scaled);
}

void WorkerProgressWindow::prepare(const QString& message) {
    setMessage(message);
    setPosition(10);
    step();
}

SettingsProgressWindow::SettingsProgressWindow(QWidget* parent)
    : WorkerProgressWindow(kSettingsLook, parent) {}

UpgradeProgressWindow::UpgradeProgressWindow(QWidget* parent)
    : WorkerProgressWindow(kUpgradeLook, parent) {}

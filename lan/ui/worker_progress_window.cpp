#include "lan/ui/worker_progress_window.h"

#include <algorithm>

#include "ui_worker_progress_window.h"

namespace {
constexpr WorkerProgressLook kTcpLook{"tcpPrgForm", 0, 100, true};
constexpr WorkerProgressLook kUpgradeLook{"progress...", 2, 1000, false};
}  // namespace

WorkerProgressWindow::WorkerProgressWindow(const WorkerProgressLook& look, QWidget* parent)
    : ProgressWindow(parent), ui_(std::make_unique<Ui::WorkerProgressWindow>()), look_(look) {
    ui_->setupUi(this);
    setWindowTitle(look.caption);
    if (look.onTop) setWindowFlag(Qt::WindowStaysOnTopHint);
    ui_->prgBar->setRange(look.barMin, look.barMax);
    // Cancel's modal result: the runner takes a rejected window for a cancel.
    connect(ui_->cancelBtn, &QPushButton::clicked, this, &QDialog::reject);
}

WorkerProgressWindow::~WorkerProgressWindow() = default;

void WorkerProgressWindow::setMessage(const QString& text) { ui_->prgMsg->setText(text); }

void WorkerProgressWindow::step() { stepBy((look_.barMax - look_.barMin) / 10); }

void WorkerProgressWindow::stepBy(int delta) {
    ui_->prgBar->setValue(std::clamp(ui_->prgBar->value() + delta, look_.barMin, look_.barMax));
}

void WorkerProgressWindow::setPosition(int pos) {
    const int scaled = look_.barMin + (look_.barMax - look_.barMin) * std::clamp(pos, 0, 100) / 100;
    ui_->prgBar->setValue(scaled);
}

void WorkerProgressWindow::prepare(const QString& message) {
    setMessage(message);
    setPosition(10);
    step();
}

SettingsProgressWindow::SettingsProgressWindow(QWidget* parent) : WorkerProgressWindow(kTcpLook, parent) {}

UpgradeProgressWindow::UpgradeProgressWindow(QWidget* parent) : WorkerProgressWindow(kUpgradeLook, parent) {}

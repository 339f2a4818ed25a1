/*
 * Gives progress dialogs a bar whose caption, range and stay-on-top hint come from a
 * WorkerProgressLook. Two fixed looks serve the TCP command window and the upgrade window. Cancel
 * rejects the dialog.
 */
#include "lan/ui/worker_progress_form.h"

#include <algorithm>

#include "ui_worker_progress_form.h"

namespace {
constexpr WorkerProgressLook kTcpLook{"tcpPrgForm", 0, 100, true};
constexpr WorkerProgressLook kUpgradeLook{"progress...", 2, 1000, false};
}  // namespace

WorkerProgressForm::WorkerProgressForm(const WorkerProgressLook& look, QWidget* parent)
    : ProgressForm(parent), ui_(std::make_unique<Ui::WorkerProgressForm>()), look_(look) {
    ui_->setupUi(this);
    setWindowTitle(look.caption);
    if (look.onTop) setWindowFlag(Qt::WindowStaysOnTopHint);
    ui_->prgBar->setRange(look.barMin, look.barMax);
    // Cancel's modal result: the runner takes a rejected window for a cancel.
    connect(ui_->cancelBtn, &QPushButton::clicked, this, &QDialog::reject);
}

WorkerProgressForm::~WorkerProgressForm() = default;

void WorkerProgressForm::setMessage(const QString& text) { ui_->prgMsg->setText(text); }

// A step is a tenth of the range: 10 for 0..100, and 998/10 = 99 for 2..1000.
void WorkerProgressForm::step() { stepBy((look_.barMax - look_.barMin) / 10); }

void WorkerProgressForm::stepBy(int delta) {
    // The bar is clamped, so repeated steps stop at barMax.
    ui_->prgBar->setValue(std::clamp(ui_->prgBar->value() + delta, look_.barMin, look_.barMax));
}

void WorkerProgressForm::setPosition(int pos) {
    // pos is a percentage, clamped to 0..100. For the range 2..1000, 50 gives 2 + 998*50/100 =
    // 501.
    const int scaled = look_.barMin + (look_.barMax - look_.barMin) * std::clamp(pos, 0, 100) / 100;
    ui_->prgBar->setValue(scaled);
}

void WorkerProgressForm::prepare(const QString& message) {
    setMessage(message);
    // For the TCP look this is position 10 plus a step of 10, leaving 20. For the upgrade look it
    // is 101 plus 99, leaving 200.
    setPosition(10);
    step();
}

TtcpPrgForm::TtcpPrgForm(QWidget* parent) : WorkerProgressForm(kTcpLook, parent) {}

TupgradePrgForm::TupgradePrgForm(QWidget* parent) : WorkerProgressForm(kUpgradeLook, parent) {}

/*
 * Runs the ad-hoc dialog. Each non-spontaneous showing resets the controls and reloads the
 * documents. "OK" hands the NetworkManager switch to a background call and, for ad-hoc, then
 * starts a ping series on a single-shot timer. Each tick sends one ICMP echo off the GUI thread,
 * and pingDone feeds the answer to AdhocPing, which decides the status text and whether to tick
 * again. switching_ locks OK, Cancel and reject while a switch runs, and pingGeneration_ lets
 * stopPing discard an echo that returns after its series was given up.
 */
#include "wifi/ui/adhoc_dialog.h"

#include <QHideEvent>
#include <QPalette>
#include <QShowEvent>

#include "net/icmp_echo.h"
#include "net/ipv4_text.h"
#include "shell/message_boxes.h"
#include "shell/ui/background_call.h"
#include "ui_adhoc_dialog.h"
#include "widgets/ip_text.h"

namespace {

constexpr int kOpenIndex = 0;
constexpr int kWepIndex = 1;

// Converts using the view's explicit length, so the text needs no terminating null.
QString qs(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Black is also the fallback for any value outside the three listed.
QColor colourOf(AdhocStatusColour colour) {
    switch (colour) {
        case AdhocStatusColour::Green:
            return Qt::green;
        case AdhocStatusColour::Red:
            return Qt::red;
        case AdhocStatusColour::Black:
            break;
    }
    return Qt::black;
}

}  // namespace

AdhocDialog::AdhocDialog(QWidget* parent)
    : QDialog(parent),
      ui_(std::make_unique<Ui::AdhocDialog>()),
      documentsDir_(adhocDocumentsDir()) {
    ui_->setupUi(this);

    pingTimer_.setObjectName("pingTimer");
    // Single-shot, so the next echo is scheduled only from pingDone after the previous one has
    // answered; echoes never overlap.
    pingTimer_.setSingleShot(true);
    pingTimer_.setInterval(static_cast<int>(timing_.tick.count()));
    connect(&pingTimer_, &QTimer::timeout, this, [this] { pingTick(); });

    connect(ui_->authModeCombo, &QComboBox::currentIndexChanged, this,
            [this] { authModeChanged(); });
    connect(ui_->okButton, &QPushButton::clicked, this, [this] { okPressed(); });
    connect(ui_->cancelButton, &QPushButton::clicked, this, [this] { reject(); });
}

AdhocDialog::~AdhocDialog() = default;

void AdhocDialog::setPingTiming(AdhocPingTiming timing) {
    timing_ = timing;
    // The timer keeps its old interval unless reset here; a test passing a 10 ms tick makes the
    // next start use 10 ms.
    pingTimer_.setInterval(static_cast<int>(timing_.tick.count()));
}

QString AdhocDialog::statusText() const {
    return ui_->statusLabel->text();
}

void AdhocDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (event->spontaneous()) return;  // the window system showing it again
    resetControls();
    loadDocuments();
}

void AdhocDialog::hideEvent(QHideEvent* event) {
    QDialog::hideEvent(event);
    // Any non-spontaneous hide, whether from accept, reject or close, ends the ping series, so no
    // echo result is acted on while the dialog is hidden.
    if (!event->spontaneous()) stopPing();
}

void AdhocDialog::reject() {
    // NetworkManager is being asked: the dialog stays until it has answered.
    if (switching_) return;
    QDialog::reject();
}

void AdhocDialog::resetControls() {
    ui_->adhocRadio->setChecked(true);
    ui_->ssidEdit->setText(qs(kAdhocDefaultSsid));
    ui_->authModeCombo->setCurrentIndex(kOpenIndex);
    // Called by hand because setCurrentIndex emits no change signal when the list is already at
    // index 0, and the password must still be cleared and disabled.
    authModeChanged();
    ui_->targetIpEdit->clear();
    ui_->hostIpEdit->clear();
    ui_->targetIpEdit->focusFirst();
}

void AdhocDialog::loadDocuments() {
    const AdhocDocuments docs = loadAdhocDocuments(documentsDir_);
    if (docs.status != AdhocDocumentsStatus::Ok) {
        // A failed load leaves the reset controls on show with status NG, and networkChanged_
        // keeps its earlier value.
        messageBoxes().error(adhocDocumentsMessage(docs.status));
        showStatus(kAdhocStatusNg, AdhocStatusColour::Red);
        return;
    }
    ui_->ssidEdit->setText(QString::fromStdString(docs.profile.name));
    if (const auto target = parseIpv4(docs.ini.ssidIp)) {
        ui_->targetIpEdit->setAddress(*target);
        // The host field is filled only when the target address parsed; an unparsable ssidIp
        // leaves both fields empty.
        if (const auto host = parseIpv4(adhocHostAddress(docs.ini.ssidIp)))
            ui_->hostIpEdit->setAddress(*host);
    }
    // Only a load that found both documents clears the flag the main window reads.
    networkChanged_ = false;
    showStatus(kAdhocStatusWait, AdhocStatusColour::Black);
}

void AdhocDialog::authModeChanged() {
    const bool wep = ui_->authModeCombo->currentIndex() == kWepIndex;
    if (!wep) ui_->passwordEdit->clear();
    ui_->passwordEdit->setEnabled(wep);
}

void AdhocDialog::okPressed() {
    if (switching_) return;
    // A series still running from an earlier "OK" is given up first, which bumps the generation.
    stopPing();
    showStatus(kAdhocStatusWait, AdhocStatusColour::Black);
    // Set before the outcome is known, so even a failed switch makes the main window rebuild its
    // address list.
    networkChanged_ = true;

    AdhocSwitchRequest request;
    request.ssid = ui_->ssidEdit->text().toStdString();
    request.targetIp = ipText(ui_->targetIpEdit->address()).toStdString();
    request.hostIp = ipText(ui_->hostIpEdit->address()).toStdString();
    // With Open selected, wepKey stays empty.
    if (ui_->authModeCombo->currentIndex() == kWepIndex)
        request.wepKey = ui_->passwordEdit->text().toStdString();
    const bool adhoc = ui_->adhocRadio->isChecked();

    setSwitching(true);
    runInBackground(
        *this,
        [adhoc, request, dir = documentsDir_, network = network_] {
            return adhoc ? switchToAdhoc(dir, request, network)
                         : switchToAccessPoint(dir, request, network);
        },
        [this, adhoc](const AdhocStepOutcome& outcome) { switchDone(adhoc, outcome); });
}

void AdhocDialog::switchDone(bool adhoc, const AdhocStepOutcome& outcome) {
    setSwitching(false);
    if (outcome.result != AdhocStepResult::Ok) {
        messageBoxes().error(outcome.message);
        showStatus(kAdhocStatusNg, AdhocStatusColour::Red);
    } else if (adhoc) {
        // A successful ad-hoc switch only starts the ping, and the status turns OK or NG later
        // from pingDone. An access-point switch is finished here.
        pingTimer_.start();
    } else {
        showStatus(kAdhocStatusOk, AdhocStatusColour::Green);
    }
    emit switchFinished();
}

void AdhocDialog::pingTick() {
    pingTimer_.stop();
    // The target is read anew on each tick, so editing the field during a series changes where the
    // next echo goes.
    const auto target = parseIpv4(ipText(ui_->targetIpEdit->address()).trimmed().toStdString());
    pingInFlight_ = true;
    runInBackground(
        *this,
        [target, timeout = timing_.echoTimeout] {
            // An empty or malformed target is reported as an unanswered echo, so AdhocPing counts
            // it like a lost reply.
            if (!target) return false;
            IcmpEcho echo;
            return echo.ping(*target, timeout) == IcmpEchoResult::Reply;
        },
        [this, generation = pingGeneration_](bool answered) { pingDone(generation, answered); });
}

void AdhocDialog::pingDone(unsigned generation, bool answered) {
    // An echo from a given-up series is dropped without touching pingInFlight_ or the ping state
    // of the current series.
    if (generation != pingGeneration_) return;
    pingInFlight_ = false;
    const AdhocPing::Step step = ping_.onEcho(answered);
    if (step.changesText) showStatus(step.text, step.colour);
    if (step.again) {
        pingTimer_.start();
    } else {
        emit pingFinished();
    }
}

void AdhocDialog::stopPing() {
    pingTimer_.stop();
    pingInFlight_ = false;
    // Invalidates the generation captured by any echo still out.
    ++pingGeneration_;
}

void AdhocDialog::showStatus(std::string_view text, AdhocStatusColour colour) {
    statusColour_ = colour;
    ui_->statusLabel->setText(qs(text));
    QPalette palette = ui_->statusLabel->palette();
    // A QLabel draws its text with the palette's WindowText role, so that role carries the status
    // colour.
    palette.setColor(QPalette::WindowText, colourOf(colour));
    ui_->statusLabel->setPalette(palette);
}

void AdhocDialog::setSwitching(bool switching) {
    switching_ = switching;
    ui_->okButton->setEnabled(!switching);
    // Cancel is disabled as well as reject being blocked, so the dialog cannot close in the middle
    // of a switch.
    ui_->cancelButton->setEnabled(!switching);
}

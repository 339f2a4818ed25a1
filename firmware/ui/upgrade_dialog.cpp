/*
 * Builds the firmware upgrade dialog and decides whether it may close with OK. upgradeDialogSetup
 * turns the program's upgrade profile and switches into an UpgradeDialogSetup. The constructor
 * uses that setup to show or hide the password group and to fill the port list. OK goes through
 * tryAccept, which runs failedCheck and accepts only when every check passed. The accessors then
 * read the chosen port, file and password back from the widgets.
 */
#include "firmware/ui/upgrade_dialog.h"

#include "firmware/byte_port.h"
#include "firmware/firmware_file.h"
#include "firmware/firmware_upgrader.h"
#include "serial/serial_devices.h"
#include "shell/file_dialogs.h"
#include "shell/message_boxes.h"
#include "ui_upgrade_dialog.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kUsbPortLabel = "USB port:";
// A printer's USB port offers its serial side as a modem-class device.
constexpr std::string_view kVirtualComPrefix = "ttyACM";

// Matches on the device's target when one is set, and otherwise on its own path, so only the
// node's file name decides.
bool isVirtualCom(const SerialDevice& d) {
    const fs::path& node = d.target.empty() ? d.path : d.target;
    return node.filename().string().starts_with(kVirtualComPrefix);
}

}  // namespace

UpgradeDialogSetup upgradeDialogSetup(Deliverable program, const Switches& switches,
                                      bool askPassword) {
    const UpgradeProfile profile = upgradeProfile(program);
    UpgradeDialogSetup setup;
    // The Wi-Fi managers log in without a password and take any file.
    setup.askPassword = askPassword && profile.sendsPassword;
    // A program that sends no password accepts any readable file, because the magic check is off
    // along with the password.
    setup.requireMagic = profile.sendsPassword;
    // QXLanMgr never gets USB mode, whatever its switch says.
    setup.usbMode = program != Deliverable::QXLanMgr && switches.usbMode != 0;
    setup.baud = profile.baud;
    setup.devRoot = serialDevRoot();
    return setup;
}

UpgradeDialog::UpgradeDialog(UpgradeDialogSetup setup, QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::UpgradeDialog>()), setup_(std::move(setup)) {
    ui_->setupUi(this);
    ui_->passwordGroup->setVisible(setup_.askPassword);
    // Only the label changes; fillPorts does the filtering.
    if (setup_.usbMode) ui_->portLabel->setText(QString::fromLatin1(kUsbPortLabel));
    fillPorts();
    // The designed width, and no gap where the password group is hidden.
    resize(width(), sizeHint().height());
    connect(ui_->browseButton, &QPushButton::clicked, this, &UpgradeDialog::browse);
    connect(ui_->okButton, &QPushButton::clicked, this, &UpgradeDialog::tryAccept);
    connect(ui_->cancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

UpgradeDialog::~UpgradeDialog() = default;

void UpgradeDialog::fillPorts() {
    // Each combo item shows the device label and keeps the device path as its data, which portName
    // returns.
    for (const SerialDevice& d : listSerialDevices(setup_.devRoot)) {
        // In USB mode only ttyACM devices are listed, so the list can be empty.
        if (setup_.usbMode && !isVirtualCom(d)) continue;
        ui_->portCombo->addItem(QString::fromStdString(d.label),
                                QString::fromStdString(d.path.string()));
    }
    if (ui_->portCombo->count() > 0) ui_->portCombo->setCurrentIndex(0);
}

std::string UpgradeDialog::portName() const {
    return ui_->portCombo->currentData().toString().toStdString();
}

std::string UpgradeDialog::filePath() const {
    return ui_->fileEdit->text().toStdString();
}

std::string UpgradeDialog::password() const {
    // Text typed before the group was hidden never leaks out: without the group this is always
    // empty.
    return setup_.askPassword ? ui_->passwordEdit->text().toStdString() : std::string();
}

void UpgradeDialog::browse() {
    // The file dialog opens on the current path, and cancelling leaves the field as it was.
    const auto chosen = fileDialogs().openFile(
        std::string(kOpenFirmwareTitle),
        {{std::string(kFirmwareFilter), std::string(kFirmwareFilter)}}, filePath());
    if (chosen) ui_->fileEdit->setText(QString::fromStdString(*chosen));
}

std::string UpgradeDialog::failedCheck() const {
    // The checks run in a fixed order: file, then blank password, then port. Only the first
    // failure is reported.
    const FirmwareFileCheck file = checkFirmwareFile(filePath(), setup_.requireMagic);
    if (file != FirmwareFileCheck::Ok) return std::string(firmwareFileMessage(file));
    if (setup_.askPassword && ui_->passwordEdit->text().isEmpty())
        return std::string(kUpgradePasswordBlank);
    // The port must be free now; it is closed again at once and the worker
    // opens it for the transfer.
    const std::string port = portName();
    if (!LoaderPort::open(port, setup_.baud, setup_.devRoot)) {
        std::string text = kPortOpenFailedFormat;
        // The first "%s" in the format is replaced by the device path.
        return text.replace(text.find("%s"), 2, port);
    }
    return {};
}

void UpgradeDialog::tryAccept() {
    // On any failure the dialog stays open, so the user can correct the input and press OK again.
    if (const std::string failed = failedCheck(); !failed.empty()) {
        messageBoxes().error(failed);
        return;
    }
    accept();
}

/*
 * Runs the settings window around a SettingsFormState. Rule functions transform the state,
 * readControls copies the user's edits into it, and showState pushes it back into every control
 * with the lists' signals blocked. A read fills the state either from the record given in setup
 * (network mode) or from a USB exchange run in the background. A save is driven by a SettingsSave
 * object whose SaveSteps applySaveStep carries out: trace lines, button locks, the progress
 * window, the timer and USB checks. The record goes out over USB, over the datagram endpoint, or
 * over that endpoint after a cross-subnet reach. Replies and timer ticks feed the steps until one
 * reports the end.
 */
#include "usb/ui/settings_window.h"

#include <arpa/inet.h>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFocusEvent>
#include <QLineEdit>
#include <QPointer>
#include <QScreen>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QSocketNotifier>
#include <algorithm>
#include <span>
#include <vector>

#include "discovery/module_record.h"
#include "net/ipv4_text.h"
#include "printer/interface_switch.h"
#include "printer/usb_printer_transport.h"
#include "shell/message_boxes.h"
#include "shell/trace_log.h"
#include "shell/ui/background_call.h"
#include "shell/ui/standard_progress_window.h"
#include "ui_settings_window.h"
#include "usb/settings_record.h"
#include "usb/usb_settings_read.h"
#include "widgets/ip_address_edit.h"
#include "widgets/off_field.h"

namespace {

// The SSID list shows the scanned names with blanks trimmed at both ends.
std::string trimmedSsid(std::string_view ssid) {
    // A name of only blanks becomes empty. Example: for "  Home ", first is 2 and the last
    // non-blank is 5, so substr(2, 4) gives "Home".
    const auto first = ssid.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    return std::string(ssid.substr(first, ssid.find_last_not_of(' ') - first + 1));
}

// Latin-1 maps each byte to one character, and the explicit length does not depend on a
// terminating null.
QString qs(std::string_view s) {
    return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size()));
}

// Loads `items` and selects `value`; a value the list does not offer leaves
// it without a selection, as the record gave it.
void fill(QComboBox* c, std::span<const std::string_view> items, std::string_view value) {
    // The items are reloaded only when they differ from what the list holds, so a showState with
    // unchanged items does not rebuild the list.
    QStringList texts;
    for (std::string_view item : items) texts << qs(item);
    bool same = c->count() == texts.size();
    for (int i = 0; same && i < texts.size(); ++i) same = c->itemText(i) == texts[i];
    if (!same) {
        c->clear();
        c->addItems(texts);
    }
    // An empty value, or one the list does not offer (findText gives -1), leaves the list without
    // a selection.
    c->setCurrentIndex(value.empty() ? -1 : c->findText(qs(value)));
}

// Only a changed text is put in: setText() would move the cursor of a field
// the user is typing in.
void putText(QLineEdit* edit, const std::string& text) {
    const QString t = QString::fromStdString(text);
    if (edit->text() != t) edit->setText(t);
}

// The field's enabled state and its inactive look are set before the text is put in.
void keyField(QLineEdit* edit, bool enabled, const std::string& text) {
    setFieldOn(edit, enabled, OffLook::Inactive);
    putText(edit, text);
}

void putAddress(IpAddressEdit* e, std::uint32_t address) {
    // A blank edit is filled even when address() already equals the value.
    if (e->address() != address || e->isBlank()) e->setAddress(address);
}

std::chrono::milliseconds scaledMs(std::chrono::milliseconds ms, double factor) {
    // The product is truncated toward zero. Example: 250 ms × 1.5 gives 375 ms, and 100 ms × 0.333
    // gives 33 ms.
    return std::chrono::milliseconds(static_cast<long>(static_cast<double>(ms.count()) * factor));
}

}  // namespace

// Starts from a full copy, so fields that are not scaled keep their values. The two ticks and the
// nested cross-subnet and Wi-Fi timings are scaled.
SettingsSaveTiming SettingsSaveTiming::scaled(double factor) const {
    SettingsSaveTiming t = *this;
    t.tick = scaledMs(tick, factor);
    t.progressCloseTick = scaledMs(progressCloseTick, factor);
    t.crossSubnet = crossSubnet.scaled(factor);
    t.wifi = wifi.scaled(factor);
    return t;
}

// The form state is opened for the chosen mode and model in the initializer list, before the
// controls exist. The first showState below then fills them.
SettingsWindow::SettingsWindow(SettingsWindowSetup setup, SettingsShared& shared, QWidget* parent)
    : QWidget(parent),
      setup_(std::move(setup)),
      shared_(shared),
      ui_(std::make_unique<Ui::SettingsWindow>()),
      state_(openSettingsForm(settingsFormProfile(Deliverable::mgr), setup_.mode,
                              setup_.selectedModel)),
      progress_(new StandardProgressWindow(Deliverable::mgr, this)) {
    ui_->setupUi(this);
    // The progress window's close tick and the save timer take their intervals from the save
    // timing.
    progress_->setCloseTickInterval(static_cast<int>(setup_.saveTiming.progressCloseTick.count()));
    saveTimer_.setInterval(setup_.saveTiming.tick);
    connect(&saveTimer_, &QTimer::timeout, this, &SettingsWindow::saveTick);
    connect(progress_, &QDialog::finished, this, &SettingsWindow::progressClosed);
    setWindowFlag(Qt::Window);
    setWindowFlag(Qt::MSWindowsFixedSizeDialogHint);
    // Only a network window is deleted on close. A USB window is kept, and closeEvent prepares it
    // for being shown again.
    if (setup_.mode == SettingsMode::Network) setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QString::fromStdString(
        settingsWindowCaption(state_.profile, setup_.mode, setup_.mainCaption.toStdString())));
    // Watching the SSID list's focus lets a new visit to the list start a scan (see eventFilter).
    ui_->ssidCombo->installEventFilter(this);
    // Runs before the handlers are connected, so filling the controls for the first time runs no
    // rules.
    showState();

    connect(ui_->readSettingButton, &QPushButton::clicked, this, &SettingsWindow::readSettings);
    // The controls are read first, so the save carries edits that no rule has pulled in yet.
    connect(ui_->writeSettingButton, &QPushButton::clicked, this, [this] {
        readControls();
        startSave();
    });
    connect(ui_->factoryDefaultButton, &QPushButton::clicked, this,
            &SettingsWindow::factoryDefault);
    connect(ui_->exitButton, &QPushButton::clicked, this, &QWidget::close);
    connect(ui_->switchEthernetButton, &QPushButton::clicked, this,
            &SettingsWindow::switchToEthernetInterface);

    // Each list change reads all controls, applies that list's rule to the state and shows the
    // result, through listChanged.
    connect(ui_->ipModeCombo, &QComboBox::currentTextChanged, this, [this](const QString& t) {
        listChanged([&](auto s) { return selectIpMode(s, t.toStdString()); });
    });
    connect(ui_->wifiModeCombo, &QComboBox::currentTextChanged, this, [this](const QString& t) {
        listChanged([&](auto s) { return selectWifiMode(s, t.toStdString()); });
    });
    connect(ui_->authModeCombo, &QComboBox::currentTextChanged, this, [this](const QString& t) {
        listChanged([&](auto s) { return selectAuthMode(s, t.toStdString()); });
    });
    connect(ui_->encryTypeCombo, &QComboBox::currentTextChanged, this, [this](const QString& t) {
        listChanged([&](auto s) { return selectEncryType(s, t.toStdString()); });
    });
    connect(ui_->autoDisconnectCombo, &QComboBox::currentTextChanged, this,
            [this](const QString& t) {
                listChanged([&](auto s) { return selectAutoDisconnect(s, t.toStdString()); });
            });
    connect(ui_->usingPingCombo, &QComboBox::currentTextChanged, this, [this](const QString& t) {
        listChanged([&](auto s) { return selectUsingPing(s, t.toStdString()); });
    });
    // Wireless mode goes by index, while the other lists go by their text.
    connect(ui_->wirelessModeCombo, &QComboBox::currentIndexChanged, this,
            [this](int i) { listChanged([&](auto s) { return setWirelessMode(s, i); }); });
    // activated comes only from a user's pick, so programmatic changes to the list do not rerun
    // chooseSsidEntry.
    connect(ui_->ssidCombo, &QComboBox::activated, this, &SettingsWindow::chooseSsidEntry);
}

SettingsWindow::~SettingsWindow() {
    // A cross-subnet reach still running gives up; its worker removes what
    // it planted.
    stopReach_.request_stop();
    // A scan still running is asked to stop as well.
    stopScan_.request_stop();
    // The notifier goes before the endpoint closes the socket it watches.
    delete incoming_;
}

void SettingsWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A window restored from the task bar is shown again by the system; only
    // the program's showing reads the settings.
    if (event->spontaneous()) return;
    // The window is centred only on its first showing; later showings keep wherever it was moved.
    if (!placed_) {
        placed_ = true;
        centreOnScreen();
    }
    // Every showing by the program reads the settings anew.
    readSettings();
    // Dumps of the exchange follow the marker file as it is now, for the
    // reads and saves that come after this showing.
    setup_.usb.debug = debugModeFileExists();
}

void SettingsWindow::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    // The signal comes after Qt's close handling.
    emit closed();
    // Reported once: a USB window shown again starts without a save.
    saveSucceeded_ = false;
}

bool SettingsWindow::eventFilter(QObject* watched, QEvent* event) {
    // Scans are started from focus only while the state allows scanning.
    if (watched == ui_->ssidCombo && event->type() == QEvent::FocusIn && state_.scanEnabled) {
        // The focus coming back from the list's own popup, or with the whole
        // window, is no new visit to the list: scanning then would rescan
        // after every choice.
        const auto reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason)
            scanNetworksForSsidList();
    }
    return QWidget::eventFilter(watched, event);
}

void SettingsWindow::scanNetworksForSsidList() {
    // scanning_ admits one scan at a time. Only the completion clears it.
    if (scanning_) return;
    scanning_ = true;
    runInBackground(
        *this,
        [timing = setup_.scanTiming, stop = stopScan_.get_token()] {
            return scanWifiNetworks(stop, timing);
        },
        [this](WifiScanResult result) {
            scanning_ = false;
            // A failed scan, or one that found nothing, leaves the list as it was.
            if (!result.scanned) return;
            // Names are trimmed before they are stored, so chooseSsidEntry compares against the
            // same trimmed text the list shows.
            for (auto& network : result.networks) network.ssid = trimmedSsid(network.ssid);
            scannedNetworks_ = std::move(result.networks);
            {
                // The list is refilled quietly. Index 0 selects the first network found, which
                // readControls below takes into the state as the SSID.
                const QSignalBlocker quiet(ui_->ssidCombo);
                ui_->ssidCombo->clear();
                for (const auto& network : scannedNetworks_)
                    ui_->ssidCombo->addItem(QString::fromStdString(network.ssid));
                ui_->ssidCombo->setCurrentIndex(0);
            }
            readControls();
            showState();
        },
        ExchangeLane::Network);
}

void SettingsWindow::chooseSsidEntry(int index) {
    // A typed name that matches no scanned network changes nothing.
    const std::string ssid = ui_->ssidCombo->itemText(index).toStdString();
    const auto network = std::find_if(scannedNetworks_.begin(), scannedNetworks_.end(),
                                      [&](const ScannedNetwork& n) { return n.ssid == ssid; });
    if (network == scannedNetworks_.end()) return;
    readControls();
    // Choosing a scanned network passes its authentication algorithm and cipher along with the
    // name, for the rules to apply.
    state_ = chooseScannedNetwork(std::move(state_), network->ssid, network->authAlgorithm,
                                  network->cipher);
    showState();
}

void SettingsWindow::centreOnScreen() {
    // Without a screen the window is not moved. Otherwise its centre is moved onto the centre of
    // the available area.
    if (QScreen* s = screen()) move(s->availableGeometry().center() - rect().center());
}

void SettingsWindow::readSettings() {
    // A read that is still running delivers what this one would.
    if (reading_) return;
    // beginRead prepares the state before either kind of read.
    state_ = beginRead(std::move(state_));
    if (setup_.mode == SettingsMode::Network) {
        // In network mode the record given in setup is applied at once, with no exchange.
        finishRead(applyRecord(std::move(state_), setup_.record, shared_));
        return;
    }
    // reading_ disables the pages in showState until the USB read ends.
    reading_ = true;
    showState();
    runInBackground(
        *this, [options = setup_.usb] { return readSettingsOverUsb(options); },
        [this](const UsbSettingsRead& read) {
            reading_ = false;
            // reading_ is cleared before finishRead, so the showState inside it enables the pages
            // again.
            finishRead(finishUsbRead(std::move(state_), read, shared_));
        },
        ExchangeLane::UsbPrinter);
}

void SettingsWindow::finishRead(SettingsReadOutcome outcome) {
    state_ = std::move(outcome.state);
    showState();
    // The state is shown before the box opens, so the box appears over the updated fields.
    if (!outcome.errorBox.empty()) messageBoxes().error(outcome.errorBox);
    if (outcome.beep) QApplication::beep();
}

void SettingsWindow::factoryDefault() {
    // Anything but OK in the confirmation cancels the factory default.
    if (messageBoxes().show(kSettingsConfirmCaption, kFactoryDefaultConfirm, BoxIcon::Question,
                            BoxButtons::OkCancel) != BoxAnswer::Ok)
        return;
    // Current edits are read first; the MAC check and the defaults work on this state.
    readControls();
    const FactoryDefaultPlan plan =
        factoryDefaultPlan(setup_.selectedModel, setup_.crossNetMode, shared_);
    const FactoryMacVerdict mac = factoryDefaultMacCheck(state_, setup_.crossNetMode);
    // Complete goes on, Refuse warns and stops, and Ask goes on only if the user confirms.
    switch (mac.check) {
        case FactoryMacCheck::Complete:
            break;
        case FactoryMacCheck::Refuse:
            messageBoxes().show(kSettingsErrorCaption, mac.text, BoxIcon::Warning, BoxButtons::Ok);
            return;
        case FactoryMacCheck::Ask:
            if (messageBoxes().show(kSettingsConfirmCaption, mac.text, BoxIcon::Question,
                                    BoxButtons::OkCancel) != BoxAnswer::Ok)
                return;
            break;
    }
    // The defaults are filled into the state, shown, and then saved like a user's write.
    state_ = fillFactoryDefaults(std::move(state_), plan, setup_.crossNetMode, shared_);
    showState();
    startSave();
}

void SettingsWindow::switchToEthernetInterface() {
    // Refuses while a read, a save or a send is in progress, and while another Ethernet switch
    // runs.
    if (switchingToEthernet_ || reading_ || saving() || sending_) return;
    switchingToEthernet_ = true;
    showState();
    runInBackground(
        *this,
        [options = setup_.usb, timing = setup_.printerTiming] {
            try {
                // Any exception from the transport counts as a failed exchange.
                UsbPrinterTransport transport(options);
                return switchToEthernet(transport, timing);
            } catch (const std::exception&) {
                return EthernetSwitchResult::ExchangeFailed;
            }
        },
        [this](EthernetSwitchResult r) {
            switchingToEthernet_ = false;
            // The printer restarts on its new interface once the user has
            // read the box.
            if (r == EthernetSwitchResult::Switched) messageBoxes().information(kWaitForBeep);
            // Every outcome puts its status line into the message line.
            state_.message = std::string(ethernetSwitchStatusLine(r));
            showState();
        },
        ExchangeLane::UsbPrinter);
}

bool SettingsWindow::requiredFieldsFilled() {
    const EmptyFieldCheck check = checkEmptyFields(state_);
    // Maps each save field to the control that marks it, or null for a value the switch does not
    // name.
    auto control = [this](SaveField f) -> QWidget* {
        switch (f) {
            case SaveField::DeviceName:
                return ui_->deviceNameEdit;
            case SaveField::Ssid:
                return ui_->ssidCombo;
            case SaveField::EnterpriseUser:
                return ui_->enterpriseUserEdit;
            case SaveField::WepKey:
                return ui_->wepKeyEdit;
            case SaveField::WpaPsk:
                return ui_->wpaPskEdit;
        }
        return nullptr;
    };
    // Filled fields are unmarked before the empty ones are marked, so a field filled since the
    // last try loses its mark.
    for (SaveField f : check.filled) markEmpty(control(f), false);
    for (SaveField f : check.empty) markEmpty(control(f), true);
    if (check.ok()) return true;
    // The page holding an empty field is brought to the front before the error box opens.
    switch (check.frontPage) {
        case SettingsPage::SystemInformation:
            ui_->pages->setCurrentWidget(ui_->systemPage);
            break;
        case SettingsPage::NetworkLan:
            ui_->pages->setCurrentWidget(ui_->lanPage);
            break;
        case SettingsPage::NetworkWifi:
            ui_->pages->setCurrentWidget(ui_->wifiPage);
            break;
    }
    messageBoxes().error(kEmptyFields);
    return false;
}

void SettingsWindow::startSave() {
    // One save at a time; the buttons are locked while one runs.
    if (saving() || sending_) return;
    // Cleared before the checks, so a save refused here does not report an earlier success.
    saveSucceeded_ = false;
    if (!requiredFieldsFilled()) return;
    if (messageBoxes().show(kCaptionInformation, kSaveWaitNotice, BoxIcon::Information,
                            BoxButtons::Ok) != BoxAnswer::Ok)
        return;

    const bool usb = setup_.mode == SettingsMode::Usb;
    // Each save gets a new SettingsSave, which replaces the previous one. The path it follows
    // depends on the mode.
    save_ = std::make_unique<SettingsSave>(usb ? SavePath::Usb : SavePath::Network,
                                           shared_.writeOnlyPrtSetting);
    progress_->prepareForSave(qs(kSaveProgressText));
    // The first step is applied before the record is built. savedRecord_ is kept because runCheck
    // validates the same record later.
    applySaveStep(save_->start());
    savedRecord_ = recordFromSettingsForm(state_, shared_);
    // USB mode writes over USB. In network mode, crossNetMode 1 reaches across subnets first; any
    // other value sends directly.
    if (usb)
        writeOverUsb(savedRecord_);
    else if (setup_.crossNetMode == 1)
        reachAcrossSubnets(savedRecord_);
    else
        sendOverNetwork(savedRecord_);
}

void SettingsWindow::writeOverUsb(const ModuleRecord& record) {
    // sending_ makes saveTick wait until the write reports back.
    sending_ = true;
    runInBackground(
        *this, [options = setup_.usb, record] { return writeSettingsOverUsb(options, record); },
        [this](const UsbSettingsWrite& out) {
            sending_ = false;
            // Three outcomes: the port did not open (with an error box), the write failed, or the
            // record was written.
            if (!out.opened()) {
                messageBoxes().error(kSaveUsbConfigError);
                applySaveStep(save_->usbOpenFailed());
            } else if (!out.ok()) {
                applySaveStep(save_->usbWriteFailed());
            } else {
                applySaveStep(save_->usbWritten());
            }
        },
        ExchangeLane::UsbPrinter);
}

void SettingsWindow::reachAcrossSubnets(const ModuleRecord& record) {
    // A source address that does not parse fails the save before any route work.
    const auto device = parseIpv4(setup_.sourceIp);
    if (!device) {
        applySaveStep(save_->sendFailed(kTcpConnectingFail));
        return;
    }
    if (!setup_.routes) {
        // Nothing to plant the entries with: the printer is tried as it is.
        sendOverNetwork(record);
        return;
    }
    // The reach reports from its worker: the message list hears it on the
    // GUI thread, and not at all once the window is gone.
    auto memo = [window = QPointer<SettingsWindow>(this)](const std::string& line) {
        QMetaObject::invokeMethod(qApp, [window, line] {
            if (window && window->setup_.memo) window->setup_.memo(line);
        });
    };
    // reach_ is shared with the worker's copy, so the reach outlives a reset of reach_ while it
    // still runs.
    reach_ = std::make_shared<CrossSubnetReach>(*setup_.routes, setup_.saveTiming.crossSubnet,
                                                setup_.trace, memo);
    sending_ = true;
    runInBackground(
        *this,
        [reach = reach_, device = htonl(*device), mac = macFromText(state_.values.macAddress),
         stop = stopReach_.get_token()] { return reach->reach(device, mac, stop); },
        [this, record](CrossSubnetResult r) {
            sending_ = false;
            // On success reach_ is kept: its entries live until the progress window closes (see
            // progressClosed).
            if (r == CrossSubnetResult::Reachable) {
                sendOverNetwork(record);
                return;
            }
            // Any other result drops the reach. Only Unreachable also opens the error box.
            reach_.reset();
            if (r == CrossSubnetResult::Unreachable) messageBoxes().error(kTcpConnectingFailBox);
            applySaveStep(save_->sendFailed(crossSubnetMessage(r)));
        });
}

void SettingsWindow::sendOverNetwork(const ModuleRecord& record) {
    const auto device = parseIpv4(setup_.sourceIp);
    // An address that does not parse gives SendFailed without opening the endpoint.
    EndpointResult rc = device ? endpoint_.open(*device) : EndpointResult::SendFailed;
    if (rc == EndpointResult::Ok) {
        // A new notifier is made only when there is none or the endpoint's socket changed. The old
        // one is deleted first.
        if (!incoming_ || incoming_->socket() != endpoint_.fd()) {
            delete incoming_;
            incoming_ = new QSocketNotifier(endpoint_.fd(), QSocketNotifier::Read, this);
            connect(incoming_, &QSocketNotifier::activated, this, &SettingsWindow::repliesArrived);
        }
        // A late reply to an earlier save is not this one's.
        endpoint_.discardPending();
        // The framed protocol sends one request. Otherwise writeLegacy sends the record with the
        // legacy pause taken from the Wi-Fi timing.
        rc = setup_.framedProtocol
                 ? endpoint_.send(settingsWriteRequest(record))
                 : writeLegacy(endpoint_, record,
                               legacyWritePause(Deliverable::mgr, setup_.saveTiming.wifi));
    }
    if (rc != EndpointResult::Ok) {
        reach_.reset();
        // When the address did not parse, EINVAL is reported as the error. An existing reach is
        // dropped on failure.
        applySaveStep(save_->sendFailed(
            endpointErrorText(rc, device ? endpoint_.error() : EINVAL, kWifiLocalPort)));
        return;
    }
    // The step machine is told which protocol was used, since the replies it waits for depend on
    // it.
    applySaveStep(save_->networkSent(setup_.framedProtocol));
}

void SettingsWindow::repliesArrived() {
    // Every waiting datagram is read. Without a save they are read and dropped.
    while (auto datagram = endpoint_.receive()) {
        if (!save_) continue;
        if (auto step = save_->onReply(*datagram)) applySaveStep(*step);
    }
}

void SettingsWindow::saveTick() {
    // The record still on its way, or a check running: the tick waits.
    if (!save_ || sending_ || save_->awaitingCheck()) return;
    // The step is told whether the progress window has been closed.
    applySaveStep(save_->onTick(progress_->isClosed()));
}

void SettingsWindow::runCheck(SaveRequest request) {
    const RecordLayout* layout = &layoutFor(Deliverable::mgr, state_.layout);
    runInBackground(
        *this,
        [options = setup_.usb, record = savedRecord_, layout, request] {
            try {
                UsbPrinterChannel channel(options);
                return request == SaveRequest::Validate ? channel.validateRecord(record, *layout)
                                                        : channel.checkConnection();
            } catch (const std::exception&) {
                return UsbCheckResult::ExchangeError;
            }
        },
        [this, request](UsbCheckResult r) {
            // A validation result and a link-check result go to separate steps of the save.
            applySaveStep(request == SaveRequest::Validate ? save_->validationDone(r)
                                                           : save_->linkCheckDone(r));
        },
        ExchangeLane::UsbPrinter);
}

void SettingsWindow::applySaveStep(const SaveStep& step) {
    if (setup_.trace)
        for (const std::string& line : step.trace) setup_.trace(line);
    // A step that disables the buttons locks them in showState. The read button is locked only in
    // USB mode.
    buttonsLocked_ = !step.buttonsEnabled;
    readLocked_ = setup_.mode == SettingsMode::Usb && !step.readEnabled;
    if (step.message) state_.message = *step.message;
    showState();

    if (step.progressText) progress_->setMessage(QString::fromStdString(*step.progressText));
    if (step.progressBar) progress_->setPosition(*step.progressBar);
    if (step.showProgress) {
        // The progress window is centred over this window before it is shown.
        progress_->move(geometry().center() - progress_->rect().center());
        progress_->show();
    }
    if (step.closeProgress) progress_->close();
    // The progress window's button is ended only while that window is visible.
    if (step.progressButtonEnabled && progress_->isVisible()) progress_->endWait();

    // The timer follows the step: it is stopped, or started only if it is not already running, so
    // its phase is kept.
    if (!step.timerRunning)
        saveTimer_.stop();
    else if (!saveTimer_.isActive())
        saveTimer_.start();
    // A requested USB check runs in the background, and its result comes back as another step.
    if (step.request != SaveRequest::None) runCheck(step.request);
    if (step.ended) {
        // The outcome is recorded before the signal, so the receivers of saveEnded can read it.
        saveSucceeded_ = save_->succeeded();
        emit saveEnded();
    }
}

void SettingsWindow::progressClosed() {
    // The cross-subnet entries live as long as the save's progress window.
    reach_.reset();
}

template <class Rule>
void SettingsWindow::listChanged(Rule rule) {
    readControls();
    state_ = rule(std::move(state_));
    showState();
}

void SettingsWindow::readControls() {
    SettingsFormValues& v = state_.values;
    v.deviceName = ui_->deviceNameEdit->text().toStdString();
    v.ipAddress = ui_->ipAddressEdit->address();
    // Mask and gateway are read only when their controls exist, so a layout without them keeps the
    // state's values.
    if (state_.maskGatewayControlsExist) {
        v.subnetMask = ui_->subnetMaskEdit->address();
        v.gateway = ui_->gatewayEdit->address();
    }
    // The SSID comes from the list's edit text, so a typed name counts as well as a picked one.
    v.ssid = ui_->ssidCombo->currentText().toStdString();
    // Through the rule, so that a field that is off keeps nothing.
    state_ = setKeyText(std::move(state_), SettingsKeyField::WepKey,
                        ui_->wepKeyEdit->text().toStdString());
    state_ = setKeyText(std::move(state_), SettingsKeyField::WpaPsk,
                        ui_->wpaPskEdit->text().toStdString());
    state_ = setKeyText(std::move(state_), SettingsKeyField::EnterpriseUser,
                        ui_->enterpriseUserEdit->text().toStdString());
}

void SettingsWindow::showState() {
    const SettingsFormState& s = state_;
    const SettingsFormValues& v = s.values;
    // The controls take the state quietly: only the user's changes run rules.
    const QSignalBlocker q1(ui_->ipModeCombo), q2(ui_->wifiModeCombo), q3(ui_->authModeCombo),
        q4(ui_->encryTypeCombo), q5(ui_->autoDisconnectCombo), q6(ui_->usingPingCombo),
        q7(ui_->wirelessModeCombo), q8(ui_->ssidCombo);

    // "System Information".
    putText(ui_->modelNameEdit, v.modelName);
    putText(ui_->deviceNameEdit, v.deviceName);
    putText(ui_->macAddressEdit, v.macAddress);
    putText(ui_->firmwareVersionEdit, v.moduleVersion);

    // "Network LAN".
    fill(ui_->ipModeCombo, ipModeItems(), v.ipMode);
    // The lists are refilled first and then enabled or hidden as the state says.
    ui_->ipModeCombo->setEnabled(s.ipModeEnabled);
    putAddress(ui_->ipAddressEdit, v.ipAddress);
    ui_->ipAddressEdit->setEnabled(s.addressesEnabled);
    for (IpAddressEdit* e : {ui_->subnetMaskEdit, ui_->gatewayEdit}) {
        // A layout without mask and gateway has no controls for them.
        e->setVisible(s.maskGatewayControlsExist);
        // The mask and gateway fields are editable only when both flags allow it.
        e->setEnabled(s.maskGatewayEnabled && s.addressesEnabled);
    }
    if (s.maskGatewayControlsExist) {
        putAddress(ui_->subnetMaskEdit, v.subnetMask);
        putAddress(ui_->gatewayEdit, v.gateway);
    }
    ui_->subnetMaskLabel->setEnabled(s.maskGatewayEnabled);
    ui_->gatewayLabel->setEnabled(s.maskGatewayEnabled);
    putText(ui_->tcpPortEdit, v.tcpPort);
    putText(ui_->udpPortEdit, v.udpPort);
    fill(ui_->autoDisconnectCombo, enabledItems(), v.autoDisconnect);
    ui_->autoDisconnectCombo->setEnabled(s.autoDisconnectEnabled);
    ui_->autoDisconnectCombo->setVisible(s.autoDisconnectShown);
    ui_->autoDisconnectLabel->setVisible(s.autoDisconnectShown);
    fill(ui_->usingPingCombo, enabledItems(), v.usingPing);
    ui_->usingPingCombo->setVisible(s.usingPingShown);
    ui_->usingPingLabel->setVisible(s.usingPingShown);

    // "Network Wi-Fi".
    ui_->wifiGroup->setVisible(s.wifiGroupShown);
    fill(ui_->wifiModeCombo, wifiModeItems(), v.wifiMode);
    ui_->wifiModeCombo->setEnabled(s.wifiModeEnabled);
    // The edit text is replaced only when it differs, so typing in the list is not disturbed.
    if (ui_->ssidCombo->currentText() != QString::fromStdString(v.ssid))
        ui_->ssidCombo->setEditText(QString::fromStdString(v.ssid));
    fill(ui_->authModeCombo, s.authItems, v.authMode);
    fill(ui_->encryTypeCombo, s.encryItems, v.encryType);
    keyField(ui_->wepKeyEdit, s.wepKeyEnabled, v.wepKey);
    keyField(ui_->wpaPskEdit, s.wpaPskEnabled, v.wpaPsk);
    // WPA2-Enterprise: the user field stands where the WEP key stands, and
    // the PSK field takes the password.
    ui_->wepKeyLabel->setVisible(s.keyLabelsShown);
    ui_->wpaPskLabel->setVisible(s.keyLabelsShown);
    ui_->wepKeyEdit->setVisible(!s.enterpriseShown);
    ui_->enterpriseUserLabel->setVisible(s.enterpriseShown);
    ui_->enterprisePasswordLabel->setVisible(s.enterpriseShown);
    ui_->enterpriseUserEdit->setVisible(s.enterpriseShown);
    keyField(ui_->enterpriseUserEdit, s.enterpriseUserEnabled, v.enterpriseUser);
    // The items are loaded without a selection, and the index is set from the stored mode. A mode
    // past the last item, such as 5 with three items, shows no selection.
    fill(ui_->wirelessModeCombo, s.profile.wirelessItems, {});
    ui_->wirelessModeCombo->setCurrentIndex(
        v.wirelessMode < ui_->wirelessModeCombo->count() ? v.wirelessMode : -1);
    ui_->wirelessModeCombo->setEnabled(s.wirelessModeEnabled);
    ui_->wirelessModeCombo->setVisible(s.wirelessModeShown);
    ui_->wirelessModeLabel->setVisible(s.wirelessModeShown);

    // Buttons and message line. A USB read keeps the window from being
    // edited as well: its result replaces every field.
    // A save locks them from sending to its end.
    // So does "SWITCH ETHERNET" while it talks to the printer.
    const bool locked = buttonsLocked_ || switchingToEthernet_;
    // Write and factory default need the state's permission and no lock from a save or an Ethernet
    // switch.
    ui_->writeSettingButton->setEnabled(s.writeEnabled && !locked);
    ui_->factoryDefaultButton->setEnabled(s.factoryDefaultEnabled && !locked);
    ui_->switchEthernetButton->setVisible(s.switchEthernetShown);
    ui_->switchEthernetButton->setEnabled(s.switchEthernetEnabled && !locked);
    ui_->readSettingButton->setVisible(s.readShown);
    // The read button follows readLocked_ rather than buttonsLocked_, so a network save leaves it
    // usable.
    ui_->readSettingButton->setEnabled(s.readEnabled && !readLocked_ && !switchingToEthernet_);
    // All pages are disabled while a USB read runs.
    ui_->pages->setEnabled(!reading_);
    putText(ui_->messageLine, s.message);
}

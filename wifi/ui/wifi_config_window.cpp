/*
 * Runs one module's configuration window. The form shows a WifiFormState built by showSettings,
 * and every user change to a list goes through readControls, then a pure rule on the state, then
 * showState, so the state stays the single source of what the form shows. Saving sends the form's
 * record over the UDP endpoint in the framed or legacy style and leaves timing, messages and
 * button states to saveWait_, whose steps apply() carries out. Incoming datagrams arrive through a
 * socket notifier in datagramsArrived. On the full form, printer reads and switch writes run in
 * the background over TCP, and the Wi-Fi scan runs on its own lane.
 */
#include "wifi/ui/wifi_config_window.h"

#include <QCloseEvent>
#include <QFormLayout>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QSocketNotifier>
#include <cerrno>

#include "printer/printer_sequences.h"
#include "printer/tcp_printer_transport.h"
#include "shell/file_dialogs.h"
#include "shell/message_boxes.h"
#include "shell/ui/background_call.h"
#include "shell/ui/program_entry.h"
#include "ui_wifi_config_window.h"
#include "widgets/ip_address_edit.h"
#include "widgets/ip_text.h"
#include "widgets/off_field.h"
#include "wifi/config_export.h"
#include "wifi/ui/switch_bank_tabs.h"

namespace {

QString qs(std::string_view s) {
    // Each byte becomes one Latin-1 character; no UTF-8 decoding is done.
    return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size()));
}
std::string text(const QLineEdit* e) {
    return e->text().toStdString();
}
// The selected item's text; a list showing a value it does not offer (see
// fill) gives that value.
std::string selected(const QComboBox* c) {
    // A non-editable list with nothing selected gives an empty string. An editable list, set up by
    // fill for an unknown value, gives its edit text even at index -1.
    if (c->currentIndex() < 0 && !c->isEditable()) return {};
    return c->currentText().toStdString();
}
// Loads `items` and selects `value`. A value the list does not offer stays on
// show as the list's text, the way the module reported it.
void fill(QComboBox* c, std::span<const std::string_view> items, const std::string& value) {
    c->clear();
    for (std::string_view item : items) c->addItem(qs(item));
    // An empty value selects nothing (index -1), so the list shows blank.
    const int i = value.empty() ? -1 : c->findText(QString::fromStdString(value));
    if (i < 0 && !value.empty()) {
        // For a value the list lacks, the list becomes editable with that text shown read-only.
        // readControls then reads the same text back, so a save sends the module's value
        // unchanged.
        c->setEditable(true);
        c->setCurrentIndex(-1);
        c->setEditText(QString::fromStdString(value));
        c->lineEdit()->setReadOnly(true);
    } else {
        // Made non-editable each time, because a later fill with a known value must drop the
        // read-only text left by an earlier one.
        c->setEditable(false);
        c->setCurrentIndex(i);
    }
}
void fill(QComboBox* c, const std::vector<std::string_view>& items, const std::string& value) {
    fill(c, std::span<const std::string_view>(items), value);
}
template <class Items, class Text>
void addItems(QComboBox* c, const Items& items, Text text) {
    for (const auto& item : items) c->addItem(qs(text(item)));
}
int comboIndex(std::size_t i) {
    return static_cast<int>(i);
}
std::size_t listIndex(const QComboBox* c) {
    // Index -1 (nothing selected) is taken as 0, the first item.
    return static_cast<std::size_t>(std::max(0, c->currentIndex()));
}

// What a port 9100 read hands back to the window.
struct PrinterReadOutcome {
    PrinterReadResult result = PrinterReadResult::Stopped;
    PrinterSettings settings;
};

// A blank address field reads as 0, so 0 is shown as blank.
void putAddress(IpAddressEdit* e, std::uint32_t a) {
    if (a == 0)
        e->clear();
    else
        e->setAddress(a);
}
// Takes the row of `field` out of `form` and hides its label and field.
// Whether the row was still there.
bool dropRow(QFormLayout* form, QWidget* field) {
    int row = -1;
    QFormLayout::ItemRole role{};
    // row stays -1 when the widget is no longer in the form, which is how a second call for an
    // already dropped row returns false.
    form->getWidgetPosition(field, &row, &role);
    if (row < 0) return false;
    const QFormLayout::TakeRowResult taken = form->takeRow(row);
    for (QLayoutItem* item : {taken.labelItem, taken.fieldItem}) {
        if (!item) continue;
        if (item->widget()) item->widget()->hide();
        delete item;  // the layout item, not the widget
    }
    return true;
}
// "*.bin|*.bin": description and pattern in turn.
std::vector<FileFilter> filters(std::string_view pairs) {
    std::vector<FileFilter> out;
    while (!pairs.empty()) {
        const auto bar = pairs.find('|');
        const std::string_view description = pairs.substr(0, bar);
        std::string_view pattern = description;
        // Trace for "A|*.a|B|*.b": the first pass takes description "A" and pattern "*.a", the
        // second "B" and "*.b". A final description with no pattern after it is used as its own
        // pattern.
        pairs = bar == std::string_view::npos ? std::string_view() : pairs.substr(bar + 1);
        if (!pairs.empty()) {
            const auto next = pairs.find('|');
            pattern = pairs.substr(0, next);
            pairs = next == std::string_view::npos ? std::string_view() : pairs.substr(next + 1);
        }
        out.push_back({std::string(description), std::string(pattern)});
    }
    return out;
}

}  // namespace

// Fills the fixed lists once, shows the empty printer settings and trims the form to profile_,
// which depends on the program and on whether the switches enable IP configuration. The module's
// values wait for the first showEvent.
WifiConfigWindow::WifiConfigWindow(WifiWindowHost host, WifiModuleSettings settings,
                                   QWidget* parent)
    : QWidget(parent),
      host_(std::move(host)),
      ui_(std::make_unique<Ui::WifiConfigWindow>()),
      settings_(std::move(settings)),
      profile_(wifiFormProfile(host_.program, host_.switches.ipConfigEnabled != 0)),
      saveWait_(saveWaitKindFor(host_.program)),
      saveWaitTimer_(new QTimer(this)) {
    ui_->setupUi(this);
    // The pages are passed in bank order, SW1 first.
    switchTabs_ = new SwitchBankTabs({ui_->softwareSwitch1Page, ui_->softwareSwitch2Page,
                                      ui_->softwareSwitch3Page, ui_->softwareSwitch4Page},
                                     this);
    setWindowFlag(Qt::Window);
    // The window deletes itself when closed, so the destructor's stop requests run at close.
    setAttribute(Qt::WA_DeleteOnClose);
    for (std::string_view item : ipModeItems()) ui_->ipModeCombo->addItem(qs(item));
    for (std::string_view item : wifiModeItems()) ui_->wifiModeCombo->addItem(qs(item));
    for (std::string_view item : wirelessModeItems()) ui_->wirelessModeCombo->addItem(qs(item));
    ui_->wepKeyEdit->setMaxLength(kWepKeyMaxLength);
    ui_->wpaPskEdit->setMaxLength(kWpaPskMaxLength);
    addItems(ui_->selectCodePageCombo, kCodePages, [](const CodePageRow& r) { return r.listText; });
    addItems(ui_->codePageNameCombo, kCodePages, [](const CodePageRow& r) { return r.name; });
    addItems(ui_->selectCharacterSetCombo, kCharacterSets,
             [](const CharacterSetRow& r) { return r.listText; });
    addItems(ui_->selectPrintDensityCombo, kPrintDensities, [](std::string_view t) { return t; });
    addItems(ui_->selectNewFontCombo, kNewFontChoices, [](std::string_view t) { return t; });
    showPrinterSettings();
    applyProfile();
    showMessage(kWelcomeMessage);

    saveWaitTimer_->setObjectName("saveWaitTimer");
    // tick drives saveWait_; the timer runs only while a step asks for it.
    saveWaitTimer_->setInterval(host_.timing.tick);
    connect(saveWaitTimer_, &QTimer::timeout, this, &WifiConfigWindow::tick);

    connect(ui_->saveButton, &QPushButton::clicked, this, &WifiConfigWindow::saveToModule);
    connect(ui_->refreshButton, &QPushButton::clicked, this, &WifiConfigWindow::refresh);
    connect(ui_->exportButton, &QPushButton::clicked, this, &WifiConfigWindow::exportConfiguration);
    connect(ui_->abortButton, &QPushButton::clicked, this, &QWidget::close);
    connect(ui_->pages, &QTabWidget::currentChanged, this, &WifiConfigWindow::showPageButtons);
    connect(ui_->readPrinterInfoButton, &QPushButton::clicked, this,
            &WifiConfigWindow::readPrinterInfo);
    connect(ui_->writeSwitchButton, &QPushButton::clicked, this,
            &WifiConfigWindow::writeSoftwareSwitch);
    connect(ui_->selectCodePageCombo, &QComboBox::currentIndexChanged, this,
            &WifiConfigWindow::codePageChosen);

    connect(ui_->ipModeCombo, &QComboBox::currentTextChanged, this,
            [this](const QString& t) { listChanged(&selectIpMode, t); });
    connect(ui_->wifiModeCombo, &QComboBox::currentTextChanged, this,
            [this](const QString& t) { listChanged(&selectWifiMode, t); });
    connect(ui_->authModeCombo, &QComboBox::currentTextChanged, this,
            [this](const QString& t) { listChanged(&selectAuthMode, t); });
    connect(ui_->encryModeCombo, &QComboBox::currentTextChanged, this,
            [this](const QString& t) { listChanged(&selectEncryType, t); });
    // This list reports an index rather than text, so it calls its own rule instead of going
    // through listChanged.
    connect(ui_->wirelessModeCombo, &QComboBox::currentIndexChanged, this, [this](int index) {
        readControls();
        state_ = selectWirelessMode(std::move(state_), index);
        showState();
    });
    connect(ui_->wifiScanButton, &QPushButton::clicked, this, &WifiConfigWindow::scanWifi);
    // textActivated fires only for a user's choice, including choosing the same entry again, and
    // not when a scan refills the list.
    connect(ui_->apListCombo, &QComboBox::textActivated, this, [this](const QString& entry) {
        readControls();
        state_ = chooseApEntry(std::move(state_), entry.toStdString());
        showState();
    });
}

WifiConfigWindow::~WifiConfigWindow() {
    // An exchange still running is not waited for: it gives up at its next
    // wait and its result goes nowhere.
    printerStop_.request_stop();
    scanStop_.request_stop();
    // The notifier goes before the endpoint closes the socket it watches.
    delete incoming_;
}

void WifiConfigWindow::applyProfile() {
    const bool full = profile_.fullForm;
    if (!full) {
        // The earlier form: one page, no scan and no printer pages.
        ui_->pages->setTabText(ui_->pages->indexOf(ui_->printerSettingPage), "Basic Settings");
        for (QWidget* page : {ui_->printerInfoPage, ui_->softwareSwitchPage,
                              ui_->additionalSwitchPage, ui_->logHistoryPage})
            ui_->pages->removeTab(ui_->pages->indexOf(page));
    }
    ui_->refreshButton->setVisible(!full);
    ui_->exportButton->setVisible(!full);
    ui_->wifiScanButton->setVisible(full);
    ui_->readPrinterInfoButton->setVisible(full);
    // Hidden at first; showPageButtons shows it on the full form's other pages.
    ui_->writeSwitchButton->setVisible(false);
    // These are the buttons a save's wait enables and disables as a group: the full form has only
    // Save among them, the earlier form also Refresh and Export.
    actionButtons_ =
        full ? std::vector<QPushButton*>{ui_->saveButton}
             : std::vector<QPushButton*>{ui_->refreshButton, ui_->saveButton, ui_->exportButton};
    updateButtons();
}

void WifiConfigWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Only the first showing fills the controls: a window restored from the
    // task bar is shown again and must keep the user's edits.
    if (!filled_ && !event->spontaneous()) {
        filled_ = true;
        ui_->abortButton->setText(qs(kAbortCaption));
        ui_->abortButton->setEnabled(true);
        // Built from the settings given to the constructor; a later Refresh answer replaces state_
        // in datagramsArrived.
        state_ = showSettings(profile_, settings_);
        showState();
    }
}

void WifiConfigWindow::closeEvent(QCloseEvent* event) {
    saveWaitTimer_->stop();
    // Tells the host, by the module's MAC, that this window is closing; the save timer is stopped
    // first so that no tick runs during the close.
    if (host_.markClosed) host_.markClosed(host_.mac);
    QWidget::closeEvent(event);
}

void WifiConfigWindow::showState() {
    const WifiFormValues& v = state_.values;
    // The controls take the state quietly: only the user's changes run rules.
    const QSignalBlocker q1(ui_->ipModeCombo), q2(ui_->wifiModeCombo), q3(ui_->authModeCombo),
        q4(ui_->encryModeCombo), q5(ui_->wirelessModeCombo);

    ui_->modelNameEdit->setText(QString::fromStdString(v.modelName));
    ui_->deviceNameEdit->setText(QString::fromStdString(v.deviceName));
    // fill reloads the items each time, so authItems and encryItems may differ from one call to
    // the next as the rules change them.
    fill(ui_->ipModeCombo, ipModeItems(), v.ipMode);
    putAddress(ui_->ipAddressEdit, v.ipAddress);
    putAddress(ui_->subnetMaskEdit, v.subnetMask);
    putAddress(ui_->gatewayEdit, v.gateway);
    ui_->tcpPortEdit->setText(QString::fromStdString(v.tcpPort));
    ui_->udpPortEdit->setText(QString::fromStdString(v.udpPort));
    fill(ui_->wifiModeCombo, wifiModeItems(), v.wifiMode);
    ui_->macAddressEdit->setText(QString::fromStdString(v.macAddress));
    ui_->ssidEdit->setText(QString::fromStdString(v.ssid));
    // A covered key shows nothing: the module keeps both keys in one slot,
    // so the field the encryption does not use would show the other key.
    ui_->wepKeyEdit->setText(state_.wepKeyCovered ? QString() : QString::fromStdString(v.wepKey));
    ui_->wpaPskEdit->setText(state_.wpaPskCovered ? QString() : QString::fromStdString(v.wpaPsk));
    fill(ui_->authModeCombo, state_.authItems, v.authMode);
    fill(ui_->encryModeCombo, state_.encryItems, v.encryType);
    ui_->autoDisconnectCheck->setChecked(v.autoDisconnect);
    // Runs under the blocker, so setting the index does not call selectWirelessMode.
    ui_->wirelessModeCombo->setCurrentIndex(v.wirelessMode);
    ui_->firmwareVersionEdit->setText(QString::fromStdString(v.moduleVersion));

    ui_->ipModeCombo->setEnabled(state_.ipModeEnabled);
    ui_->ipAddressEdit->setEnabled(state_.addressesEnabled);
    ui_->subnetMaskEdit->setEnabled(state_.addressesEnabled);
    ui_->gatewayEdit->setEnabled(state_.addressesEnabled);
    ui_->wifiModeCombo->setEnabled(state_.wifiModeEnabled);
    // Key fields covered by the current encryption get the Covered look and cannot be edited.
    setFieldOn(ui_->wepKeyEdit, !state_.wepKeyCovered, OffLook::Covered);
    setFieldOn(ui_->wpaPskEdit, !state_.wpaPskCovered, OffLook::Covered);

    // A module's fields do not change while its window is open (a read-back
    // comes from the same module), so a row it lacks is taken out for good and
    // gives its room to the others.
    const struct {
        QFormLayout* form;
        QWidget* field;
        bool shown;
    } rows[] = {
        {ui_->networkLeftLayout, ui_->subnetMaskEdit, state_.showsMaskGateway},
        {ui_->networkLeftLayout, ui_->gatewayEdit, state_.showsMaskGateway},
        {ui_->networkLeftLayout, ui_->firmwareVersionEdit, state_.showsModuleVersion},
        {ui_->wifiLayout, ui_->autoDisconnectCheck, state_.showsAutoDisconnect},
        {ui_->wifiLayout, ui_->wirelessModeCombo, state_.showsWirelessMode},
        {ui_->wifiLayout, ui_->apListCombo, state_.showsApList},
    };
    bool dropped = false;
    for (const auto& r : rows)
        if (!r.shown) dropped = dropRow(r.form, r.field) || dropped;
    // Now, not at the next event: the window is already on screen.
    if (dropped) layout()->activate();
}

void WifiConfigWindow::readControls() {
    WifiFormValues& v = state_.values;
    v.modelName = text(ui_->modelNameEdit);
    v.deviceName = text(ui_->deviceNameEdit);
    v.ipMode = selected(ui_->ipModeCombo);
    // A blank address field reads as 0, matching putAddress.
    v.ipAddress = ui_->ipAddressEdit->address();
    v.subnetMask = ui_->subnetMaskEdit->address();
    v.gateway = ui_->gatewayEdit->address();
    v.tcpPort = text(ui_->tcpPortEdit);
    v.udpPort = text(ui_->udpPortEdit);
    v.wifiMode = selected(ui_->wifiModeCombo);
    v.macAddress = text(ui_->macAddressEdit);
    v.ssid = text(ui_->ssidEdit);
    // A covered field keeps its value under the cover.
    if (!state_.wepKeyCovered) v.wepKey = text(ui_->wepKeyEdit);
    if (!state_.wpaPskCovered) v.wpaPsk = text(ui_->wpaPskEdit);
    v.authMode = selected(ui_->authModeCombo);
    v.encryType = selected(ui_->encryModeCombo);
    v.autoDisconnect = ui_->autoDisconnectCheck->isChecked();
    // Index -1 is stored as 0.
    v.wirelessMode = std::max(0, ui_->wirelessModeCombo->currentIndex());
    v.moduleVersion = text(ui_->firmwareVersionEdit);
}

void WifiConfigWindow::listChanged(WifiFormState (*rule)(WifiFormState, std::string_view),
                                   const QString& text) {
    readControls();
    // The rule takes the whole state plus the new text and returns the next state; showState then
    // redraws every control from it.
    state_ = rule(std::move(state_), text.toStdString());
    showState();
}

int WifiConfigWindow::checkBeforeSave() {
    readControls();
    // The leading :: calls the free check of the same name, not this member.
    const WifiCheckResult r = ::checkBeforeSave(state_.values);
    switch (r.outcome) {
        case WifiCheckOutcome::Valid:
            return 0;
        case WifiCheckOutcome::Refused:
            messageBoxes().error(r.message);
            focusControl(r.control);
            return -1;
        case WifiCheckOutcome::ConversionError:
            // host_.memo records the check's name before the exception box is shown.
            if (host_.memo) host_.memo(qs(kWifiCheckBeforeSaveName));
            showStandardException(r.message.c_str());
            return -1;
    }
    // Reached only for an outcome outside the three handled above.
    return -1;
}

QWidget* WifiConfigWindow::control(WifiControl c) const {
    if (c == WifiControl::none) return nullptr;
    // Controls are looked up by object name, so wifiControlName must give the name set in the
    // form; if no child has that name, the result is nullptr and nothing takes focus.
    return findChild<QWidget*>(qs(wifiControlName(c)));
}

void WifiConfigWindow::focusControl(WifiControl c) {
    QWidget* w = control(c);
    if (!w) return;
    if (auto* ip = qobject_cast<IpAddressEdit*>(w))
        ip->focusFirst();
    else
        w->setFocus();
}

bool WifiConfigWindow::openEndpoint() {
    const auto module = parseIpText(QString::fromStdString(host_.moduleAddress));
    // An unparsable module address is reported as SendFailed, with EINVAL as the error number.
    const EndpointResult r = module ? endpoint_.open(*module) : EndpointResult::SendFailed;
    if (r != EndpointResult::Ok) {
        if (host_.memo)
            host_.memo(QString::fromStdString(
                endpointErrorText(r, module ? endpoint_.error() : EINVAL, kWifiLocalPort)));
        return false;
    }
    // The notifier is rebuilt only when the endpoint's descriptor differs from the one it watches;
    // otherwise the existing connection is kept.
    if (!incoming_ || incoming_->socket() != endpoint_.fd()) {
        delete incoming_;
        incoming_ = new QSocketNotifier(endpoint_.fd(), QSocketNotifier::Read, this);
        connect(incoming_, &QSocketNotifier::activated, this, &WifiConfigWindow::datagramsArrived);
    }
    return true;
}

void WifiConfigWindow::saveToModule() {
    readControls();
    const ModuleRecord record = recordFromForm(state_);
    if (!openEndpoint()) {
        apply(saveWait_.sendFailed());
        return;
    }
    // A late reply to an earlier save must not count for this one.
    endpoint_.discardPending();
    // A save ends any pending Refresh, so a legacy record that arrives during or after the save is
    // not shown as its answer.
    refreshPending_ = false;
    // saveWait_'s kind, fixed from the program at construction, picks the datagram form; the
    // legacy path gets mgr's pause or zero.
    const EndpointResult sent =
        saveWait_.kind() == SaveWaitKind::FramedReply
            ? endpoint_.send(settingsWriteRequest(record))
            : writeLegacy(endpoint_, record, legacyWritePause(host_.program, host_.timing));
    if (sent != EndpointResult::Ok) {
        if (host_.memo)
            host_.memo(
                QString::fromStdString(endpointErrorText(sent, endpoint_.error(), kWifiLocalPort)));
        apply(saveWait_.sendFailed());
        return;
    }
    // start() hands back the first step of the wait, and apply carries out its message, buttons
    // and timer.
    apply(saveWait_.start());
}

void WifiConfigWindow::refresh() {
    if (!openEndpoint()) return;
    endpoint_.discardPending();
    if (endpoint_.send(kLegacyRead) != EndpointResult::Ok) {
        if (host_.memo)
            host_.memo(QString::fromStdString(
                endpointErrorText(EndpointResult::SendFailed, endpoint_.error(), kWifiLocalPort)));
        return;
    }
    // A Refresh keeps no timer; the flag stays set until a legacy record arrives or a save clears
    // it.
    refreshPending_ = true;
}

void WifiConfigWindow::exportConfiguration() {
    // An export writes only values that pass the same check a save uses.
    if (checkBeforeSave() != 0) return;
    const auto path =
        fileDialogs().saveFile(std::string(kExportDialogTitle), filters(kExportDialogFilter),
                               std::string(kExportDefaultSuffix));
    if (!path) return;
    if (::exportConfiguration(*path, state_.values, messageBoxes()) == ExportResult::Ok)
        messageBoxes().finished(kExportFinished);
}

void WifiConfigWindow::tick() {
    const SaveWaitStep step = saveWait_.onTick();
    // A failed read-back send is only logged; the step is applied anyway, so the wait's own timing
    // decides the outcome.
    if (step.sendReadBack && endpoint_.send(kLegacyRead) != EndpointResult::Ok && host_.memo)
        host_.memo(QString::fromStdString(
            endpointErrorText(EndpointResult::SendFailed, endpoint_.error(), kWifiLocalPort)));
    apply(step);
}

void WifiConfigWindow::datagramsArrived() {
    // Reads until receive gives nothing, so every datagram queued since the notifier fired is
    // handled in one call.
    while (auto datagram = endpoint_.receive()) {
        // While a save waits, every datagram goes to saveWait_, including a legacy record; a
        // Refresh answer is looked for only outside a save.
        if (saveWait_.waiting()) {
            saveWait_.onDatagram(*datagram);
            continue;
        }
        if (!refreshPending_) continue;
        const ModuleAnswer answer = parseModuleAnswer(*datagram, endpoint_.module());
        // Write replies and unrecognised datagrams are skipped while a Refresh waits.
        if (answer.kind != ModuleAnswerKind::LegacyRecord) continue;
        refreshPending_ = false;
        WifiModuleSettings fresh = settingsFromRecord(host_.program, answer.record);
        // The parsed info, whose addresses are the sender's, replaces whatever settingsFromRecord
        // filled in.
        fresh.info = answer.info;
        state_ = showSettings(profile_, fresh);
        showState();
        showMessage(std::string(kResponseFrom) + ipText(endpoint_.module()).toStdString());
    }
}

void WifiConfigWindow::apply(const SaveWaitStep& step) {
    if (step.message) showMessage(*step.message);
    actionsEnabled_ = step.buttonsEnabled;
    updateButtons();
    ui_->abortButton->setText(qs(step.abortCaption));
    ui_->abortButton->setEnabled(step.abortEnabled);
    // A running timer is not restarted, so a step applied between ticks does not push the next
    // tick back.
    if (step.timerRunning && !saveWaitTimer_->isActive())
        saveWaitTimer_->start();
    else if (!step.timerRunning)
        saveWaitTimer_->stop();
}

void WifiConfigWindow::showMessage(std::string_view text) {
    ui_->messageLine->setText(qs(text));
}

void WifiConfigWindow::showPageButtons() {
    // "Write Software Switch" stands where "Save to Module" stands, on every
    // page but the settings page.
    const bool settingsPage = ui_->pages->currentWidget() == ui_->printerSettingPage;
    ui_->saveButton->setVisible(settingsPage);
    ui_->writeSwitchButton->setVisible(profile_.fullForm && !settingsPage);
}

void WifiConfigWindow::updateButtons() {
    // A running printer exchange also disables the actions.
    const bool usable = actionsEnabled_ && !printerBusy_;
    for (QPushButton* b : actionButtons_) b->setEnabled(usable);
    ui_->readPrinterInfoButton->setEnabled(profile_.fullForm && usable);
    ui_->writeSwitchButton->setEnabled(profile_.fullForm && usable && printerRead_);
    // The scan is the PC's own: only a save's wait holds it back.
    ui_->wifiScanButton->setEnabled(profile_.fullForm && actionsEnabled_ && !scanning_);
}

void WifiConfigWindow::scanWifi() {
    if (scanning_) return;
    scanning_ = true;
    updateButtons();
    runInBackground(
        *this,
        [timing = scanTiming_, stop = scanStop_.get_token()] {
            return scanWifiNetworks(stop, timing);
        },
        [this](const WifiScanResult& result) {
            scanning_ = false;
            updateButtons();
            // A scan that did not complete keeps the previous list and SSID.
            if (!result.scanned) return;
            ui_->apListCombo->clear();
            for (const auto& network : result.networks)
                ui_->apListCombo->addItem(
                    QString::fromStdString(apListEntry(network.ssid, network.quality)));
            ui_->apListCombo->setCurrentIndex(0);
            readControls();
            state_.values.ssid = result.networks.front().ssid;
            showState();
        },
        ExchangeLane::Network);
}

void WifiConfigWindow::setPrinterBusy(bool busy) {
    printerBusy_ = busy;
    // The user's choices are what a write sends and what a read replaces:
    // they hold still while either runs.
    ui_->softwareSwitchTabs->setEnabled(!busy);
    for (QWidget* list : {ui_->selectCodePageCombo, ui_->selectCharacterSetCombo,
                          ui_->selectPrintDensityCombo, ui_->selectNewFontCombo})
        list->setEnabled(!busy);
    updateButtons();
}

void WifiConfigWindow::readPrinterInfo() {
    const auto module = parseIpText(QString::fromStdString(host_.moduleAddress));
    if (!module) {
        // An unparsable address also withdraws an earlier successful read, which disables Write
        // Software Switch.
        printerRead_ = false;
        updateButtons();
        showMessage(readStatusLine(PrinterCarrier::Kt41Network, PrinterReadResult::OpenFailed));
        return;
    }
    // The user's current choices go into printer_ first, so the copy handed to the read starts
    // from them.
    readPrinterChoices();
    setPrinterBusy(true);
    // The read fills its own copy of printer_; the window's printer_ changes only in the
    // completion, on the GUI thread.
    runInBackground(
        *this,
        [address = *module, timing = printerTiming_, settings = printer_,
         stop = printerStop_.get_token()]() mutable {
            TcpPrinterTransport transport({address, kRawPrinterPort, timing.connectTimeout, stop});
            PrinterReadOutcome out;
            out.result =
                readPrinterSettings(transport, PrinterCarrier::Kt41Network, timing, settings, stop);
            out.settings = std::move(settings);
            return out;
        },
        [this](const PrinterReadOutcome& out) {
            setPrinterBusy(false);
            const bool ok = out.result == PrinterReadResult::Ok;
            // A read that failed before its first answer leaves the history
            // of the last one.
            if (ok || !out.settings.log.empty()) printer_.log = out.settings.log;
            if (ok) {
                printer_ = out.settings;
                // Descriptions are loaded only for models that loadsSwitchDescriptions accepts;
                // once loaded, they stay on for the rest of the window's life.
                if (loadsSwitchDescriptions(ui_->modelNameEdit->text().toStdString()))
                    switchTabs_->loadDescriptions();
            }
            showPrinterSettings();
            // Only a successful read enables Write Software Switch.
            printerRead_ = ok;
            updateButtons();
            showMessage(readStatusLine(PrinterCarrier::Kt41Network, out.result));
            if (ok) ui_->pages->setCurrentWidget(ui_->printerInfoPage);
        });
}

void WifiConfigWindow::writeSoftwareSwitch() {
    const auto module = parseIpText(QString::fromStdString(host_.moduleAddress));
    if (!module) {
        showMessage(writeStatusLine(PrinterCarrier::Kt41Network, PrinterWriteResult::OpenFailed));
        return;
    }
    // The choices are taken from the controls, which setPrinterBusy then locks until the write
    // ends.
    readPrinterChoices();
    setPrinterBusy(true);
    runInBackground(
        *this,
        [address = *module, timing = printerTiming_, choices = printer_.choices,
         stop = printerStop_.get_token()] {
            TcpPrinterTransport transport({address, kRawPrinterPort, timing.connectTimeout, stop});
            return writePrinterSettings(transport, PrinterCarrier::Kt41Network, timing, choices,
                                        stop);
        },
        [this](PrinterWriteResult result) {
            setPrinterBusy(false);
            showMessage(writeStatusLine(PrinterCarrier::Kt41Network, result));
        });
}

void WifiConfigWindow::readPrinterChoices() {
    PrinterChoices& c = printer_.choices;
    c.banks = switchTabs_->banks();
    c.codePageIndex = listIndex(ui_->selectCodePageCombo);
    c.characterSetIndex = listIndex(ui_->selectCharacterSetCombo);
    c.printDensityIndex = listIndex(ui_->selectPrintDensityCombo);
    c.newFontIndex = listIndex(ui_->selectNewFontCombo);
}

void WifiConfigWindow::codePageChosen(int index) {
    // Index -1 arrives when the list is cleared, and there is then nothing to choose.
    if (index < 0) return;
    readPrinterChoices();
    // chooseCodePage may change the character set along with the code page, which is why both
    // lists are reset below.
    chooseCodePage(printer_.choices, static_cast<std::size_t>(index));
    const QSignalBlocker quiet(ui_->selectCodePageCombo);
    ui_->codePageNameCombo->setCurrentIndex(comboIndex(printer_.choices.codePageIndex));
    ui_->selectCharacterSetCombo->setCurrentIndex(comboIndex(printer_.choices.characterSetIndex));
}

void WifiConfigWindow::showPrinterSettings() {
    const PrinterSettings& p = printer_;
    const auto put = [](QLineEdit* e, const std::string& t) {
        e->setText(QString::fromStdString(t));
    };
    put(ui_->infoModelNameEdit, p.info.modelName);
    put(ui_->firmwareRevisionEdit, p.info.firmwareRevision);
    put(ui_->hoursPoweredEdit, p.info.hoursPowered);
    put(ui_->cutPaperCountEdit, p.info.cutPaperCount);
    put(ui_->printerIdEdit, p.info.printerId);
    // "Language Information" stands on two pages alike.
    const LanguageInfo& l = p.language;
    // Each pair points at one value, so both pages always show the same string.
    for (const auto& [edit, value] : {
             std::pair{ui_->languageModelEdit, &l.languageModel},
             std::pair{ui_->additionalLanguageModelEdit, &l.languageModel},
             std::pair{ui_->fontRomEdit, &l.fontRom},
             std::pair{ui_->additionalFontRomEdit, &l.fontRom},
             std::pair{ui_->codePageEdit, &l.codePage},
             std::pair{ui_->additionalCodePageEdit, &l.codePage},
             std::pair{ui_->characterSetEdit, &l.characterSet},
             std::pair{ui_->additionalCharacterSetEdit, &l.characterSet},
             std::pair{ui_->printDensityEdit, &l.printDensity},
             std::pair{ui_->additionalPrintDensityEdit, &l.printDensity},
             std::pair{ui_->newFontEdit, &l.newFont},
             std::pair{ui_->additionalNewFontEdit, &l.newFont},
             std::pair{ui_->thaiPrintModeEdit, &l.thaiMode},
             std::pair{ui_->additionalThaiPrintModeEdit, &l.thaiMode},
         })
        put(edit, *value);

    // The lists take the choices quietly: choosing a code page by hand also
    // changes the character set, a read must not.
    const QSignalBlocker quiet(ui_->selectCodePageCombo);
    ui_->selectCodePageCombo->setCurrentIndex(comboIndex(p.choices.codePageIndex));
    ui_->codePageNameCombo->setCurrentIndex(comboIndex(p.choices.codePageIndex));
    ui_->selectCharacterSetCombo->setCurrentIndex(comboIndex(p.choices.characterSetIndex));
    ui_->selectPrintDensityCombo->setCurrentIndex(comboIndex(p.choices.printDensityIndex));
    ui_->selectNewFontCombo->setCurrentIndex(comboIndex(p.choices.newFontIndex));
    switchTabs_->show(p.choices.banks);

    ui_->logHistoryText->clear();
    // Trailing CR and LF are stripped because appendPlainText already starts a new line; a line
    // ending in "\r\n" would otherwise leave a blank line after it.
    for (std::string line : p.log) {
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        ui_->logHistoryText->appendPlainText(QString::fromStdString(line));
    }
}

/*
 * Shows and edits the Wi-Fi module settings of a USB-attached printer in one of two looks, chosen
 * by the program: KT41WMgr's five tabbed pages or QX41WMgr's single page. All the field rules live
 * in the Qt-free SettingsFormState: each user action first copies the controls into state_ with
 * readControls, then passes state_ through one rule function, then repaints everything with
 * showState. Reads, writes and the printer pages' own exchanges run off the GUI thread, and
 * exchanging() keeps them to one at a time. After a USB write, a SettingsSave-style tick timer
 * drives the messages and button states until the save reports its end.
 */
#include "usb/ui/wifi_manager_usb_window.h"

#include <QApplication>
#include <QButtonGroup>
#include <QFormLayout>
#include <QGridLayout>
#include <QRadioButton>
#include <QShowEvent>
#include <QTimer>
#include <algorithm>
#include <utility>

#include "shell/message_boxes.h"
#include "shell/ui/background_call.h"
#include "ui_wifi_manager_usb_window.h"
#include "usb/settings_record.h"
#include "usb/ui/printer_settings_pages.h"
#include "widgets/ip_address_edit.h"
#include "widgets/off_field.h"

namespace {

// What the two forms show beyond the core's profile: KT41WMgr's five pages
// with the page-following button panel, AP list and mask/gateway rows, and
// QX41WMgr's one page with its own captions.
struct UsbFormLook {
    // When true, the window builds PrinterSettingsPages, keeps the four extra tabs and shows the
    // COM port row and the switch buttons.
    bool printerPages;
    bool apList;
    bool maskGateway;
    std::string_view saveCaption;
    std::string_view deviceNameLabel;
    std::string_view wepKeyLabel;
    std::string_view wpaPskLabel;
    // KT41WMgr also says in the message line that a save failed; QX41WMgr
    // only shows the error box.
    bool saveFailureLine;
};
// The initializers are positional and follow the field order of UsbFormLook, so a new field must
// be added to both looks in the same place.
constexpr UsbFormLook kKT41Look{true,          true,      true,         "WRITE SETTING",
                                "Device Name", "WEP Key", "WPAPSK Key", true};
constexpr UsbFormLook kQX41Look{false,          false,     false,        "SAVE SETTING",
                                "Device Name:", "WEP KEY", "WPAPSK KEY", false};
// Any program other than QX41WMgr gets the KT41WMgr look.
const UsbFormLook& formLook(Deliverable program) {
    return program == Deliverable::QX41WMgr ? kQX41Look : kKT41Look;
}

// Two columns keep the six authentication items to three rows.
constexpr int kChoiceColumns = 2;
// Room for the fields beyond their least width, so that a form shrunk to its
// page does not look cramped.
constexpr int kSpareWidth = 160;
// Both spare values are added to minimumSizeHint only for the look without printer pages, in
// applyForm.
constexpr int kSpareHeight = 24;

// The size is passed explicitly because a string_view need not end in a null character.
QString qs(std::string_view s) {
    return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size()));
}
std::string text(const QLineEdit* e) {
    return e->text().toStdString();
}
// Copies only the views, so the strings they point at must outlive the returned vector; the item
// tables used with it are passed straight into fillChoices.
std::vector<std::string_view> asVector(std::span<const std::string_view> items) {
    return {items.begin(), items.end()};
}

}  // namespace

// The initializers for state_ and save_ read setup_, not the moved-from argument `setup`. The form
// profile depends on the program and on whether ipConfigEnabled is non-zero.
ManagerUsbWindow::ManagerUsbWindow(ManagerUsbWindowSetup setup, QWidget* parent)
    : QWidget(parent),
      setup_(std::move(setup)),
      ui_(std::make_unique<Ui::ManagerUsbWindow>()),
      state_(openSettingsForm(
          settingsFormProfile(setup_.program, setup_.switches.ipConfigEnabled != 0),
          SettingsMode::Usb, setup_.channel.selectedModel)),
      save_(managerSaveProfile(setup_.program)),
      saveTimer_(new QTimer(this)) {
    // finishRead and writeSetting dereference shared, so a window opened without one gets a
    // private instance.
    if (!setup_.shared) setup_.shared = std::make_shared<SettingsShared>();
    ui_->setupUi(this);
    setWindowFlag(Qt::Window);
    // Closing the window deletes it, and the destructor then stops any scan that is still running.
    setAttribute(Qt::WA_DeleteOnClose);
    saveTimer_->setInterval(setup_.saveTick);
    // Each tick hands save_'s next step to applySaveStep, which starts or stops this timer as the
    // step asks.
    connect(saveTimer_, &QTimer::timeout, this, [this] { applySaveStep(save_.onTick()); });

    // Each group box gets a QButtonGroup parented to it. The ChoiceGroup is captured by value, so
    // a click reaches choose with the clicked button's text and the box it belongs to.
    auto group = [this](QGroupBox* box) {
        auto* buttons = new QButtonGroup(box);
        ChoiceGroup g{box, buttons};
        connect(buttons, &QButtonGroup::buttonClicked, this,
                [this, g](QAbstractButton* b) { choose(g, b->text()); });
        return g;
    };
    ipModeChoices_ = group(ui_->ipModeGroup);
    wifiModeChoices_ = group(ui_->wifiModeGroup);
    authModeChoices_ = group(ui_->authModeGroup);
    encryTypeChoices_ = group(ui_->encryTypeGroup);
    wirelessModeChoices_ = group(ui_->wirelessModeGroup);
    // applyForm must run first because it sets hasPrinterPages_, which decides whether the pages
    // are built. printerPages_ is still null during that call, so its showPageButtons leaves the
    // panel alone.
    applyForm();
    if (hasPrinterPages_) {
        PrinterPagesSetup pages{setup_.channel, setup_.printerTiming, PrinterCarrier::Kt41Usb,
                                setup_.channel.tree.dev, [this](const std::string& message) {
                                    // Storing the text in state_.message as well keeps it on
                                    // screen, because every later showState rewrites the message
                                    // line from state_.
                                    state_.message = message;
                                    ui_->messageLine->setText(QString::fromStdString(message));
                                    ui_->messageLine->show();
                                }};
        printerPages_ = new PrinterSettingsPages(*ui_, std::move(pages), this);
        // When a printer-page exchange starts or ends, the read and write buttons are switched off
        // or back on.
        connect(printerPages_, &PrinterSettingsPages::busyChanged, this,
                &ManagerUsbWindow::showExchangeButtons);
    }
    // Runs after the groups exist, so fillChoices can build their radio buttons from the opened
    // state.
    showState();

    connect(ui_->readSettingButton, &QPushButton::clicked, this, &ManagerUsbWindow::readSetting);
    connect(ui_->writeSettingButton, &QPushButton::clicked, this, &ManagerUsbWindow::writeSetting);
    connect(ui_->autoDisconnectCheck, &QCheckBox::clicked, this, [this](bool checked) {
        readControls();
        // The check box goes through the same cycle as every control: controls into the state, the
        // rule applied, then the whole form repainted.
        state_ = selectAutoDisconnect(std::move(state_), checked ? kEnabled : kDisabled);
        showState();
    });
    // Both a click and an activation (double-click or Enter) choose the entry.
    connect(ui_->apList, &QListWidget::itemClicked, this, &ManagerUsbWindow::chooseApEntry);
    connect(ui_->apList, &QListWidget::itemActivated, this, &ManagerUsbWindow::chooseApEntry);
    connect(ui_->pages, &QTabWidget::currentChanged, this, &ManagerUsbWindow::showPageButtons);
    connect(ui_->wifiScanButton, &QPushButton::clicked, this, &ManagerUsbWindow::scanWifi);
}

ManagerUsbWindow::~ManagerUsbWindow() {
    // A scan still running ends its wait; its result goes nowhere.
    stopScan_.request_stop();
}

// True while a settings read, a save, or a printer-page exchange is in progress. readSetting and
// writeSetting do nothing while it holds.
bool ManagerUsbWindow::exchanging() const {
    return reading_ || saving_ || (printerPages_ && printerPages_->busy());
}

void ManagerUsbWindow::applyForm() {
    const UsbFormLook& look = formLook(setup_.program);
    hasPrinterPages_ = look.printerPages;
    showsSaveFailure_ = look.saveFailureLine;
    setWindowTitle(
        QString::fromStdString(settingsWindowCaption(state_.profile, SettingsMode::Usb, {})));
    ui_->writeSettingButton->setText(qs(look.saveCaption));
    ui_->deviceNameLabel->setText(qs(look.deviceNameLabel));
    ui_->wepKeyLabel->setText(qs(look.wepKeyLabel));
    ui_->wpaPskLabel->setText(qs(look.wpaPskLabel));
    ui_->apListGroup->setVisible(look.apList);
    // Whatever the look, the subnet mask and gateway edits still exist. showState clears them and
    // readControls skips them when state_.maskGatewayControlsExist is false.
    ui_->fieldsLayout->setRowVisible(ui_->subnetMaskEdit, look.maskGateway);
    ui_->fieldsLayout->setRowVisible(ui_->gatewayEdit, look.maskGateway);
    if (!look.printerPages) {
        // Each tab is removed by its current index, so removing one earlier tab does not shift the
        // others into the wrong slot.
        for (QWidget* page : {ui_->printerInfoPage, ui_->softwareSwitchPage,
                              ui_->additionalSwitchPage, ui_->logHistoryPage})
            ui_->pages->removeTab(ui_->pages->indexOf(page));
        ui_->comPortLabel->hide();
        ui_->comPortCombo->hide();
        // With a single tab left, the tab bar hides itself.
        ui_->pages->setTabBarAutoHide(true);
    }
    // The panel keeps one width whichever buttons the page shows and
    // whatever the interface button says.
    QList<QPushButton*> panel{ui_->readSettingButton, ui_->writeSettingButton};
    int widest = 0;
    if (look.printerPages) {
        panel << ui_->wifiScanButton << ui_->readSwitchButton << ui_->writeSwitchButton
              << ui_->switchInterfaceButton;
        // The interface button is measured with both of its captions, so it never widens when
        // printerPages_ later changes the caption.
        for (std::string_view caption : {kSwitchPrinterClass, kSwitchVirtualCom}) {
            ui_->switchInterfaceButton->setText(qs(caption));
            widest = std::max(widest, ui_->switchInterfaceButton->sizeHint().width());
        }
    }
    for (QPushButton* b : panel) widest = std::max(widest, b->sizeHint().width());
    // Every panel button gets the widest hint as its minimum, so swapping buttons between pages
    // does not make the panel jump.
    for (QPushButton* b : panel) b->setMinimumWidth(widest);
    showPageButtons();
    // QX41WMgr's one page needs less room than KT41WMgr's form was drawn for.
    if (!look.printerPages) resize(minimumSizeHint() + QSize(kSpareWidth, kSpareHeight));
}

void ManagerUsbWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Every showing reads the printer again; a window restored from the task
    // bar (a spontaneous show) keeps what it has.
    if (event->spontaneous()) return;
    // The switches follow the read only when printer pages exist; finishRead relies on this before
    // it dereferences printerPages_.
    readSwitchesAfterRead_ = printerPages_ != nullptr;
    readSetting();
}

void ManagerUsbWindow::readSetting() {
    // A printer restarting after a save answers nothing useful until the
    // wait is over.
    if (exchanging()) return;
    readControls();
    // beginRead sets up the state for a read in progress. The message line is forced visible
    // because an earlier save step may have hidden it.
    state_ = beginRead(std::move(state_));
    reading_ = true;
    ui_->messageLine->show();
    showState();
    // The channel options are copied into the worker, so it never touches setup_. Both the read
    // and the write use the UsbPrinter lane.
    runInBackground(
        *this, [options = setup_.channel] { return readSettingsOverUsb(options); },
        [this](const UsbSettingsRead& read) { finishRead(read); }, ExchangeLane::UsbPrinter);
}

void ManagerUsbWindow::finishRead(const UsbSettingsRead& read) {
    reading_ = false;
    // finishUsbRead returns the next state together with the reactions (beep, error box, ok flag);
    // the window only carries them out, in that order.
    SettingsReadOutcome outcome = finishUsbRead(std::move(state_), read, *setup_.shared);
    state_ = std::move(outcome.state);
    showState();
    if (outcome.beep) QApplication::beep();
    // The read decides which way the interface switch button points, so its caption is refreshed
    // after every read.
    if (printerPages_) printerPages_->setInterfaceCaption(state_.interfaceButtonCaption);
    if (!outcome.errorBox.empty()) messageBoxes().error(outcome.errorBox);
    // At the showing the printer's own settings follow, whether or not the
    // record could be read: a printer missing on USB is offered the switch
    // to printer class.
    if (std::exchange(readSwitchesAfterRead_, false)) printerPages_->readSwitches();
    emit readFinished(outcome.ok);
}

// The form state is read in before the confirmation box. The record is then built from that state
// and the shared settings, and the worker receives a copy of it.
void ManagerUsbWindow::writeSetting() {
    if (exchanging()) return;
    readControls();
    const ManagerSaveProfile& profile = managerSaveProfile(setup_.program);
    if (messageBoxes().show(kCaptionInformation, profile.confirmation, BoxIcon::Information,
                            BoxButtons::Ok) != BoxAnswer::Ok)
        return;
    const ModuleRecord record = recordFromSettingsForm(state_, *setup_.shared);
    saving_ = true;
    // saving_ set before the worker starts disables the read, write and scan buttons and the
    // printer pages for the whole save.
    showExchangeButtons();
    runInBackground(
        *this, [options = setup_.channel, record] { return writeSettingsOverUsb(options, record); },
        [this](const UsbSettingsWrite& write) { finishWrite(write); }, ExchangeLane::UsbPrinter);
}

void ManagerUsbWindow::finishWrite(const UsbSettingsWrite& write) {
    if (write.ok()) {
        applySaveStep(save_.written());
        return;
    }
    // The error box comes first. QX41WMgr then drops the failure text from the step, so only the
    // box reports it, while the rest of the step (timer, buttons, end) still applies.
    messageBoxes().error(kSaveUsbConfigError);
    ManagerSaveStep step = save_.failed();
    if (!showsSaveFailure_) step.message.reset();
    applySaveStep(step);
}

// A step may set a message, hide the line, keep the tick timer running and end the save. saving_
// is cleared once buttons are re-enabled or the save ends, and the buttons are recomputed from
// that.
void ManagerUsbWindow::applySaveStep(const ManagerSaveStep& step) {
    if (step.message) {
        state_.message = *step.message;
        ui_->messageLine->setText(QString::fromStdString(state_.message));
        ui_->messageLine->show();
    }
    if (step.messageHidden) ui_->messageLine->hide();
    if (step.timerRunning) {
        // An already running timer is not restarted, so consecutive steps do not push the next
        // tick further away.
        if (!saveTimer_->isActive()) saveTimer_->start();
    } else {
        saveTimer_->stop();
    }
    if (step.buttonsEnabled || step.ended) saving_ = false;
    showExchangeButtons();
}

// Recomputed from the flags each time, so any order of read, save, page and scan events leaves the
// buttons consistent.
void ManagerUsbWindow::showExchangeButtons() {
    // One exchange at a time: the others' buttons are off while one runs.
    // The scan talks to the PC's own Wi-Fi, not the printer; a save holds it
    // back until its wait ends.
    ui_->wifiScanButton->setEnabled(hasPrinterPages_ && !saving_ && !scanning_);
    const bool pagesIdle = !(printerPages_ && printerPages_->busy());
    ui_->readSettingButton->setEnabled(state_.readEnabled && !saving_ && pagesIdle);
    ui_->writeSettingButton->setEnabled(state_.writeEnabled && !saving_ && pagesIdle);
    if (printerPages_) printerPages_->enableButtons(!reading_ && !saving_);
}

// Rebuilds the radio buttons only when their texts differ from items, so an unchanged list keeps
// its widgets. Each new button's id is its index in items.
void ManagerUsbWindow::fillChoices(const ChoiceGroup& group,
                                   const std::vector<std::string_view>& items,
                                   std::string_view selected) {
    QList<QAbstractButton*> buttons = group.buttons->buttons();
    bool same = buttons.size() == static_cast<qsizetype>(items.size());
    for (qsizetype i = 0; same && i < buttons.size(); ++i)
        same = buttons[i]->text() == qs(items[static_cast<std::size_t>(i)]);
    if (!same) {
        for (QAbstractButton* b : buttons) {
            group.buttons->removeButton(b);
            delete b;
        }
        auto* grid = static_cast<QGridLayout*>(group.box->layout());
        for (std::size_t i = 0; i < items.size(); ++i) {
            auto* b = new QRadioButton(qs(items[i]), group.box);
            const int n = static_cast<int>(i);
            // Two columns fill row by row, for example six authentication items give indices 0 to
            // 5, and item 5 goes to row 2, column 1.
            grid->addWidget(b, n / kChoiceColumns, n % kChoiceColumns);
            group.buttons->addButton(b, n);
            // A child made after its window is shown stays hidden until told.
            b->show();
        }
        buttons = group.buttons->buttons();
    }
    // An exclusive group cannot uncheck its last checked button.
    group.buttons->setExclusive(false);
    for (QAbstractButton* b : buttons)
        b->setChecked(!selected.empty() && b->text() == qs(selected));
    group.buttons->setExclusive(true);
}

void ManagerUsbWindow::showState() {
    const SettingsFormValues& v = state_.values;
    const SettingsFormProfile& p = state_.profile;

    ui_->modelNameEdit->setText(QString::fromStdString(v.modelName));
    ui_->deviceNameEdit->setText(QString::fromStdString(v.deviceName));
    ui_->macAddressEdit->setText(QString::fromStdString(v.macAddress));
    ui_->tcpPortEdit->setText(QString::fromStdString(v.tcpPort));
    ui_->udpPortEdit->setText(QString::fromStdString(v.udpPort));
    ui_->ssidEdit->setText(QString::fromStdString(v.ssid));
    ui_->firmwareVersionEdit->setText(QString::fromStdString(v.moduleVersion));
    ui_->ipAddressEdit->setAddress(v.ipAddress);
    if (state_.maskGatewayControlsExist) {
        ui_->subnetMaskEdit->setAddress(v.subnetMask);
        ui_->gatewayEdit->setAddress(v.gateway);
    } else {
        ui_->subnetMaskEdit->clear();
        ui_->gatewayEdit->clear();
    }
    ui_->autoDisconnectCheck->setChecked(v.autoDisconnect == kEnabled);

    const std::vector<std::string_view> wirelessItems(p.wirelessItems.begin(),
                                                      p.wirelessItems.end());
    // A wireless mode index outside the profile's items, such as the -1 set by choose for an
    // unknown text, becomes an empty view. No button is then checked and the text beside the group
    // is empty.
    const std::string_view wireless =
        v.wirelessMode >= 0 && v.wirelessMode < static_cast<int>(wirelessItems.size())
            ? wirelessItems[static_cast<std::size_t>(v.wirelessMode)]
            : std::string_view();
    fillChoices(ipModeChoices_, asVector(ipModeItems()), v.ipMode);
    fillChoices(wifiModeChoices_, asVector(wifiModeItems()), v.wifiMode);
    fillChoices(authModeChoices_, state_.authItems, v.authMode);
    fillChoices(encryTypeChoices_, state_.encryItems, v.encryType);
    fillChoices(wirelessModeChoices_, wirelessItems, wireless);

    // The texts beside the groups: KT41WMgr's copies of each choice, else
    // the choice itself.
    const bool copies = p.copiesChoices;
    ui_->ipModeEdit->setText(QString::fromStdString(copies ? state_.copies.ipMode : v.ipMode));
    ui_->wifiModeEdit->setText(
        QString::fromStdString(copies ? state_.copies.wifiMode : v.wifiMode));
    ui_->authModeEdit->setText(
        QString::fromStdString(copies ? state_.copies.authMode : v.authMode));
    ui_->encryTypeEdit->setText(
        QString::fromStdString(copies ? state_.copies.encryType : v.encryType));
    ui_->wirelessModeEdit->setText(copies ? QString::fromStdString(state_.copies.wirelessMode)
                                          : qs(wireless));

    // Keys: masked until edited (the echo mode of the form); a field that
    // does not apply is covered and empty.
    const bool wepOff = !state_.wepKeyEnabled || state_.wepKeyCovered;
    const bool wpaOff = !state_.wpaPskEnabled || state_.wpaPskCovered;
    ui_->wepKeyEdit->setText(wepOff ? QString() : QString::fromStdString(v.wepKey));
    ui_->wpaPskEdit->setText(wpaOff ? QString() : QString::fromStdString(v.wpaPsk));
    setFieldOn(ui_->wepKeyEdit, !wepOff, OffLook::Covered);
    setFieldOn(ui_->wpaPskEdit, !wpaOff, OffLook::Covered);

    ipModeChoices_.box->setEnabled(state_.ipModeEnabled);
    wifiModeChoices_.box->setEnabled(state_.wifiModeEnabled);
    wirelessModeChoices_.box->setEnabled(state_.wirelessModeEnabled);
    ui_->ipAddressEdit->setEnabled(state_.addressesEnabled);
    // The mask and gateway follow the address field, so a disabled address also disables them even
    // when their own flag is on.
    const bool maskGateway =
        state_.addressesEnabled && state_.maskGatewayEnabled && state_.maskGatewayControlsExist;
    ui_->subnetMaskEdit->setEnabled(maskGateway);
    ui_->gatewayEdit->setEnabled(maskGateway);
    ui_->autoDisconnectCheck->setEnabled(state_.autoDisconnectEnabled);

    QFormLayout* form = ui_->fieldsLayout;
    form->setRowVisible(ui_->wirelessModeEdit, state_.wirelessModeShown);
    wirelessModeChoices_.box->setVisible(state_.wirelessModeShown);
    form->setRowVisible(ui_->autoDisconnectCheck, state_.autoDisconnectShown);
    ui_->firmwareVersionGroup->setVisible(state_.moduleVersionShown);
    // All Wi-Fi rows and the three Wi-Fi group boxes hide together when the profile has no Wi-Fi
    // group.
    for (QLineEdit* field : {ui_->wifiModeEdit, ui_->ssidEdit, ui_->wepKeyEdit, ui_->wpaPskEdit,
                             ui_->authModeEdit, ui_->encryTypeEdit})
        form->setRowVisible(field, state_.wifiGroupShown);
    for (QGroupBox* box : {wifiModeChoices_.box, authModeChoices_.box, encryTypeChoices_.box})
        box->setVisible(state_.wifiGroupShown);

    showExchangeButtons();
    // The message line text always comes from state_, so a message set by a callback or a save
    // step survives repaints only if it was stored in state_.
    ui_->messageLine->setText(QString::fromStdString(state_.message));
    showPageButtons();
}

// Copies only the free-text and address controls. The radio groups and the check box reach the
// state through their own rules, and the model name, MAC, ports and firmware version are never
// read back.
void ManagerUsbWindow::readControls() {
    SettingsFormValues& v = state_.values;
    v.deviceName = text(ui_->deviceNameEdit);
    v.ssid = text(ui_->ssidEdit);
    v.ipAddress = ui_->ipAddressEdit->address();
    // When the mask and gateway controls do not exist, their values in the state keep whatever the
    // last read gave.
    if (state_.maskGatewayControlsExist) {
        v.subnetMask = ui_->subnetMaskEdit->address();
        v.gateway = ui_->gatewayEdit->address();
    }
    // A covered or disabled key field is empty on screen, not in the state.
    if (ui_->wepKeyEdit->isEnabled())
        state_ = setKeyText(std::move(state_), SettingsKeyField::WepKey, text(ui_->wepKeyEdit));
    if (ui_->wpaPskEdit->isEnabled())
        state_ = setKeyText(std::move(state_), SettingsKeyField::WpaPsk, text(ui_->wpaPskEdit));
}

void ManagerUsbWindow::choose(const ChoiceGroup& group, const QString& choice) {
    readControls();
    const std::string t = choice.toStdString();
    // Groups are told apart by their box pointer. Anything not matched is the wireless mode group,
    // whose text is turned into an index of the profile's items.
    if (group.box == ipModeChoices_.box) {
        state_ = selectIpMode(std::move(state_), t);
    } else if (group.box == wifiModeChoices_.box) {
        state_ = selectWifiMode(std::move(state_), t);
    } else if (group.box == authModeChoices_.box) {
        state_ = selectAuthMode(std::move(state_), t);
    } else if (group.box == encryTypeChoices_.box) {
        state_ = selectEncryType(std::move(state_), t);
    } else {
        const auto& items = state_.profile.wirelessItems;
        const auto it = std::find(items.begin(), items.end(), t);
        // A text missing from the items becomes -1, which showState displays as no selection.
        state_ = setWirelessMode(std::move(state_),
                                 it == items.end() ? -1 : static_cast<int>(it - items.begin()));
    }
    showState();
}

void ManagerUsbWindow::chooseApEntry(QListWidgetItem* item) {
    // Activation may deliver a null item; that is ignored.
    if (!item) return;
    readControls();
    state_ = chooseApListEntry(std::move(state_), item->text().toStdString());
    showState();
}

void ManagerUsbWindow::scanWifi() {
    if (scanning_) return;
    scanning_ = true;
    showExchangeButtons();
    runInBackground(
        *this,
        [timing = setup_.scanTiming, stop = stopScan_.get_token()] {
            return scanWifiNetworks(stop, timing);
        },
        [this](const WifiScanResult& result) {
            scanning_ = false;
            showExchangeButtons();
            // A failed scan, or one that found nothing, leaves the list as it was.
            if (!result.scanned) return;
            ui_->apList->clear();
            for (const auto& network : result.networks)
                ui_->apList->addItem(
                    QString::fromStdString(apListEntry(network.ssid, network.quality)));
            ui_->apList->setCurrentRow(0);
            // The controls are read first, so typed edits survive the repaint that follows the
            // SSID change.
            readControls();
            state_.values.ssid = result.networks.front().ssid;
            showState();
        },
        ExchangeLane::Network);
}

void ManagerUsbWindow::showPageButtons() {
    // KT41WMgr's panel follows the page: the settings buttons on "Printer
    // Setting", the software-switch buttons on every other page.
    const bool settingsPage = ui_->pages->currentWidget() == ui_->printerSettingPage;
    // On the settings page, READ SETTING also depends on state_.readShown. The switch buttons
    // appear only off that page, and only in the KT41WMgr look.
    ui_->readSettingButton->setVisible(settingsPage && state_.readShown);
    ui_->writeSettingButton->setVisible(settingsPage);
    ui_->wifiScanButton->setVisible(settingsPage && hasPrinterPages_);
    for (QPushButton* b :
         {ui_->readSwitchButton, ui_->writeSwitchButton, ui_->switchInterfaceButton})
        b->setVisible(hasPrinterPages_ && !settingsPage);
    // printerPages_ exists only in the KT41WMgr look, so QX41WMgr's single page never shows the
    // software-switch panel.
    if (printerPages_) printerPages_->showPanel(!settingsPage);
}

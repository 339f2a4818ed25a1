// mgr's settings window: READ SETTING on a record handed over (network mode)
// and on a simulated USB printer behind a pty in a temporary sysfs tree (USB
// mode), the list rules through the real combos, and FACTORY DEFAULT up to
// the save it asks for.
#include <QApplication>
#include <QComboBox>
#include <QFocusEvent>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTabWidget>
#include <QtTest>
#include <algorithm>
#include <filesystem>
#include <memory>
#include <stdexcept>

#include "devsim/simulated_device.h"
#include "devsim/usb_printer.h"
#include "shell/fixed_field.h"
#include "shell/message_boxes.h"
#include "shell/site_settings.h"
#include "shell/ui/background_call.h"
#include "shell/ui/standard_progress_window.h"
#include "tests/netlab/far_printer_lab.h"
#include "tests/netlab/fleet_lab.h"
#include "tests/netlab/nm_standin.h"
#include "tests/qtest_support.h"
#include "usb/ui/settings_window.h"
#include "usb/usb_settings_read.h"
#include "widgets/ip_address_edit.h"

namespace {

namespace fs = std::filesystem;

// Ticks of 20 ms: a whole save takes well under a second.
const SettingsSaveTiming kFastSave = SettingsSaveTiming{}.scaled(0.02);

// Looks up where the SSID sits in the mgr layout of the given kind and reads that many bytes from
// that offset, so a test can see what a simulated printer or device actually stored rather than
// what the window shows.
std::string ssidOf(const ModuleRecord& r, LayoutKind kind) {
    const FieldSlot slot = layoutFor(Deliverable::mgr, kind)[RecordField::SSID];
    return readField(r, static_cast<std::size_t>(slot.offset),
                     static_cast<std::size_t>(slot.length));
}

// Network windows show this caption as their title; the USB read test expects "(by USB Printer
// Class)" appended to it.
constexpr const char* kMainCaption = "Corvanti LAN / Wi-Fi Printer Manager";

// These small helpers read widget state by object name through child, so each check names the
// widget the window gives it.
QString message(QWidget* w) {
    return child<QLineEdit>(w, "messageLine")->text();
}
QString text(QWidget* w, const char* edit) {
    return child<QLineEdit>(w, edit)->text();
}
QString selected(QWidget* w, const char* combo) {
    return child<QComboBox>(w, combo)->currentText();
}
bool enabled(QWidget* w, const char* name) {
    return child<QWidget>(w, name)->isEnabled();
}
// Shown as far as the window goes: the page it sits on need not be in front.
bool shown(QWidget* w, const char* name) {
    // Walks from the named widget up to the window. A hidden ancestor hides it, except a page of a
    // QStackedWidget, which keeps every page but the current one hidden; QTabWidget stacks its
    // pages this way, so a field on a back tab still counts as shown.
    for (QWidget* c = child<QWidget>(w, name); c && c != w; c = c->parentWidget()) {
        const bool page = qobject_cast<QStackedWidget*>(c->parentWidget()) != nullptr;
        if (c->isHidden() && !page) return false;
    }
    // No explicitly hidden widget outside a stack page was met on the way up; the window's own
    // visibility is not part of the check.
    return true;
}
// The user picks `item` in a list.
void choose(QWidget* w, const char* combo, const QString& item) {
    // Fails loudly when the item is absent, so a list-rule change that drops an entry cannot pass
    // silently.
    auto* c = child<QComboBox>(w, combo);
    const int i = c->findText(item);
    if (i < 0) throw std::runtime_error("no item " + item.toStdString());
    // setCurrentIndex raises currentIndexChanged but not activated, so this models a selection
    // change the window reacts to through the combo's index, not a user's pick; chooseSsid emits
    // activated for that.
    c->setCurrentIndex(i);
}

// A KT410's Wi-Fi module in the new layout.
ModuleRecord ktRecord(const std::string& version = "1.4.0", const std::string& wireless = "\x02") {
    // The WirelessMode byte defaults to the value the layout test expects to see as "802.11b
    // only"; version and wireless can be varied per test.
    return devsim::buildRecord(LayoutKind::New, {{"ModelName", "KT_WIFI_PRINTER"},
                                                 {"DeviceName", "Front desk"},
                                                 {"MacAddress", "00:90:E8:AB:CD:EF"},
                                                 {"IPAddress", "192.168.1.50"},
                                                 {"TcpPort", "9100"},
                                                 {"UdpPort", "22368"},
                                                 {"IPMode", "STATIC"},
                                                 {"WifiMode", "Infra"},
                                                 {"AuthMode", "WPAPSK"},
                                                 {"EncryType", "AES"},
                                                 {"SSID", "Office"},
                                                 {"WPAPSK", "correct horse battery"},
                                                 {"SubnetMask", "255.255.255.0"},
                                                 {"Gateway", "192.168.1.1"},
                                                 {"AutoDisconnect", "A"},
                                                 {"WirelessMode", wireless},
                                                 {"ModuleVersion", version}});
}
// A QX4200 printer's Wi-Fi interface, as its USB port reports it.
ModuleRecord qxWifiPrinterRecord() {
    // Uses the WiFiPRT layout, which offers WPA2ENP, and serves every USB save test through
    // readyUsbSave.
    return devsim::buildRecord(LayoutKind::WiFiPRT, {{"ModelName", "WiFiPRT"},
                                                     {"DeviceName", "Kitchen"},
                                                     {"MacAddress", "00:90:E8:12:34:56"},
                                                     {"IPAddress", "192.168.0.80"},
                                                     {"TcpPort", "9100"},
                                                     {"UdpPort", "6000"},
                                                     {"IPMode", "STATIC"},
                                                     {"WifiMode", "Infra"},
                                                     {"AuthMode", "WPA2PSK"},
                                                     {"EncryType", "AES"},
                                                     {"SSID", "Kitchen-AP"},
                                                     {"WPAPSK", "kitchen secret"},
                                                     {"SubnetMask", "255.255.255.0"},
                                                     {"Gateway", "192.168.0.1"},
                                                     {"AutoDisconnect", "A"},
                                                     {"ModuleVersion", "2.1.0"}});
}
// A LAN printer: no Wi-Fi fields, a ping setting.
ModuleRecord lanPrinterRecord() {
    // The UsingPing byte here is the one the layout test expects to see as "Enabled"; this layout
    // has no Wi-Fi fields at all.
    return devsim::buildRecord(LayoutKind::LanPRT, {{"ModelName", "LanPRT"},
                                                    {"DeviceName", "Bar"},
                                                    {"MacAddress", "00:90:E8:00:00:21"},
                                                    {"IPAddress", "192.168.0.90"},
                                                    {"TcpPort", "9100"},
                                                    {"UdpPort", "6000"},
                                                    {"IPMode", "STATIC"},
                                                    {"SubnetMask", "255.255.255.0"},
                                                    {"Gateway", "192.168.0.1"},
                                                    {"UsingPing", "\x01"},
                                                    {"ModuleVersion", "1.0.1"}});
}
// A module of the first generation: old layout, no mask and gateway.
ModuleRecord oldRecord() {
    // No ports, mask, gateway, auto-disconnect or wireless mode are given; the Old-layout checks
    // expect the mask, gateway, auto-disconnect and wireless-mode widgets hidden.
    return devsim::buildRecord(LayoutKind::Old, {{"ModelName", "QX_WIFI_IFBOARD"},
                                                 {"DeviceName", "Till"},
                                                 {"MacAddress", "00:90:E8:00:00:07"},
                                                 {"IPAddress", "192.168.0.7"},
                                                 {"IPMode", "STATIC"},
                                                 {"WifiMode", "Infra"},
                                                 {"AuthMode", "OPEN"},
                                                 {"EncryType", "NONE"},
                                                 {"SSID", "shop"},
                                                 {"ModuleVersion", "V1.0"}});
}

// Each test starts with a fresh temporary root, an empty SettingsShared and a recording
// message-box hook from init, and cleanup undoes all three; windows and simulated printers created
// during a test are owned by the fixture's lists.
class SettingsWindowTest : public QObject {
    Q_OBJECT

    RecordingMessageBoxes boxes_;
    // Handed by reference to every window opened in a test, so what one window reads or writes
    // here is seen by the others and by the checks.
    SettingsShared shared_;
    // The temporary directory holding the simulated sysfs and dev trees and the USB dump
    // directory; removed whole in cleanup.
    fs::path root_;
    // Owns the simulated USB printers; clearing it is how a test unplugs a printer, before a read,
    // before a save or before a switch.
    std::vector<std::unique_ptr<devsim::UsbPrinter>> printers_;
    // QPointer turns null when a test deletes its window itself, so cleanup then deletes a null
    // pointer, which does nothing.
    std::vector<QPointer<SettingsWindow>> windows_;

    // Fills the printer setup from the default site settings: the vendor id always, the product id
    // from the row whose model matches; for a model not in kUsbModels the setup's own productId
    // stays.
    devsim::UsbPrinter& attach(std::string_view model, const ModuleRecord& record,
                               devsim::UsbPrinterSetup s = {}) {
        const SiteSettings site = defaultSiteSettings();
        s.model = std::string(model);
        s.vendorId = site.usbVendorId;
        // If a model were listed twice, the later row's product id would be the one used.
        for (std::size_t row = 0; row < kUsbModels.size(); ++row)
            if (kUsbModels[row] == model) s.productId = site.usbProductIds[row];
        s.record = record;
        printers_.push_back(std::make_unique<devsim::UsbPrinter>(root_, std::move(s)));
        // The printer lives on the heap behind unique_ptr, so the returned reference stays valid
        // when later attaches grow the vector.
        return *printers_.back();
    }

    // Every window gets the same main caption and is shown at once, so visibility checks and focus
    // events act on a live window.
    SettingsWindow* open(SettingsWindowSetup setup) {
        setup.mainCaption = kMainCaption;
        auto* w = new SettingsWindow(std::move(setup), shared_);
        windows_.push_back(w);
        w->show();
        return w;
    }
    // The record is handed over directly, so no read happens: the window opens already in its
    // "Read setting OK" state. The default source address is the one the FleetLab device in the
    // network save test uses.
    SettingsWindow* openNetwork(const ModuleRecord& record, const std::string& model = "KT410",
                                int crossNetMode = 0,
                                const std::string& sourceIp = "198.51.100.20") {
        SettingsWindowSetup s;
        s.mode = SettingsMode::Network;
        s.record = record;
        s.sourceIp = sourceIp;
        s.framedProtocol = true;
        s.selectedModel = model;
        s.crossNetMode = crossNetMode;
        s.saveTiming = kFastSave;
        return open(std::move(s));
    }
    // A USB window on the temporary tree; the read is under way when it returns.
    SettingsWindow* openUsb(const std::string& model) {
        SettingsWindowSetup s;
        s.mode = SettingsMode::Usb;
        s.selectedModel = model;
        s.usb = usbChannelOptions(Deliverable::mgr, model, defaultSiteSettings(), false);
        // Points the sysfs and dev lookups under root_, where attach put the simulated printers,
        // so the window finds only those.
        s.usb.tree = {root_ / "sys", root_ / "dev"};
        // USB and printer timings are scaled down like kFastSave so the failing and retried
        // exchanges finish within the test timeouts.
        s.usb.timing = UsbTiming{}.scaled(0.2);
        // Any dump files land in root_ and go with it in cleanup.
        s.usb.dumpDirectory = root_;
        s.saveTiming = kFastSave;
        s.printerTiming = PrinterTiming{}.scaled(0.05);
        return open(std::move(s));
    }
    // Polls while the event loop runs, up to 15 s for a read and 20 s for a save, failing the
    // check if the window is still busy.
    static void waitForRead(SettingsWindow* w) { QTRY_VERIFY_WITH_TIMEOUT(!w->reading(), 15000); }
    static void waitForSave(SettingsWindow* w) { QTRY_VERIFY_WITH_TIMEOUT(!w->saving(), 20000); }
    // The progress window's bar and button are reached through progressWindow(), not the settings
    // window.
    static QProgressBar* bar(SettingsWindow* w) {
        return child<QProgressBar>(&w->progressWindow(), "progressBar");
    }
    static QPushButton* progressButton(SettingsWindow* w) {
        return child<QPushButton>(&w->progressWindow(), "cancelButton");
    }
    // True once write and factory default are enabled again, the sign the window left its busy
    // state after a save.
    static bool buttonsBack(SettingsWindow* w) {
        return enabled(w, "writeSettingButton") && enabled(w, "factoryDefaultButton");
    }
    // A USB window on a QX4200 whose record has been read, its SSID changed.
    SettingsWindow* readyUsbSave(devsim::UsbPrinterSetup printer = {}) {
        attach("QX4200", qxWifiPrinterRecord(), std::move(printer));
        SettingsWindow* w = openUsb("QX4200");
        waitForRead(w);
        child<QComboBox>(w, "ssidCombo")->setEditText("Terrace");
        boxes_.clear();
        return w;
    }

  private slots:
    // Runs before each test function; mkdtemp replaces the XXXXXX in tmpl in place and returns
    // null on failure, which the QVERIFY catches.
    void init() {
        boxes_.clear();
        installMessageBoxes(&boxes_);
        // Resets the shared state so a level or setting left by an earlier test cannot satisfy a
        // later check.
        shared_ = {};
        char tmpl[] = "/tmp/settings_window_XXXXXX";
        QVERIFY(mkdtemp(tmpl));
        root_ = tmpl;
    }
    // Windows go first, then the printers, then the tree they were read from, and the message-box
    // hook last.
    void cleanup() {
        for (const auto& w : windows_) delete w.data();
        windows_.clear();
        printers_.clear();
        fs::remove_all(root_);
        installMessageBoxes(nullptr);
    }

    // A USB window reads the attached KT410 at once; the checks cover the waiting state, the
    // filled form and the state left in the shared object and the printer.
    void usbReadShowsThePrintersRecord() {
        attach("KT410", ktRecord());
        SettingsWindow* w = openUsb("KT410");
        // USB windows append the channel name to the main caption; the network test expects the
        // bare caption.
        QCOMPARE(w->windowTitle(), QString(kMainCaption) + "(by USB Printer Class)");
        // While the printer is read the window waits with its buttons off.
        QVERIFY(w->reading());
        QCOMPARE(message(w), QString("Read setting..."));
        // While reading, all three action buttons and the page tabs are disabled.
        for (const char* b : {"writeSettingButton", "readSettingButton", "factoryDefaultButton"})
            QVERIFY2(!enabled(w, b), b);
        QVERIFY(!enabled(w, "pages"));

        waitForRead(w);
        QCOMPARE(message(w), QString("Read setting OK"));
        QVERIFY(boxes_.texts().empty());
        for (const char* b : {"writeSettingButton", "readSettingButton", "factoryDefaultButton"})
            QVERIFY2(enabled(w, b), b);
        // KT410 is not among the models that show the switch-to-Ethernet button.
        QVERIFY(shown(w, "readSettingButton"));
        QVERIFY(!shown(w, "switchEthernetButton"));
        QCOMPARE(text(w, "modelNameEdit"), QString("KT_WIFI_PRINTER"));
        QCOMPARE(text(w, "deviceNameEdit"), QString("Front desk"));
        QCOMPARE(text(w, "macAddressEdit"), QString("00:90:E8:AB:CD:EF"));
        QCOMPARE(text(w, "firmwareVersionEdit"), QString("1.4.0"));
        QCOMPARE(child<IpAddressEdit>(w, "ipAddressEdit")->address(), 0xC0A80132u);
        QCOMPARE(child<IpAddressEdit>(w, "gatewayEdit")->address(), 0xC0A80101u);
        QCOMPARE(selected(w, "ssidCombo"), QString("Office"));
        QCOMPARE(selected(w, "authModeCombo"), QString("WPAPSK"));
        QCOMPARE(selected(w, "encryTypeCombo"), QString("AES"));
        // The record's AutoDisconnect text "A" is shown as "Enabled".
        QCOMPARE(selected(w, "autoDisconnectCombo"), QString("Enabled"));
        QCOMPARE(text(w, "wpaPskEdit"), QString("correct horse battery"));
        // The pre-shared key shows masked until it is edited.
        QCOMPARE(child<QLineEdit>(w, "wpaPskEdit")->echoMode(), QLineEdit::PasswordEchoOnEdit);
        // With AES encryption the WEP key field stays off.
        QVERIFY(!enabled(w, "wepKeyEdit"));
        QVERIFY(enabled(w, "pages"));
        QCOMPARE(shared_.versionLevel, 15);
        // One read command for the whole open, and afterwards the printer is no longer held open
        // by the window.
        QCOMPARE(printers_[0]->readCommands(), 1);
        QVERIFY(!printers_[0]->heldOpen());
    }

    // Opens a USB window with no printer in the tree, so the opening read fails and the window
    // must still allow a retry.
    void usbReadWithoutPrinterKeepsWriteOff() {
        SettingsWindow* w = openUsb("KT410");
        waitForRead(w);
        // Exactly one box, captioned "Error", reports the failed read.
        QCOMPARE(boxes_.texts(), std::vector<std::string>{"Read USB config error !"});
        QCOMPARE(boxes_.boxes().front().caption, std::string("Error"));
        QCOMPARE(message(w), QString("Read setting FAILED"));
        QVERIFY(!enabled(w, "writeSettingButton"));
        // Only READ SETTING stays enabled, so a failed read cannot lead to a write or factory
        // default.
        QVERIFY(enabled(w, "readSettingButton"));
        QVERIFY(!enabled(w, "factoryDefaultButton"));

        // The printer plugged in, READ SETTING reads it.
        attach("KT410", ktRecord());
        // The retry finds the printer attached after the window opened, and the click starts the
        // read at once.
        child<QPushButton>(w, "readSettingButton")->click();
        QVERIFY(w->reading());
        waitForRead(w);
        QCOMPARE(message(w), QString("Read setting OK"));
        QVERIFY(enabled(w, "writeSettingButton"));
        // Still the one box from the first read: a successful read adds none.
        QCOMPARE(boxes_.texts().size(), std::size_t(1));
    }

    void usbWindowShowsSwitchEthernetForItsModels() {
        // Only QX3100X and QX5400 show the button among these four models; QX3100 and QX4200 do
        // not.
        const struct {
            const char* model;
            bool shown;
        } cases[] = {{"QX3100X", true}, {"QX5400", true}, {"QX3100", false}, {"QX4200", false}};
        for (const auto& c : cases) {
            SettingsWindow* w = openUsb(c.model);
            // Checked before the read ends, so the button's visibility is fixed when the window
            // opens, not by the read's result. No printer is attached, so each read fails.
            QVERIFY2(shown(w, "switchEthernetButton") == c.shown, c.model);
            // Waiting here keeps each failed read from overlapping the next window's read.
            waitForRead(w);
        }
        // In network mode the button and READ SETTING are hidden even for QX5400.
        SettingsWindow* network = openNetwork(ktRecord(), "QX5400");
        QVERIFY(!shown(network, "switchEthernetButton"));
        QVERIFY(!shown(network, "readSettingButton"));
    }

    // Three network windows, one per layout, each checked for the widgets its layout has and
    // hides.
    void networkRecordsShowWhatTheirLayoutHas() {
        SettingsWindow* kt = openNetwork(ktRecord("1.4.0", "\x02"));
        QCOMPARE(kt->windowTitle(), QString(kMainCaption));
        QCOMPARE(message(kt), QString("Read setting OK"));
        QVERIFY(boxes_.texts().empty());
        QVERIFY(enabled(kt, "writeSettingButton"));
        // The layout is taken from the handed record, here New for the KT record.
        QCOMPARE(kt->formState().layout, LayoutKind::New);
        QVERIFY(shown(kt, "wirelessModeCombo"));
        QCOMPARE(selected(kt, "wirelessModeCombo"), QString("802.11b only"));
        QVERIFY(!shown(kt, "usingPingCombo"));

        // crossNetMode 1 with a LanPRT record: the Wi-Fi group goes and the ping setting appears.
        SettingsWindow* lan = openNetwork(lanPrinterRecord(), "QX5400", 1);
        QCOMPARE(lan->formState().layout, LayoutKind::LanPRT);
        QVERIFY(!shown(lan, "wifiGroup"));
        QVERIFY(shown(lan, "usingPingCombo"));
        QCOMPARE(selected(lan, "usingPingCombo"), QString("Enabled"));
        QVERIFY(!shown(lan, "wirelessModeCombo"));
        // The LanPRT window leaves 15 in the shared writeOnlyPrtSetting.
        QCOMPARE(shared_.writeOnlyPrtSetting, 15);

        SettingsWindow* old = openNetwork(oldRecord(), "QX4200");
        QCOMPARE(old->formState().layout, LayoutKind::Old);
        QCOMPARE(text(old, "modelNameEdit"), QString("QX_WIFI_IFBOARD"));
        // The Old layout has no subnet mask or gateway, so both fields are hidden and disabled,
        // not merely blank.
        for (const char* gone : {"subnetMaskEdit", "gatewayEdit"}) {
            QVERIFY2(!shown(old, gone), gone);
            QVERIFY2(!enabled(old, gone), gone);
        }
        QVERIFY(!shown(old, "autoDisconnectCombo"));
        QVERIFY(!shown(old, "wirelessModeCombo"));
        // The window read last sets the process-wide level for all.
        QCOMPARE(shared_.versionLevel, -1);
    }

    // The SSID list gets the focus the way a user gives it (a click or Tab),
    // or back from its own popup.
    static void focusSsidList(SettingsWindow* w, Qt::FocusReason reason) {
        // sendEvent delivers synchronously, so the window's reaction to the focus reason has
        // happened when this returns.
        QFocusEvent focusIn(QEvent::FocusIn, reason);
        QApplication::sendEvent(child<QComboBox>(w, "ssidCombo"), &focusIn);
    }
    // Unlike choose, emits activated, the signal a user's pick raises; only this path sets the
    // security from the chosen network.
    static void chooseSsid(SettingsWindow* w, const QString& name) {
        auto* list = child<QComboBox>(w, "ssidCombo");
        const int i = list->findText(name);
        QVERIFY2(i >= 0, qPrintable(name));
        list->setCurrentIndex(i);
        emit list->activated(i);
    }

    void ssidListScansAndAChosenNetworkSetsItsSecurity() {
        NmStandIn nm;
        if (nm.toolsMissing()) QSKIP(nm.error().c_str());
        QVERIFY2(nm.ok(), nm.error().c_str());
        const auto device = nm.addWifiDevice("wlan0");
        // The SSID "  Office " carries spaces that the list drops. Signals 80, 62 and 45 fall in
        // the same order as the networks are added.
        nm.addAccessPoint(device, "office", "  Office ", 80, NmStandIn::Security::Wpa2Psk);
        nm.addAccessPoint(device, "lab", "Lab", 62, NmStandIn::Security::Wep);
        nm.addAccessPoint(device, "cafe", "Cafe", 45, NmStandIn::Security::Open);
        SettingsWindow* w = openNetwork(ktRecord());
        QCOMPARE(selected(w, "authModeCombo"), QString("WPAPSK"));

        focusSsidList(w, Qt::MouseFocusReason);
        // The scan starts on the focus-in itself and finishes in the background.
        QVERIFY(w->scanning());
        QTRY_VERIFY_WITH_TIMEOUT(!w->scanning(), 15000);
        // The scanned names replace the list, trimmed, and the current name Office is kept since
        // the scan found it.
        QCOMPARE(comboItems(w, "ssidCombo"), (QStringList{"Office", "Lab", "Cafe"}));
        QCOMPARE(selected(w, "ssidCombo"), QString("Office"));
        // Selecting the first name is no choice: the security stays.
        QCOMPARE(selected(w, "authModeCombo"), QString("WPAPSK"));

        chooseSsid(w, "Lab");
        // The WEP network sets authentication OPEN with WEP encryption; the WPA2-PSK one sets
        // WPA2PSK with AES.
        QCOMPARE(selected(w, "authModeCombo"), QString("OPEN"));
        QCOMPARE(selected(w, "encryTypeCombo"), QString("WEP"));
        // The chosen SSID reaches the form state at once, not only at save.
        QCOMPARE(w->formState().values.ssid, std::string("Lab"));
        chooseSsid(w, "Office");
        QCOMPARE(selected(w, "authModeCombo"), QString("WPA2PSK"));
        QCOMPARE(selected(w, "encryTypeCombo"), QString("AES"));

        // The focus coming back from the list's popup, or with the window,
        // scans nothing; the next visit does.
        focusSsidList(w, Qt::PopupFocusReason);
        focusSsidList(w, Qt::ActiveWindowFocusReason);
        QVERIFY(!w->scanning());
        focusSsidList(w, Qt::TabFocusReason);
        QVERIFY(w->scanning());
        // One scan at a time: a visit while it runs starts none.
        focusSsidList(w, Qt::TabFocusReason);
        QTRY_VERIFY_WITH_TIMEOUT(!w->scanning(), 15000);
        QVERIFY(boxes_.texts().empty());
    }

    // With no Wi-Fi device added the scan finds nothing, and the list and the chosen name stay as
    // the record gave them.
    void ssidListKeepsItsNameWhenTheScanFindsNothing() {
        NmStandIn nm;
        if (nm.toolsMissing()) QSKIP(nm.error().c_str());
        QVERIFY2(nm.ok(), nm.error().c_str());
        SettingsWindow* w = openNetwork(ktRecord());
        const QStringList before = comboItems(w, "ssidCombo");
        const QString name = selected(w, "ssidCombo");

        focusSsidList(w, Qt::MouseFocusReason);
        QTRY_VERIFY_WITH_TIMEOUT(!w->scanning(), 15000);
        QCOMPARE(comboItems(w, "ssidCombo"), before);
        QCOMPARE(selected(w, "ssidCombo"), name);
        // An empty scan does not touch the security either.
        QCOMPARE(selected(w, "authModeCombo"), QString("WPAPSK"));
        QVERIFY(boxes_.texts().empty());
    }

    // Drives the Wi-Fi combos as a user would and checks the items, selections and field states
    // each rule leaves.
    void listRulesFollowTheCombos() {
        SettingsWindow* w = openNetwork(ktRecord());
        QCOMPARE(selected(w, "authModeCombo"), QString("WPAPSK"));

        // WPAPSK is not offered in ad-hoc mode: the first item takes its place.
        choose(w, "wifiModeCombo", "Adhoc");
        QCOMPARE(comboItems(w, "authModeCombo"),
                 (QStringList{"OPEN", "SHARED", "WEPAUTO", "WPANONE"}));
        QCOMPARE(selected(w, "authModeCombo"), QString("OPEN"));
        QCOMPARE(comboItems(w, "encryTypeCombo"), (QStringList{"NONE", "WEP"}));
        QCOMPARE(selected(w, "encryTypeCombo"), QString("NONE"));
        QVERIFY(!enabled(w, "wepKeyEdit"));
        QVERIFY(!enabled(w, "wpaPskEdit"));
        // With NONE both key fields are disabled and the PSK text is emptied.
        QVERIFY(text(w, "wpaPskEdit").isEmpty());

        // WEP turns its key field on, in the normal colour; the other stays
        // off in the inactive one.
        choose(w, "encryTypeCombo", "WEP");
        QVERIFY(enabled(w, "wepKeyEdit"));
        QVERIFY(!enabled(w, "wpaPskEdit"));
        const QColor on = child<QLineEdit>(w, "wepKeyEdit")->palette().color(QPalette::Base);
        const QColor off = child<QLineEdit>(w, "wpaPskEdit")->palette().color(QPalette::Base);
        QCOMPARE(on, QApplication::palette().color(QPalette::Base));
        // A disabled field is painted with the inactive Window colour as its base, an enabled one
        // with the application's Base colour, and the check insists the two differ.
        QCOMPARE(off, QApplication::palette().color(QPalette::Inactive, QPalette::Window));
        QVERIFY(on != off);
        child<QLineEdit>(w, "wepKeyEdit")->setText("0123456789");

        // DHCP forces Infra and locks the mode; STATIC unlocks it as it is.
        choose(w, "ipModeCombo", "DHCP");
        QCOMPARE(selected(w, "wifiModeCombo"), QString("Infra"));
        QVERIFY(!enabled(w, "wifiModeCombo"));
        QVERIFY(!enabled(w, "ipAddressEdit"));
        QVERIFY(!enabled(w, "subnetMaskEdit"));
        choose(w, "ipModeCombo", "STATIC");
        QVERIFY(enabled(w, "wifiModeCombo"));
        QVERIFY(enabled(w, "ipAddressEdit"));
        // Back on STATIC the mode unlocks but stays Infra; the earlier Adhoc is not restored.
        QCOMPARE(selected(w, "wifiModeCombo"), QString("Infra"));
        QCOMPARE(w->formState().values.ipMode, std::string("STATIC"));
    }

    // A WiFiPRT record on QX4200 offers WPA2ENP; choosing it swaps the WEP and PSK rows for the
    // enterprise user rows.
    void enterpriseAuthenticationSwapsTheKeyRows() {
        SettingsWindow* w = openNetwork(qxWifiPrinterRecord(), "QX4200");
        QVERIFY(comboItems(w, "authModeCombo").contains("WPA2ENP"));
        QVERIFY(!shown(w, "enterpriseUserEdit"));

        choose(w, "authModeCombo", "WPA2ENP");
        // Under WPA2ENP only AES is offered.
        QCOMPARE(comboItems(w, "encryTypeCombo"), QStringList{"AES"});
        for (const char* on :
             {"enterpriseUserLabel", "enterpriseUserEdit", "enterprisePasswordLabel"})
            QVERIFY2(shown(w, on), on);
        for (const char* off : {"wepKeyLabel", "wpaPskLabel", "wepKeyEdit"})
            QVERIFY2(!shown(w, off), off);
        QVERIFY(enabled(w, "enterpriseUserEdit"));
        // wpaPskEdit stays enabled while its own label is hidden.
        QVERIFY(enabled(w, "wpaPskEdit"));
        child<QLineEdit>(w, "enterpriseUserEdit")->setText("alice");

        // Leaving WPA2ENP takes the user away with its field.
        choose(w, "authModeCombo", "WPA2PSK");
        QVERIFY(!shown(w, "enterpriseUserEdit"));
        QVERIFY(shown(w, "wepKeyLabel"));
        QVERIFY(shown(w, "wpaPskLabel"));
        QVERIFY(w->formState().values.enterpriseUser.empty());
        QVERIFY(text(w, "enterpriseUserEdit").isEmpty());
    }

    // Factory default first asks to confirm, fills the defaults, then raises the save notice;
    // answering Ok then Cancel stops short of any save.
    void factoryDefaultFillsTheDefaultsAndAsksForTheSave() {
        SettingsWindow* w = openNetwork(ktRecord(), "KT410", 0);
        // The defaults go in; the save they lead to is declined at its box.
        boxes_.queueAnswer(BoxAnswer::Ok);
        boxes_.queueAnswer(BoxAnswer::Cancel);
        child<QPushButton>(w, "factoryDefaultButton")->click();

        const auto boxes = boxes_.boxes();
        // Exactly two boxes: the OK/Cancel confirmation, then the save notice.
        QCOMPARE(boxes.size(), std::size_t(2));
        QCOMPARE(boxes[0].text, std::string("The current settings will be reset to factory "
                                            "default.\n Click OK to confirm the process."));
        QCOMPARE(boxes[0].buttons, BoxButtons::OkCancel);
        QCOMPARE(boxes[1].text, std::string(kSaveWaitNotice));
        // Cancelling the notice leaves no save running, yet the defaults stay in the form.
        QVERIFY(!w->saving());
        QCOMPARE(text(w, "modelNameEdit"), QString("KT_WIFI_PRINTER"));
        // The device name defaults to the module's model name.
        QCOMPARE(text(w, "deviceNameEdit"), QString("KT_WIFI_PRINTER"));
        // The defaults give SSID CORVANTI in Adhoc mode, OPEN with no encryption.
        QCOMPARE(selected(w, "ssidCombo"), QString("CORVANTI"));
        QCOMPARE(selected(w, "wifiModeCombo"), QString("Adhoc"));
        QCOMPARE(selected(w, "authModeCombo"), QString("OPEN"));
        QCOMPARE(selected(w, "encryTypeCombo"), QString("NONE"));
        QCOMPARE(child<IpAddressEdit>(w, "ipAddressEdit")->address(), 0xC0A8C0A8u);
        QCOMPARE(text(w, "tcpPortEdit"), QString("9100"));
        // The UDP port 22368 from the record becomes 6000.
        QCOMPARE(text(w, "udpPortEdit"), QString("6000"));
        // What the save starts from is what the window shows.
        QCOMPARE(w->formState().values.ssid, std::string("CORVANTI"));

        // The LAN side of a Wi-Fi printer becomes a LAN printer.
        SettingsWindow* lan = openNetwork(qxWifiPrinterRecord(), "QX5400", 1);
        boxes_.clear();
        boxes_.queueAnswer(BoxAnswer::Ok);
        boxes_.queueAnswer(BoxAnswer::Cancel);
        child<QPushButton>(lan, "factoryDefaultButton")->click();
        QCOMPARE(boxes_.texts().back(), std::string(kSaveWaitNotice));
        QCOMPARE(text(lan, "modelNameEdit"), QString("LanPRT"));
        QVERIFY(!shown(lan, "wifiGroup"));
        QCOMPARE(selected(lan, "autoDisconnectCombo"), QString("Disabled"));
        QCOMPARE(child<IpAddressEdit>(lan, "gatewayEdit")->address(), 0xC0A8C001u);
        // The LanPRT defaults leave 15 in the shared writeOnlyPrtSetting.
        QCOMPARE(shared_.writeOnlyPrtSetting, 15);
    }

    // Each case answers the boxes so factory default stops before the save notice; the window and
    // shared state must then be unchanged.
    void factoryDefaultStopsWhereItsBoxesSayNo() {
        // A record whose MAC text is cut short.
        ModuleRecord shortMac = ktRecord();
        shortMac[32 + 16] = 0;
        const struct {
            const char* name;
            ModuleRecord record;
            const char* model;
            int crossNetMode;
            std::vector<BoxAnswer> answers;
            std::vector<std::string> texts;
        } cases[] = {
            {"cancelled",
             ktRecord(),
             "KT410",
             0,
             {BoxAnswer::Cancel},
             {std::string(kFactoryDefaultConfirm)}},
            // A LAN printer's defaults would hide the Wi-Fi group: a refusal
            // leaves the window as it was.
            {"short MAC, LAN side",
             shortMac,
             "QX5400",
             1,
             {BoxAnswer::Ok},
             {std::string(kFactoryDefaultConfirm), std::string(kMacMissingLan)}},
            {"short MAC, Wi-Fi side, cancelled",
             shortMac,
             "KT410",
             0,
             {BoxAnswer::Ok, BoxAnswer::Cancel},
             {std::string(kFactoryDefaultConfirm), std::string(kMacMissingWifi)}},
        };
        // Each case gets a new window whose device name is edited first, the marker that defaults
        // were never applied.
        for (const auto& c : cases) {
            boxes_.clear();
            SettingsWindow* w = openNetwork(c.record, c.model, c.crossNetMode);
            child<QLineEdit>(w, "deviceNameEdit")->setText("Edited");
            // A copy of the shared state, compared whole afterwards to show nothing reached it.
            const SettingsShared sharedBefore = shared_;
            // Answers are queued in the order the boxes appear; in the LAN case no answer is
            // queued for the MAC box, and the texts show no save notice follows.
            for (BoxAnswer a : c.answers) boxes_.queueAnswer(a);
            child<QPushButton>(w, "factoryDefaultButton")->click();
            // No save was offered.
            QVERIFY2(boxes_.texts() == c.texts, c.name);
            QVERIFY2(text(w, "deviceNameEdit") == "Edited", c.name);
            QVERIFY2(text(w, "modelNameEdit") == "KT_WIFI_PRINTER", c.name);
            QVERIFY2(selected(w, "ssidCombo") == "Office", c.name);
            // The Wi-Fi group is still shown and the layout still New, even in the LAN case whose
            // defaults would have turned it into a LAN printer.
            QVERIFY2(shown(w, "wifiGroup"), c.name);
            QVERIFY2(w->formState().layout == LayoutKind::New, c.name);
            QVERIFY2(shared_ == sharedBefore, c.name);
        }
    }

    // WRITE SETTING with edits raises only the save notice; cancelling it starts no save but keeps
    // the edits in the form state.
    void writeSettingAsksForTheSave() {
        SettingsWindow* w = openNetwork(ktRecord());
        child<QLineEdit>(w, "deviceNameEdit")->setText("Back door");
        child<QComboBox>(w, "ssidCombo")->setEditText("Guest");
        boxes_.queueAnswer(BoxAnswer::Cancel);
        child<QPushButton>(w, "writeSettingButton")->click();
        QCOMPARE(boxes_.texts(), std::vector<std::string>{std::string(kSaveWaitNotice)});
        QVERIFY(!w->saving());
        QCOMPARE(w->formState().values.deviceName, std::string("Back door"));
        QCOMPARE(w->formState().values.ssid, std::string("Guest"));
    }

    // A full USB save: write, read back for validation, link check, then the progress window
    // closes itself.
    void usbSaveWritesThenValidatesAndChecksTheLink() {
        SettingsWindow* w = readyUsbSave();
        devsim::UsbPrinter& printer = *printers_[0];
        child<QPushButton>(w, "writeSettingButton")->click();
        // The notice is raised with no answer queued, and the save still goes ahead, as saving()
        // shows.
        QCOMPARE(boxes_.texts(), std::vector<std::string>{std::string(kSaveWaitNotice)});
        QVERIFY(w->saving());
        // From the write to the end the window offers nothing that could
        // start another exchange, and the progress window cannot be dismissed.
        QTRY_COMPARE(printer.writtenRecords().size(), std::size_t(1));
        QTRY_VERIFY(w->progressWindow().isVisible());
        for (const char* b : {"writeSettingButton", "factoryDefaultButton", "readSettingButton"})
            QVERIFY2(!enabled(w, b), b);
        // The progress window's OK button stays disabled until the save ends.
        QVERIFY(!progressButton(w)->isEnabled());
        QCOMPARE(progressButton(w)->text(), QString("OK"));

        waitForSave(w);
        QCOMPARE(message(w), QString("Write setting OK."));
        // The stored record now carries the SSID set in readyUsbSave.
        QCOMPARE(ssidOf(printer.record(), LayoutKind::WiFiPRT), std::string("Terrace"));
        // Two reads in all: the window's opening read and the read-back that validates the write.
        QCOMPARE(printer.readCommands(), 2);  // the opening read and the validation
        QCOMPARE(printer.linkCommands(), 1);
        // At the end the bar is full, its button usable, the save counted as succeeded and the
        // action buttons back.
        QCOMPARE(bar(w)->value(), 100);
        QVERIFY(progressButton(w)->isEnabled());
        QVERIFY(w->saveSucceeded());
        QVERIFY(buttonsBack(w));
        QVERIFY(enabled(w, "readSettingButton"));
        // The progress window goes by itself after ten of its ticks.
        QTRY_VERIFY_WITH_TIMEOUT(!w->progressWindow().isVisible(), 5000);
    }

    // Three ways a USB save fails, each with its final message, the link checks made and, where
    // checked, the bar's end value.
    void usbSaveFailuresEndWithTheirMessages() {
        devsim::UsbPrinterSetup differs;
        // Overwrites the first SSID byte of what the printer stored, so "Terrace" reads back as
        // "Xerrace" and validation finds a difference.
        differs.alterWritten = [](ModuleRecord& r) {
            r[layoutFor(Deliverable::mgr, LayoutKind::WiFiPRT)[RecordField::SSID].offset] = 'X';
        };
        devsim::UsbPrinterSetup linkDown;
        // The printer answers the link query with DISCONNECTED.
        linkDown.linkAnswer.text = "DISCONNECTED";
        const struct {
            const char* name;
            devsim::UsbPrinterSetup setup;
            bool unplug;
            const char* message;
            int linkChecks;
            // The unplugged case never looks at the bar and ends before the link count.
            int barAtEnd;  // -1: not looked at
        } cases[] = {
            {"read back differs", differs, false, "Write setting FAILED, DATA VALIDATION WRONG.", 0,
             -1},
            {"link down", linkDown, false, "Link status is DISCONNECT, please check your setting.",
             1, 100},
            {"unplugged", {}, true, "Write setting FAILED, USB CONNECTED FAILED.", 0, -1},
        };
        for (const auto& c : cases) {
            SettingsWindow* w = readyUsbSave(c.setup);
            // Clearing printers_ removes the only printer before the click, so the write cannot
            // reach it.
            if (c.unplug) printers_.clear();
            child<QPushButton>(w, "writeSettingButton")->click();
            waitForSave(w);
            // The actual message is printed on failure to show which one the window ended with.
            QVERIFY2(message(w) == c.message, qPrintable(message(w)));
            QVERIFY2(!w->saveSucceeded(), c.name);
            QVERIFY2(buttonsBack(w), c.name);
            if (c.unplug) {
                // The unplugged save raises the notice and one "Save USB config error !" box, and
                // leaves no progress window up.
                QCOMPARE(boxes_.texts(), (std::vector<std::string>{std::string(kSaveWaitNotice),
                                                                   "Save USB config error !"}));
                QVERIFY(!w->progressWindow().isVisible());
                continue;
            }
            // A failed validation ends before any link check; the link-down case checks once and
            // fills the bar.
            QVERIFY2(printers_[0]->linkCommands() == c.linkChecks, c.name);
            if (c.barAtEnd >= 0) QVERIFY2(bar(w)->value() == c.barAtEnd, c.name);
            // Closes the progress window and unplugs this case's printer, so the next readyUsbSave
            // attaches a fresh one as printers_[0].
            w->progressWindow().close();
            printers_.clear();
        }
    }

    // Closing the progress window while the save runs ends it as a success without the validation
    // read or link check.
    void closingTheProgressWindowEndsTheSaveAtTheNextTick() {
        SettingsWindow* w = readyUsbSave();
        child<QPushButton>(w, "writeSettingButton")->click();
        QTRY_VERIFY(w->progressWindow().isVisible());
        w->progressWindow().close();
        waitForSave(w);
        QCOMPARE(message(w), QString("Write setting OK, please wait a while for rebooting."));
        QVERIFY(w->saveSucceeded());
        // Only the opening read: the close came before the read-back.
        QCOMPARE(printers_[0]->readCommands(), 1);  // no validation
        QCOMPARE(printers_[0]->linkCommands(), 0);
    }

    // Blank required fields stop the save before the notice, mark the fields and bring their page
    // to the front.
    void emptyFieldsStopTheSaveAndComeToTheFront() {
        SettingsWindow* w = openNetwork(ktRecord());
        const QColor normal = child<QLineEdit>(w, "wpaPskEdit")->palette().color(QPalette::Base);
        child<QLineEdit>(w, "deviceNameEdit")->clear();
        // An SSID of spaces alone counts as empty, like the cleared device name.
        child<QComboBox>(w, "ssidCombo")->setEditText("   ");
        child<QPushButton>(w, "writeSettingButton")->click();
        QCOMPARE(boxes_.texts(), std::vector<std::string>{std::string(kEmptyFields)});
        QVERIFY(!w->saving());
        // The tab widget ends on the Wi-Fi page.
        QCOMPARE(child<QTabWidget>(w, "pages")->currentWidget()->objectName(), QString("wifiPage"));
        auto base = [w](const char* name) {
            return child<QWidget>(w, name)->palette().color(QPalette::Base);
        };
        // Empty fields are painted yellow; the filled PSK field keeps its normal base colour.
        QCOMPARE(base("deviceNameEdit"), QColor(Qt::yellow));
        QCOMPARE(base("ssidCombo"), QColor(Qt::yellow));
        QCOMPARE(base("wpaPskEdit"), normal);

        // Filled again, the fields lose the colour and the save asks to go on.
        child<QLineEdit>(w, "deviceNameEdit")->setText("Front desk");
        child<QComboBox>(w, "ssidCombo")->setEditText("Office");
        boxes_.clear();
        boxes_.queueAnswer(BoxAnswer::Cancel);
        child<QPushButton>(w, "writeSettingButton")->click();
        QCOMPARE(boxes_.texts(), std::vector<std::string>{std::string(kSaveWaitNotice)});
        // Once the fields are filled again the yellow is gone and the save gets as far as its
        // notice.
        QCOMPARE(base("deviceNameEdit"), normal);
    }

    // Saves a network record to a device in a FleetLab subnet and checks the message, what the
    // device stored and how the progress window ends for each reply.
    void networkSavesEndByTheModulesReply() {
        using Reply = devsim::WriteFaults::Reply;
        const struct {
            const char* name;
            devsim::WriteFaults faults;
            const char* message;
            bool stored;
            bool succeeded;
        } cases[] = {
            {"accepted", {}, "Write setting OK.", true, true},
            {"unsupported",
             {0xFE, Reply::Status, {}},
             "Write setting FAILED, UNSUPPORTED COMMAND.",
             false,
             false},
            // Taken, but the window never hears so.
            {"silent",
             {0x00, Reply::None, {}},
             "Write setting FAILED, WITHOUT RESPONSE",
             true,
             false},
        };
        for (const auto& c : cases) {
            FleetLab fleet;
            // The device sits at the address openNetwork uses as its default source, with the KT
            // model and MAC.
            devsim::SimulatedDevice d =
                wifiDevice("198.51.100.20", devsim::Generation::VersionAndFramed, "KT_WIFI_PRINTER",
                           "00:90:E8:AB:CD:EF");
            // The faults set the reply status and kind: a status reply of 0xFE ends in the
            // unsupported-command message, and no reply at all ends without response though the
            // device stored the record.
            d.writeFaults = c.faults;
            devsim::DiscoveryServer& server = fleet.addSubnet("h0", "198.51.100.1/24", {d});
            SettingsWindow* w = openNetwork(server.record(0));
            child<QComboBox>(w, "ssidCombo")->setEditText("Patio");
            child<QPushButton>(w, "writeSettingButton")->click();
            QVERIFY2(w->saving(), c.name);
            waitForSave(w);
            QVERIFY2(message(w) == c.message, qPrintable(message(w)));
            // Compares the device's stored SSID with the edit, in the New layout.
            QVERIFY2((ssidOf(server.record(0), LayoutKind::New) == "Patio") == c.stored, c.name);
            QVERIFY2(w->saveSucceeded() == c.succeeded, c.name);
            QVERIFY2(buttonsBack(w), c.name);
            // A refusal closes the progress window at once; the others leave
            // it to its button and its own close.
            QVERIFY2(w->progressWindow().isVisible() == (c.faults.status == 0), c.name);
            // Deleting here nulls the window's QPointer in windows_, so cleanup skips it.
            delete w;
        }
    }

    // A save reached across subnets through FarPrinterLab, once with the far printer listening and
    // once without, must leave no lab entries behind in either case.
    void crossSubnetSaveReachesThePrinterAndLeavesNothingBehind() {
        for (const bool listens : {true, false}) {
            // A pooled worker keeps the namespace of the lab it was started
            // in: the reach must run on one started in this lab.
            exchangePool(ExchangeLane::Network).waitForDone();
            // A new lab each pass; its server holds the Old-layout record the window edits.
            FarPrinterLab f(listens);
            SettingsWindowSetup s;
            s.mode = SettingsMode::Network;
            s.record = f.server->record(0);
            s.sourceIp = FarPrinterLab::kFar;
            // The unframed protocol with crossNetMode 1 on QX4200.
            s.framedProtocol = false;
            s.selectedModel = "QX4200";
            s.crossNetMode = 1;
            s.saveTiming = kFastSave;
            // routes and trace are locals the window points into; the window is deleted at the end
            // of each pass, before they go out of scope.
            NetRoutes routes({true, {}, {}});
            s.routes = &routes;
            std::vector<std::string> trace;
            s.trace = [&trace](const std::string& line) { trace.push_back(line); };
            SettingsWindow* w = open(std::move(s));
            child<QComboBox>(w, "ssidCombo")->setEditText("far");
            boxes_.clear();
            child<QPushButton>(w, "writeSettingButton")->click();
            waitForSave(w);
            if (listens) {
                QCOMPARE(message(w), QString("Write setting OK."));
                QCOMPARE(ssidOf(f.server->record(0), LayoutKind::Old), std::string("far"));
                // The printer's port saw exactly one connection for the save.
                QCOMPARE(f.printerPort->connections(), 1);
                // The entries stay while the progress window is open.
                QVERIFY(!f.leftovers().empty());
                // Closing the progress window lets the entries go, as the leftovers check below
                // shows.
                w->progressWindow().close();
            } else {
                // Without a listener the save fails with one TCP box after the notice, and the
                // stored SSID stays "shopnet".
                QCOMPARE(message(w), QString("Save setting FAIL, TCP CONNECTING FAIL"));
                QCOMPARE(boxes_.texts(), (std::vector<std::string>{std::string(kSaveWaitNotice),
                                                                   "TCP CONNECTING FAIL"}));
                QCOMPARE(ssidOf(f.server->record(0), LayoutKind::Old), std::string("shopnet"));
                QVERIFY(buttonsBack(w));
            }
            // In both cases nothing is left behind once the save has ended.
            QCOMPARE(f.leftovers(), std::string());
            // The cross-net reach started exactly once in the trace.
            QVERIFY(std::ranges::count(trace, "(crossnet)CrossNet Start") == 1);
            delete w;
        }
    }

    // Presses SWITCH ETHERNET on a QX5400 read over USB and checks the new SW1, the restart, the
    // boxes and the exact bytes sent.
    void switchEthernetTurnsSw1AndRestartsThePrinter() {
        struct Case {
            const char* name;
            std::uint8_t sw1;
            // sw1Answer replaces the printer's reply to the SW1 query; pluggedIn false unplugs the
            // printer after the read.
            const char* sw1Answer;  // sent in place of SW1's value; null: the value
            bool pluggedIn;         // still there when the button is pressed
            QString message;
            std::uint8_t sw1After;
        };
        const Case cases[] = {
            // SW1-4 "OFF" and SW1-5 "ON": both turned, the other six kept.
            {"to Ethernet", 0x0B, nullptr, true, "Switch to Ethernet, please wait to reset.", 0x13},
            {"already Ethernet", 0x30, nullptr, true, "It has been switched to Ethernet", 0x30},
            // No valid SW1, no six switches to keep: nothing is written.
            {"SW1 out of range", 0x0B, "_300", true, "Switch FAILED", 0x0B},
            {"printer unplugged", 0x0B, nullptr, false, "Switch FAILED", 0x0B},
        };
        for (const Case& c : cases) {
            // Starts each case with no printer, so attach puts the case's one printer alone in the
            // tree.
            printers_.clear();
            devsim::UsbPrinterSetup setup;
            setup.printer.state.switches[0] = c.sw1;
            // The replacement answer is sent with a terminating zero byte.
            if (c.sw1Answer)
                setup.printer.faults.valueAnswers[devsim::kValueSwitch1] =
                    std::string(c.sw1Answer) + '\0';
            devsim::UsbPrinter* printer = &attach("QX5400", qxWifiPrinterRecord(), setup);
            SettingsWindow* w = openUsb("QX5400");
            waitForRead(w);
            QVERIFY2(enabled(w, "switchEthernetButton"), c.name);
            // Unplugged after the read, so the button is enabled but the switch finds no printer.
            if (!c.pluggedIn) {
                printers_.clear();
                printer = nullptr;
            }
            // Bytes already received from the read, so only the switch exchange is compared later.
            const std::size_t before = printer ? printer->received().size() : 0;
            boxes_.clear();

            child<QPushButton>(w, "switchEthernetButton")->click();
            // While switching, the switch button and all three action buttons are off.
            QVERIFY2(w->switchingToEthernet(), c.name);
            for (const char* b : {"switchEthernetButton", "writeSettingButton",
                                  "factoryDefaultButton", "readSettingButton"})
                QVERIFY2(!enabled(w, b), b);
            QTRY_VERIFY_WITH_TIMEOUT(!w->switchingToEthernet(), 15000);

            QCOMPARE(message(w), c.message);
            for (const char* b : {"switchEthernetButton", "writeSettingButton",
                                  "factoryDefaultButton", "readSettingButton"})
                QVERIFY2(enabled(w, b), b);
            // A case counts as switched exactly when its expected SW1 differs from the starting
            // one.
            const bool switched = c.sw1After != c.sw1;
            if (switched) {
                // A switch raises one Information box; a case that writes nothing raises none.
                QCOMPARE(boxes_.boxes().size(), std::size_t(1));
                const auto box = boxes_.boxes()[0];
                QCOMPARE(box.caption, std::string("Information"));
                QCOMPARE(box.text, std::string("Please wait the beep!"));
                QCOMPARE(box.icon, BoxIcon::Information);
            } else {
                QVERIFY2(boxes_.texts().empty(), c.name);
            }
            if (!printer) continue;
            QVERIFY(!printer->heldOpen());
            const devsim::PrinterState state = printer->printerState();
            QCOMPARE(state.switches[0], c.sw1After);
            // One restart after a switch, none otherwise.
            QCOMPARE(state.restarts, switched ? 1 : 0);
            if (!switched) continue;
            // Unlock, the SW1 query, the new SW1, lock, then the restart code
            // in its own block, byte for byte.
            const auto got = printer->received();
            // The bytes the printer received since the click, compared as spaced hex.
            const QByteArray sent(reinterpret_cast<const char*>(got.data() + before),
                                  static_cast<qsizetype>(got.size() - before));
            QCOMPARE(sent.toHex(' '),
                     QByteArray("1d 67 75 6e 6c 00 1d 67 34 27 "
                                "1d 67 38 27 31 39 00 00 00 1d 67 6c 63 6b 00 "
                                "1d 67 75 6e 6c 00 1d 67 38 34 1d 67 6c 63 6b 00"));
        }
    }

    // Saves a screenshot of every page of three windows: a network KT window, a LanPRT window and
    // a read USB window.
    void screenshotOfSettingsWindow() {
        attach("QX4200", qxWifiPrinterRecord());
        SettingsWindow* usb = openUsb("QX4200");
        waitForRead(usb);
        QCOMPARE(message(usb), QString("Read setting OK"));
        const struct {
            const char* name;
            SettingsWindow* window;
        } windows[] = {
            {"SettingsWindow_network", openNetwork(ktRecord())},
            {"SettingsWindow_LanPRT", openNetwork(lanPrinterRecord(), "QX5400", 1)},
            {"SettingsWindow_usb", usb},
        };
        // Page names by tab index; the file name joins the window's name and the page's.
        const char* pageNames[] = {"system", "lan", "wifi"};
        for (const auto& [name, w] : windows) {
            auto* pages = child<QTabWidget>(w, "pages");
            for (int i = 0; i < pages->count(); ++i) {
                pages->setCurrentIndex(i);
                // saveScreenshot returns a path, and an empty one means the shot was not saved.
                QVERIFY(!saveScreenshot(w, QString("%1_%2").arg(name, pageNames[i])).isEmpty());
            }
        }
    }
};

}  // namespace

PRINTERMGR_QTEST(SettingsWindowTest);

#include "settings_window_qtest.moc"

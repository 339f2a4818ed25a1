// mgr's settings window: READ SETTING on a record handed over (network mode)
// and on a simulated USB printer behind a pty in a temporary sysfs tree (USB
// mode), the list rules through the real combos, and FACTORY DEFAULT up to
// the save it asks for.
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTabWidget>
#include <QtTest>
#include <filesystem>
#include <memory>
#include <stdexcept>

#include "devsim/simulated_device.h"
#include "devsim/usb_printer.h"
#include "shell/message_boxes.h"
#include "shell/site_settings.h"
#include "tests/qtest_support.h"
#include "usb/ui/settings_window.h"
#include "usb/usb_settings_read.h"
#include "widgets/ip_address_edit.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kMainCaption = "Corvanti LAN / Wi-Fi Printer Manager";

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
    for (QWidget* c = child<QWidget>(w, name); c && c != w; c = c->parentWidget()) {
        const bool page = qobject_cast<QStackedWidget*>(c->parentWidget()) != nullptr;
        if (c->isHidden() && !page) return false;
    }
    return true;
}
// The user picks `item` in a list.
void choose(QWidget* w, const char* combo, const QString& item) {
    auto* c = child<QComboBox>(w, combo);
    const int i = c->findText(item);
    if (i < 0) throw std::runtime_error("no item " + item.toStdString());
    c->setCurrentIndex(i);
}

// A KT410's Wi-Fi module in the new layout.
ModuleRecord ktRecord(const std::string& version = "1.4.0", const std::string& wireless = "\x02") {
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

class SettingsWindowTest : public QObject {
    Q_OBJECT

    RecordingMessageBoxes boxes_;
    SettingsShared shared_;
    fs::path root_;
    std::vector<std::unique_ptr<devsim::UsbPrinter>> printers_;
    std::vector<QPointer<SettingsWindow>> windows_;

    devsim::UsbPrinter& attach(std::string_view model, const ModuleRecord& record) {
        const SiteSettings site = defaultSiteSettings();
        devsim::UsbPrinterSetup s;
        s.model = std::string(model);
        s.vendorId = site.usbVendorId;
        for (std::size_t row = 0; row < kUsbModels.size(); ++row)
            if (kUsbModels[row] == model) s.productId = site.usbProductIds[row];
        s.record = record;
        printers_.push_back(std::make_unique<devsim::UsbPrinter>(root_, std::move(s)));
        return *printers_.back();
    }

    SettingsWindow* open(SettingsWindowSetup setup) {
        setup.mainCaption = kMainCaption;
        auto* w = new SettingsWindow(std::move(setup), shared_);
        windows_.push_back(w);
        w->show();
        return w;
    }
    SettingsWindow* openNetwork(const ModuleRecord& record, const std::string& model = "KT410",
                                int crossNetMode = 0) {
        SettingsWindowSetup s;
        s.mode = SettingsMode::Network;
        s.record = record;
        s.sourceIp = "198.51.100.1";
        s.framedProtocol = true;
        s.selectedModel = model;
        s.crossNetMode = crossNetMode;
        return open(std::move(s));
    }
    // A USB window on the temporary tree; the read is under way when it returns.
    SettingsWindow* openUsb(const std::string& model) {
        SettingsWindowSetup s;
        s.mode = SettingsMode::Usb;
        s.selectedModel = model;
        s.usb = usbChannelOptions(Deliverable::mgr, model, defaultSiteSettings(), false);
        s.usb.tree = {root_ / "sys", root_ / "dev"};
        s.usb.timing = UsbTiming{}.scaled(0.2);
        s.usb.dumpDirectory = root_;
        return open(std::move(s));
    }
    static void waitForRead(SettingsWindow* w) { QTRY_VERIFY_WITH_TIMEOUT(!w->reading(), 15000); }

  private slots:
    void init() {
        boxes_.clear();
        installMessageBoxes(&boxes_);
        shared_ = {};
        char tmpl[] = "/tmp/settings_window_XXXXXX";
        QVERIFY(mkdtemp(tmpl));
        root_ = tmpl;
    }
    void cleanup() {
        for (const auto& w : windows_) delete w.data();
        windows_.clear();
        printers_.clear();
        fs::remove_all(root_);
        installMessageBoxes(nullptr);
    }

    void usbReadShowsThePrintersRecord() {
        attach("KT410", ktRecord());
        SettingsWindow* w = openUsb("KT410");
        QCOMPARE(w->windowTitle(), QString(kMainCaption) + "(by USB Printer Class)");
        // While the printer is read the window waits with its buttons off.
        QVERIFY(w->reading());
        QCOMPARE(message(w), QString("Read setting..."));
        for (const char* b : {"writeSettingButton", "readSettingButton", "factoryDefaultButton"})
            QVERIFY2(!enabled(w, b), b);
        QVERIFY(!enabled(w, "pages"));

        waitForRead(w);
        QCOMPARE(message(w), QString("Read setting OK"));
        QVERIFY(boxes_.texts().empty());
        for (const char* b : {"writeSettingButton", "readSettingButton", "factoryDefaultButton"})
            QVERIFY2(enabled(w, b), b);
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
        QCOMPARE(selected(w, "autoDisconnectCombo"), QString("Enabled"));
        QCOMPARE(text(w, "wpaPskEdit"), QString("correct horse battery"));
        QCOMPARE(child<QLineEdit>(w, "wpaPskEdit")->echoMode(), QLineEdit::PasswordEchoOnEdit);
        QVERIFY(!enabled(w, "wepKeyEdit"));
        QVERIFY(enabled(w, "pages"));
        QCOMPARE(shared_.versionLevel, 15);
        QCOMPARE(printers_[0]->readCommands(), 1);
        QVERIFY(!printers_[0]->heldOpen());
    }

    void usbReadWithoutPrinterKeepsWriteOff() {
        SettingsWindow* w = openUsb("KT410");
        waitForRead(w);
        QCOMPARE(boxes_.texts(), std::vector<std::string>{"Read USB config error !"});
        QCOMPARE(boxes_.boxes().front().caption, std::string("Error"));
        QCOMPARE(message(w), QString("Read setting FAILED"));
        QVERIFY(!enabled(w, "writeSettingButton"));
        QVERIFY(enabled(w, "readSettingButton"));
        QVERIFY(!enabled(w, "factoryDefaultButton"));

        // The printer plugged in, READ SETTING reads it.
        attach("KT410", ktRecord());
        child<QPushButton>(w, "readSettingButton")->click();
        QVERIFY(w->reading());
        waitForRead(w);
        QCOMPARE(message(w), QString("Read setting OK"));
        QVERIFY(enabled(w, "writeSettingButton"));
        QCOMPARE(boxes_.texts().size(), std::size_t(1));
    }

    void usbWindowShowsSwitchEthernetForItsModels() {
        const struct {
            const char* model;
            bool shown;
        } cases[] = {{"QX3100X", true}, {"QX5400", true}, {"QX3100", false}, {"QX4200", false}};
        for (const auto& c : cases) {
            SettingsWindow* w = openUsb(c.model);
            QVERIFY2(shown(w, "switchEthernetButton") == c.shown, c.model);
            waitForRead(w);
        }
        SettingsWindow* network = openNetwork(ktRecord(), "QX5400");
        QVERIFY(!shown(network, "switchEthernetButton"));
        QVERIFY(!shown(network, "readSettingButton"));
    }

    void networkRecordsShowWhatTheirLayoutHas() {
        SettingsWindow* kt = openNetwork(ktRecord("1.4.0", "\x02"));
        QCOMPARE(kt->windowTitle(), QString(kMainCaption));
        QCOMPARE(message(kt), QString("Read setting OK"));
        QVERIFY(boxes_.texts().empty());
        QVERIFY(enabled(kt, "writeSettingButton"));
        QCOMPARE(kt->formState().layout, LayoutKind::New);
        QVERIFY(shown(kt, "wirelessModeCombo"));
        QCOMPARE(selected(kt, "wirelessModeCombo"), QString("802.11b only"));
        QVERIFY(!shown(kt, "usingPingCombo"));

        SettingsWindow* lan = openNetwork(lanPrinterRecord(), "QX5400", 1);
        QCOMPARE(lan->formState().layout, LayoutKind::LanPRT);
        QVERIFY(!shown(lan, "wifiGroup"));
        QVERIFY(shown(lan, "usingPingCombo"));
        QCOMPARE(selected(lan, "usingPingCombo"), QString("Enabled"));
        QVERIFY(!shown(lan, "wirelessModeCombo"));
        QCOMPARE(shared_.writeOnlyPrtSetting, 15);

        SettingsWindow* old = openNetwork(oldRecord(), "QX4200");
        QCOMPARE(old->formState().layout, LayoutKind::Old);
        QCOMPARE(text(old, "modelNameEdit"), QString("QX_WIFI_IFBOARD"));
        for (const char* gone : {"subnetMaskEdit", "gatewayEdit"}) {
            QVERIFY2(!shown(old, gone), gone);
            QVERIFY2(!enabled(old, gone), gone);
        }
        QVERIFY(!shown(old, "autoDisconnectCombo"));
        QVERIFY(!shown(old, "wirelessModeCombo"));
        // The window read last sets the process-wide level for all.
        QCOMPARE(shared_.versionLevel, -1);
    }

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
        QVERIFY(text(w, "wpaPskEdit").isEmpty());

        // WEP turns its key field on, in the normal colour; the other stays
        // off in the inactive one.
        choose(w, "encryTypeCombo", "WEP");
        QVERIFY(enabled(w, "wepKeyEdit"));
        QVERIFY(!enabled(w, "wpaPskEdit"));
        const QColor on = child<QLineEdit>(w, "wepKeyEdit")->palette().color(QPalette::Base);
        const QColor off = child<QLineEdit>(w, "wpaPskEdit")->palette().color(QPalette::Base);
        QCOMPARE(on, QApplication::palette().color(QPalette::Base));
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
        QCOMPARE(selected(w, "wifiModeCombo"), QString("Infra"));
        QCOMPARE(w->formState().values.ipMode, std::string("STATIC"));
    }

    void enterpriseAuthenticationSwapsTheKeyRows() {
        SettingsWindow* w = openNetwork(qxWifiPrinterRecord(), "QX4200");
        QVERIFY(comboItems(w, "authModeCombo").contains("WPA2ENP"));
        QVERIFY(!shown(w, "enterpriseUserEdit"));

        choose(w, "authModeCombo", "WPA2ENP");
        QCOMPARE(comboItems(w, "encryTypeCombo"), QStringList{"AES"});
        for (const char* on :
             {"enterpriseUserLabel", "enterpriseUserEdit", "enterprisePasswordLabel"})
            QVERIFY2(shown(w, on), on);
        for (const char* off : {"wepKeyLabel", "wpaPskLabel", "wepKeyEdit"})
            QVERIFY2(!shown(w, off), off);
        QVERIFY(enabled(w, "enterpriseUserEdit"));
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

    void factoryDefaultFillsTheDefaultsAndAsksForTheSave() {
        SettingsWindow* w = openNetwork(ktRecord(), "KT410", 0);
        QSignalSpy saves(w, &SettingsWindow::saveRequested);
        boxes_.queueAnswer(BoxAnswer::Ok);
        child<QPushButton>(w, "factoryDefaultButton")->click();

        const auto boxes = boxes_.boxes();
        QCOMPARE(boxes.size(), std::size_t(1));
        QCOMPARE(boxes[0].text, std::string("The current settings will be reset to factory "
                                            "default.\n Click OK to confirm the process."));
        QCOMPARE(boxes[0].buttons, BoxButtons::OkCancel);
        QCOMPARE(saves.count(), 1);
        QCOMPARE(text(w, "modelNameEdit"), QString("KT_WIFI_PRINTER"));
        QCOMPARE(text(w, "deviceNameEdit"), QString("KT_WIFI_PRINTER"));
        QCOMPARE(selected(w, "ssidCombo"), QString("CORVANTI"));
        QCOMPARE(selected(w, "wifiModeCombo"), QString("Adhoc"));
        QCOMPARE(selected(w, "authModeCombo"), QString("OPEN"));
        QCOMPARE(selected(w, "encryTypeCombo"), QString("NONE"));
        QCOMPARE(child<IpAddressEdit>(w, "ipAddressEdit")->address(), 0xC0A8C0A8u);
        QCOMPARE(text(w, "tcpPortEdit"), QString("9100"));
        QCOMPARE(text(w, "udpPortEdit"), QString("6000"));
        // What the save starts from is what the window shows.
        QCOMPARE(w->formState().values.ssid, std::string("CORVANTI"));

        // The LAN side of a Wi-Fi printer becomes a LAN printer.
        SettingsWindow* lan = openNetwork(qxWifiPrinterRecord(), "QX5400", 1);
        QSignalSpy lanSaves(lan, &SettingsWindow::saveRequested);
        boxes_.queueAnswer(BoxAnswer::Ok);
        child<QPushButton>(lan, "factoryDefaultButton")->click();
        QCOMPARE(lanSaves.count(), 1);
        QCOMPARE(text(lan, "modelNameEdit"), QString("LanPRT"));
        QVERIFY(!shown(lan, "wifiGroup"));
        QCOMPARE(selected(lan, "autoDisconnectCombo"), QString("Disabled"));
        QCOMPARE(child<IpAddressEdit>(lan, "gatewayEdit")->address(), 0xC0A8C001u);
        QCOMPARE(shared_.writeOnlyPrtSetting, 15);
    }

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
        for (const auto& c : cases) {
            boxes_.clear();
            SettingsWindow* w = openNetwork(c.record, c.model, c.crossNetMode);
            child<QLineEdit>(w, "deviceNameEdit")->setText("Edited");
            const SettingsShared sharedBefore = shared_;
            QSignalSpy saves(w, &SettingsWindow::saveRequested);
            for (BoxAnswer a : c.answers) boxes_.queueAnswer(a);
            child<QPushButton>(w, "factoryDefaultButton")->click();
            QVERIFY2(boxes_.texts() == c.texts, c.name);
            QVERIFY2(saves.isEmpty(), c.name);
            QVERIFY2(text(w, "deviceNameEdit") == "Edited", c.name);
            QVERIFY2(text(w, "modelNameEdit") == "KT_WIFI_PRINTER", c.name);
            QVERIFY2(selected(w, "ssidCombo") == "Office", c.name);
            QVERIFY2(shown(w, "wifiGroup"), c.name);
            QVERIFY2(w->formState().layout == LayoutKind::New, c.name);
            QVERIFY2(shared_ == sharedBefore, c.name);
        }
    }

    void writeSettingAsksForTheSave() {
        SettingsWindow* w = openNetwork(ktRecord());
        QSignalSpy saves(w, &SettingsWindow::saveRequested);
        child<QLineEdit>(w, "deviceNameEdit")->setText("Back door");
        child<QComboBox>(w, "ssidCombo")->setEditText("Guest");
        child<QPushButton>(w, "writeSettingButton")->click();
        QCOMPARE(saves.count(), 1);
        QCOMPARE(w->formState().values.deviceName, std::string("Back door"));
        QCOMPARE(w->formState().values.ssid, std::string("Guest"));
    }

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
        const char* pageNames[] = {"system", "lan", "wifi"};
        for (const auto& [name, w] : windows) {
            auto* pages = child<QTabWidget>(w, "pages");
            for (int i = 0; i < pages->count(); ++i) {
                pages->setCurrentIndex(i);
                QVERIFY(!saveScreenshot(w, QString("%1_%2").arg(name, pageNames[i])).isEmpty());
            }
        }
    }
};

}  // namespace

PRINTERMGR_QTEST(SettingsWindowTest);

#include "settings_window_qtest.moc"

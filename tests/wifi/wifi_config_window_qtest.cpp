// The Wi-Fi configuration windows of KT41WMgr and QX41WMgr against simulated
// modules in the lab: what they show, how their lists link, what a save sends
// and how its wait ends, ReFresh and the configuration file export.
#include <sys/stat.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>
#include <stdexcept>

#include "devsim/discovery_server.h"
#include "shell/file_dialogs.h"
#include "shell/message_boxes.h"
#include "tests/netlab/fleet_lab.h"
#include "tests/qtest_support.h"
#include "widgets/ip_address_edit.h"
#include "wifi/config_export.h"
#include "wifi/ui/wifi_config_window.h"
#include "wifi/wifi_record.h"

using devsim::Generation;

namespace {

constexpr const char* kKtIp = "198.51.100.20";
constexpr const char* kKtMac = "00:11:22:33:44:0A";
constexpr const char* kQxIp = "198.51.100.22";
// The export's check takes a MAC with hyphens or points between the pairs, not
// with colons.
constexpr const char* kQxMac = "00-11-22-33-44-0B";
constexpr in_addr_t kHostAddress = 0x016433C6;  // 198.51.100.1, network order

// 50 ms ticks: a whole accepted save takes a second and a half, and a reply
// that comes at once is in well before the fifth tick even on a busy machine.
const WifiTiming kFastTicks = WifiTiming{}.scaled(0.05);

QString message(QWidget* w) {
    return child<QLineEdit>(w, "messageLine")->text();
}
QPushButton* button(QWidget* w, const char* name) {
    return child<QPushButton>(w, name);
}
// The user picks `text` in a list.
void choose(QWidget* w, const char* combo, const QString& text) {
    auto* c = child<QComboBox>(w, combo);
    const int i = c->findText(text);
    if (i < 0) throw std::runtime_error("no item " + text.toStdString());
    c->setCurrentIndex(i);
}
void type(QWidget* w, const char* edit, const QString& text) {
    auto* e = child<QLineEdit>(w, edit);
    e->clear();
    QTest::keyClicks(e, text);
}
bool shownOnPage(QWidget* w, const char* name) {
    return child<QWidget>(w, name)->isVisibleTo(child<QWidget>(w, "printerSettingPage"));
}

// The datagrams of one kind that reached the module.
std::vector<devsim::DiscoveryServer::Received> receivedOf(const devsim::DiscoveryServer& server,
                                                          devsim::Request kind) {
    std::vector<devsim::DiscoveryServer::Received> out;
    for (const auto& r : server.received())
        if (r.request == kind) out.push_back(r);
    return out;
}

// One module on the PC's only subnet.
struct ModuleLab {
    FleetLab fleet;
    devsim::DiscoveryServer* server = nullptr;

    explicit ModuleLab(devsim::SimulatedDevice device) {
        server = &fleet.addSubnet("h0", "198.51.100.1/24", {std::move(device)});
    }
};

devsim::SimulatedDevice kt410(const std::string& version = "1.4.0",
                              devsim::WriteFaults faults = {}) {
    devsim::SimulatedDevice d =
        wifiDevice(kKtIp, Generation::VersionAndFramed, "KT_WIFI_PRINTER", kKtMac, version);
    d.writeFaults = faults;
    return d;
}
devsim::SimulatedDevice qx4100() {
    return wifiDevice(kQxIp, Generation::BareOld, "QX_WIFI_IFBOARD", kQxMac, "");
}

}  // namespace

// Readable failures for the box texts the tests compare.
namespace QTest {
template <>
char* toString(const std::vector<std::string>& texts) {
    std::string out;
    for (const std::string& t : texts) out += "[" + t + "] ";
    return qstrdup(out.c_str());
}
}  // namespace QTest

namespace {

class WifiConfigWindowTest : public QObject {
    Q_OBJECT

    RecordingMessageBoxes boxes_;
    RecordingFileDialogs dialogs_;
    std::unique_ptr<QWidget> main_;  // stands in for the main window
    QStringList memo_;
    std::vector<std::string> closed_;

    // A window on the record `server` holds for its first device, as the main
    // window opens it from the row's raw record.
    QPointer<WifiConfigWindow> open(Deliverable program, const ModuleRecord& record,
                                    const std::string& ip, const std::string& mac,
                                    Switches switches = {}) {
        WifiWindowHost host{program,
                            ip,
                            mac,
                            kFastTicks,
                            switches,
                            [this](const QString& line) { memo_ << line; },
                            [this](const std::string& m) { closed_.push_back(m); }};
        QPointer<WifiConfigWindow> w = new WifiConfigWindow(
            std::move(host), settingsFromRecord(program, record, 7), main_.get());
        w->show();
        return w;
    }
    QPointer<WifiConfigWindow> openKt(const ModuleLab& lab) {
        return open(Deliverable::KT41WMgr, lab.server->record(0), kKtIp, kKtMac);
    }
    QPointer<WifiConfigWindow> openQx(const ModuleLab& lab, Switches switches = {}) {
        return open(Deliverable::QX41WMgr, lab.server->record(0), kQxIp, kQxMac, switches);
    }

  private slots:
    void init() {
        boxes_.clear();
        dialogs_.clear();
        installMessageBoxes(&boxes_);
        installFileDialogs(&dialogs_);
        main_ = std::make_unique<QWidget>();
        memo_.clear();
        closed_.clear();
    }
    void cleanup() {
        main_.reset();
        installFileDialogs(nullptr);
        installMessageBoxes(nullptr);
    }

    void savingSendsTheEditedRecordAndEndsWithOk() {
        ModuleLab lab(kt410());
        auto w = openKt(lab);
        QCOMPARE(message(w), QString("Welcome to Corvanti WI-FI POS Printer Manager"));
        QCOMPARE(child<QLineEdit>(w, "ssidEdit")->text(), QString("shopnet"));
        QCOMPARE(child<QComboBox>(w, "authModeCombo")->currentText(), QString("WPA2PSK"));

        // A WEP network: SHARED forces WEP, which clears and covers the PSK.
        type(w, "ssidEdit", "  backoffice ");
        choose(w, "authModeCombo", "SHARED");
        QCOMPARE(comboItems(w, "encryModeCombo"), QStringList{"WEP"});
        QVERIFY(!child<QLineEdit>(w, "wpaPskEdit")->isEnabled());
        QVERIFY(child<QLineEdit>(w, "wpaPskEdit")->text().isEmpty());
        type(w, "wepKeyEdit", "0123456789");
        child<QCheckBox>(w, "autoDisconnectCheck")->setChecked(true);
        choose(w, "wirelessModeCombo", "802.11g only");

        button(w, "saveButton")->click();
        QCOMPARE(message(w), QString("Sending..."));
        QVERIFY(!button(w, "saveButton")->isEnabled());
        QVERIFY(!button(w, "abortButton")->isEnabled());
        QTRY_COMPARE_WITH_TIMEOUT(message(w), QString("Save to Module OK"), 5000);
        QCOMPARE(button(w, "abortButton")->text(), QString("Exit"));
        QVERIFY(button(w, "abortButton")->isEnabled());
        QVERIFY(!button(w, "saveButton")->isEnabled());
        QCOMPARE(w->saveWait().counter(), 0);

        // The record as the module's own writer lays out the new layout: the
        // trimmed SSID, the WEP key in the shared slot at 140.
        ModuleRecord expected =
            devsim::buildRecord(LayoutKind::New, {{"ModelName", "KT_WIFI_PRINTER"},
                                                  {"DeviceName", "dev 198.51.100.2"},
                                                  {"MacAddress", kKtMac},
                                                  {"IPAddress", kKtIp},
                                                  {"TcpPort", "9100"},
                                                  {"UdpPort", "5000"},
                                                  {"IPMode", "STATIC"},
                                                  {"WifiMode", "Infra"},
                                                  {"AuthMode", "SHARED"},
                                                  {"EncryType", "WEP"},
                                                  {"SSID", "backoffice"},
                                                  {"Key", "0123456789"},
                                                  {"SubnetMask", "255.255.255.0"},
                                                  {"Gateway", "198.51.100.254"},
                                                  {"ModuleVersion", "1.4.0"}});
        expected[250] = 'A';  // AutoDisconnect
        expected[238] = 1;    // WirelessMode: 802.11g only
        std::vector<std::uint8_t> datagram{0x05, 0x01, 0x00, 0x00, 0x02};
        datagram.insert(datagram.end(), expected.begin(), expected.end());
        const auto writes = receivedOf(*lab.server, devsim::Request::FramedWrite);
        QCOMPARE(writes.size(), std::size_t(1));
        QCOMPARE(writes[0].bytes.size(), std::size_t(261));
        QVERIFY(writes[0].bytes == datagram);
        QCOMPARE(writes[0].fromPort, std::uint16_t(6000));
        QCOMPARE(writes[0].from, kHostAddress);
        QVERIFY(lab.server->record(0) == expected);

        // "Exit" closes the window, which gives its module free again.
        button(w, "abortButton")->click();
        QCOMPARE(closed_, std::vector<std::string>{kKtMac});
        QTest::qWait(0);
        QVERIFY(w.isNull());
    }

    void aSaveEndsAsTheModuleAnswers() {
        using Reply = devsim::WriteFaults::Reply;
        struct Case {
            const char* name;
            devsim::WriteFaults faults;
            QString message;
            bool saveUsable;  // NO RESPONSE: the user may save again
            QString abortCaption;
        };
        const Case cases[] = {
            {"silent",
             {0x00, Reply::None, {}},
             "Save to Module FAILED, NO RESPONSE, please try again!",
             true,
             "Abort"},
            // Replies of 4 and 6 bytes are no replies.
            {"short",
             {0x00, Reply::Short, {}},
             "Save to Module FAILED, NO RESPONSE, please try again!",
             true,
             "Abort"},
            {"long",
             {0x00, Reply::Long, {}},
             "Save to Module FAILED, NO RESPONSE, please try again!",
             true,
             "Abort"},
            {"FE",
             {0xFE, Reply::Status, {}},
             "Save to Module FAILED, UNSUPPORTED COMMAND",
             false,
             "Exit"},
            {"FF",
             {0xFF, Reply::Status, {}},
             "Save to Module FAILED, INCORRECT DATA LENGTH",
             false,
             "Exit"},
            {"unknown",
             {0x42, Reply::Status, {}},
             "Save to Module FAILED, unknown error",
             false,
             "Exit"},
        };
        for (const Case& c : cases) {
            ModuleLab lab(kt410("1.4.0", c.faults));
            auto w = openKt(lab);
            button(w, "saveButton")->click();
            QTRY_VERIFY2_WITH_TIMEOUT(!w->saveWait().waiting(), c.name, 5000);
            QVERIFY2(message(w) == c.message, c.name);
            QVERIFY2(button(w, "saveButton")->isEnabled() == c.saveUsable, c.name);
            QVERIFY2(button(w, "abortButton")->isEnabled(), c.name);
            QVERIFY2(button(w, "abortButton")->text() == c.abortCaption, c.name);
            QVERIFY2(!w->findChild<QTimer*>("saveWaitTimer")->isActive(), c.name);
            w->close();
        }
    }

    void aSecondSaveIgnoresALateReplyToTheFirst() {
        // The reply comes well after the fifth tick: the first save has ended
        // with NO RESPONSE when it arrives.
        ModuleLab lab(kt410(
            "1.4.0", {0xFE, devsim::WriteFaults::Reply::Status, std::chrono::milliseconds(1000)}));
        auto w = openKt(lab);
        button(w, "saveButton")->click();
        QTRY_COMPARE_WITH_TIMEOUT(
            message(w), QString("Save to Module FAILED, NO RESPONSE, please try again!"), 5000);
        const std::size_t answered = lab.server->answersSent();
        QTRY_VERIFY_WITH_TIMEOUT(lab.server->answersSent() > answered, 5000);  // the late FE
        QTest::qWait(20);
        button(w, "saveButton")->click();
        QCOMPARE(w->saveWait().saveNumber(), std::uint64_t(2));
        // Its own reply (FE again, late again) never counts either.
        QTRY_COMPARE_WITH_TIMEOUT(
            message(w), QString("Save to Module FAILED, NO RESPONSE, please try again!"), 5000);
        QCOMPARE(receivedOf(*lab.server, devsim::Request::FramedWrite).size(), std::size_t(2));
    }

    void theListsFollowEachOther() {
        ModuleLab lab(kt410());
        auto w = openKt(lab);
        auto* wifiMode = child<QComboBox>(w, "wifiModeCombo");
        auto* wpaPsk = child<QLineEdit>(w, "wpaPskEdit");
        auto* wepKey = child<QLineEdit>(w, "wepKeyEdit");
        QCOMPARE(wpaPsk->text(), QString("secret-psk"));

        // Adhoc while WPA2PSK is chosen: OPEN, its two encryptions, the PSK gone.
        choose(w, "wifiModeCombo", "Adhoc");
        QCOMPARE(comboItems(w, "authModeCombo"),
                 (QStringList{"OPEN", "SHARED", "WEPAUTO", "WPANONE"}));
        QCOMPARE(child<QComboBox>(w, "authModeCombo")->currentText(), QString("OPEN"));
        QCOMPARE(comboItems(w, "encryModeCombo"), (QStringList{"NONE", "WEP"}));
        QCOMPARE(child<QComboBox>(w, "encryModeCombo")->currentText(), QString("NONE"));
        QVERIFY(wpaPsk->text().isEmpty());
        QVERIFY(!wpaPsk->isEnabled());
        QVERIFY(wepKey->isEnabled());

        // WEP, then WPAPSK in Infra: TKIP, and the WEP key is cleared and covered.
        choose(w, "wifiModeCombo", "Infra");
        choose(w, "encryModeCombo", "WEP");
        type(w, "wepKeyEdit", "abcde");
        choose(w, "authModeCombo", "WPAPSK");
        QCOMPARE(child<QComboBox>(w, "encryModeCombo")->currentText(), QString("TKIP"));
        QVERIFY(wepKey->text().isEmpty());
        QVERIFY(!wepKey->isEnabled());
        QVERIFY(wpaPsk->isEnabled());

        // DHCP forces Infra and locks the Wi-Fi mode until STATIC comes back.
        choose(w, "wifiModeCombo", "Adhoc");
        choose(w, "ipModeCombo", "DHCP");
        QCOMPARE(wifiMode->currentText(), QString("Infra"));
        QVERIFY(!wifiMode->isEnabled());
        QVERIFY(!child<IpAddressEdit>(w, "ipAddressEdit")->isEnabled());
        QVERIFY(!child<IpAddressEdit>(w, "gatewayEdit")->isEnabled());
        choose(w, "ipModeCombo", "STATIC");
        QVERIFY(wifiMode->isEnabled());
        QVERIFY(child<IpAddressEdit>(w, "subnetMaskEdit")->isEnabled());

        // An AP list entry gives its SSID.
        auto* apList = child<QComboBox>(w, "apListCombo");
        apList->addItem("Office , 80");
        apList->setCurrentIndex(0);
        emit apList->textActivated("Office , 80");
        QCOMPARE(child<QLineEdit>(w, "ssidEdit")->text(), QString("Office"));
    }

    void whatAModuleVersionShows() {
        struct Case {
            const char* version;
            bool level14, level15;
        };
        const Case cases[] = {{"1.3", false, false}, {"1.3.3", true, false}, {"1.4.0", true, true}};
        for (const Case& c : cases) {
            ModuleLab lab(kt410(c.version));
            auto w = openKt(lab);
            QVERIFY2(shownOnPage(w, "subnetMaskEdit") == c.level14, c.version);
            QVERIFY2(shownOnPage(w, "gatewayEdit") == c.level14, c.version);
            QVERIFY2(shownOnPage(w, "autoDisconnectCheck") == c.level14, c.version);
            QVERIFY2(shownOnPage(w, "firmwareVersionEdit") == c.level14, c.version);
            QVERIFY2(child<QComboBox>(w, "ipModeCombo")->isEnabled() == c.level14, c.version);
            QVERIFY2(shownOnPage(w, "wirelessModeCombo") == c.level15, c.version);
            QVERIFY2(shownOnPage(w, "ipAddressEdit"), c.version);
            w->close();
        }
    }

    void theFormsOfTheTwoPrograms() {
        {
            ModuleLab lab(kt410());
            auto kt = openKt(lab);
            auto* pages = child<QTabWidget>(kt, "pages");
            QStringList tabs;
            for (int i = 0; i < pages->count(); ++i) tabs << pages->tabText(i);
            QCOMPARE(tabs, (QStringList{"Printer Setting", "Printer Information", "Software Switch",
                                        "Additional Software Switch", "Log History"}));
            for (int i = 1; i < pages->count(); ++i) QVERIFY(!pages->isTabEnabled(i));
            for (const char* name : {"wifiScanButton", "readPrinterInfoButton"}) {
                QVERIFY(button(kt, name)->isVisible());
                QVERIFY(!button(kt, name)->isEnabled());
            }
            QVERIFY(!button(kt, "writeSwitchButton")->isEnabled());
            QVERIFY(!button(kt, "refreshButton")->isVisible());
            QVERIFY(!button(kt, "exportButton")->isVisible());
            QVERIFY(shownOnPage(kt, "apListCombo"));
            kt->close();
        }

        // QX41WMgr's one page, without the fields its modules do not carry;
        // its IP mode list follows -p.
        for (int p : {0, 1}) {
            ModuleLab qxLab(qx4100());
            Switches sw;
            sw.ipConfigEnabled = p;
            auto qx = openQx(qxLab, sw);
            auto* qxPages = child<QTabWidget>(qx, "pages");
            QCOMPARE(qxPages->count(), 1);
            QCOMPARE(qxPages->tabText(0), QString("Basic Settings"));
            for (const char* name : {"subnetMaskEdit", "gatewayEdit", "autoDisconnectCheck",
                                     "wirelessModeCombo", "apListCombo", "firmwareVersionEdit"})
                QVERIFY2(!shownOnPage(qx, name), name);
            for (const char* name : {"refreshButton", "saveButton", "exportButton", "abortButton"})
                QVERIFY2(button(qx, name)->isVisible(), name);
            QVERIFY(!button(qx, "wifiScanButton")->isVisible());
            QCOMPARE(child<QComboBox>(qx, "ipModeCombo")->isEnabled(), p == 1);
            qx->close();
        }
    }

    void qx41RefreshReadsTheModule() {
        ModuleLab lab(qx4100());
        auto w = openQx(lab);
        type(w, "ssidEdit", "typed");
        button(w, "refreshButton")->click();
        QTRY_COMPARE_WITH_TIMEOUT(message(w), QString("Response from 198.51.100.22"), 5000);
        QCOMPARE(child<QLineEdit>(w, "ssidEdit")->text(), QString("shopnet"));
        QCOMPARE(receivedOf(*lab.server, devsim::Request::OldRequest).size(), std::size_t(1));
    }

    void qx41SaveWritesTheLegacyWayAndWaits() {
        ModuleLab lab(qx4100());
        auto w = openQx(lab);
        type(w, "ssidEdit", "kitchen2");
        button(w, "saveButton")->click();
        QCOMPARE(message(w), QString("Waiting..."));
        for (const char* name : {"refreshButton", "saveButton", "exportButton", "abortButton"})
            QVERIFY2(!button(w, name)->isEnabled(), name);
        QTRY_COMPARE_WITH_TIMEOUT(message(w), QString("Save to Module OK"), 5000);
        QCOMPARE(button(w, "abortButton")->text(), QString("Exit"));
        QVERIFY(button(w, "abortButton")->isEnabled());

        // Header, then the bare record; the module read back on the 19th tick.
        const auto headers = receivedOf(*lab.server, devsim::Request::LegacyWrite);
        const auto records = receivedOf(*lab.server, devsim::Request::LegacyRecord);
        QCOMPARE(headers.size(), std::size_t(1));
        QCOMPARE(headers[0].bytes, (std::vector<std::uint8_t>{0xAA, 0x11, 0x55}));
        QCOMPARE(headers[0].fromPort, std::uint16_t(6000));
        QCOMPARE(records.size(), std::size_t(1));
        QCOMPARE(records[0].bytes.size(), std::size_t(256));
        const DeviceInfo written =
            readModuleRecord(records[0].bytes, recordLayouts(Deliverable::QX41WMgr)[0]);
        QCOMPARE(written.SSID, std::string("kitchen2"));
        QCOMPARE(written.WPAPSK, std::string("secret-psk"));
        QCOMPARE(receivedOf(*lab.server, devsim::Request::OldRequest).size(), std::size_t(1));
        QVERIFY(w->saveWait().moduleAnswered());
    }

    void qx41ExportAsksBeforeOverwriting() {
        ModuleLab lab(qx4100());
        auto w = openQx(lab);
        QTemporaryDir dir;
        const QString existing = dir.filePath("old.bin");
        {
            QFile f(existing);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("keep me");
        }
        boxes_.queueAnswer(BoxAnswer::No);
        dialogs_.queueAnswer(existing.toStdString());
        button(w, "exportButton")->click();
        QCOMPARE(boxes_.texts(), (std::vector<std::string>{" file is exist, Would you over write ?",
                                                           "Please input another file name."}));
        QFile kept(existing);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("keep me"));
        const auto requests = dialogs_.requests();
        QCOMPARE(requests.size(), std::size_t(1));
        QCOMPARE(requests[0].title, std::string("Save Configuration file..."));
        QCOMPARE(requests[0].filters, (std::vector<FileFilter>{{"*.bin", "*.bin"}}));
        QCOMPARE(requests[0].defaultSuffix, std::string("bin"));
        QVERIFY(requests[0].kind == FileDialogRequest::Kind::Save);

        // A new file: the 256 bytes, readable by its owner only.
        boxes_.clear();
        const QString fresh = dir.filePath("new.bin");
        dialogs_.queueAnswer(fresh.toStdString());
        button(w, "exportButton")->click();
        QCOMPARE(boxes_.texts(), std::vector<std::string>{"export configuration file finished"});
        QFile out(fresh);
        QVERIFY(out.open(QIODevice::ReadOnly));
        const QByteArray bytes = out.readAll();
        QCOMPARE(bytes.size(), 256);
        QCOMPARE(bytes.mid(122, 8), QByteArray("shopnet\0", 8));
        struct stat st {};
        QCOMPARE(::stat(fresh.toLocal8Bit().constData(), &st), 0);
        QCOMPARE(st.st_mode & 0777, 0600u);

        // A refused check stops before the dialog.
        boxes_.clear();
        type(w, "ssidEdit", "back-office");
        button(w, "exportButton")->click();
        QCOMPARE(boxes_.texts(), std::vector<std::string>{"invalid SSID config!"});
        QCOMPARE(dialogs_.requests().size(), std::size_t(2));
        QCOMPARE(w->focusWidget(), child<QWidget>(w, "ssidEdit"));
    }

    void screenshotOfKt41Window() {
        ModuleLab lab(kt410());
        auto w = openKt(lab);
        w->setWindowTitle("Corvanti WI-FI Printer Manager v1.23 - Configuration Utility");
        auto* pages = child<QTabWidget>(w, "pages");
        const char* names[] = {"WifiConfigWindow_KT41WMgr", "WifiConfigWindow_KT41WMgr_info",
                               "WifiConfigWindow_KT41WMgr_switch",
                               "WifiConfigWindow_KT41WMgr_additional",
                               "WifiConfigWindow_KT41WMgr_log"};
        for (int i = 0; i < pages->count(); ++i) {
            pages->setCurrentIndex(i);
            QVERIFY(!saveScreenshot(w, names[i]).isEmpty());
        }
    }

    void screenshotOfQx41Window() {
        ModuleLab lab(qx4100());
        auto w = openQx(lab);
        w->setWindowTitle(
            "Corvanti LAN / WI-FI POS Printer Manager  v1.13 - Configuration Utility");
        QVERIFY(!saveScreenshot(w, "WifiConfigWindow_QX41WMgr").isEmpty());
    }
};

}  // namespace

PRINTERMGR_QTEST(WifiConfigWindowTest);

#include "wifi_config_window_qtest.moc"

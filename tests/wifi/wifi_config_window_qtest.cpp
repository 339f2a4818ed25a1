// The Wi-Fi configuration windows of KT41WMgr and QX41WMgr against simulated
// modules in the lab: what they show, how their lists link, what a save sends
// and how its wait ends, ReFresh and the configuration file export; and
// KT41WMgr's printer pages against the simulated printer behind the module's
// port 9100.
#include <arpa/inet.h>
#include <sys/stat.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>
#include <map>
#include <set>
#include <stdexcept>

#include "devsim/discovery_server.h"
#include "devsim/printer_port.h"
#include "printer/printer_timing.h"
#include "shell/file_dialogs.h"
#include "shell/message_boxes.h"
#include "shell/ui/background_call.h"
#include "tests/netlab/fleet_lab.h"
#include "tests/netlab/nm_standin.h"
#include "tests/qtest_support.h"
#include "widgets/ip_address_edit.h"
#include "widgets/switch_bank_page.h"
#include "wifi/config_export.h"
#include "wifi/ui/wifi_config_window.h"
#include "wifi/wifi_record.h"

using devsim::Generation;

namespace {

// Both module addresses sit inside the one /24 that ModuleLab gives the PC, so the window reaches
// either module without a route.
constexpr const char* kKtIp = "198.51.100.20";
constexpr const char* kKtMac = "00:11:22:33:44:0A";
constexpr const char* kQxIp = "198.51.100.22";
// The export's check takes a MAC with hyphens or points between the pairs, not
// with colons.
constexpr const char* kQxMac = "00-11-22-33-44-0B";
// Compared with the source address the module saw on a save, which shows that the window sent from
// the PC's own address on the lab subnet.
constexpr in_addr_t kHostAddress = 0x016433C6;  // 198.51.100.1, network order

// 50 ms ticks: a whole accepted save takes a second and a half, and a reply
// that comes at once is in well before the fifth tick even on a busy machine.
const WifiTiming kFastTicks = WifiTiming{}.scaled(0.05);

// The window's one-line status; every test follows the outcome of a save, read or write through
// this text.
QString message(QWidget* w) {
    return child<QLineEdit>(w, "messageLine")->text();
}
// Buttons are found by object name, so renaming one in the window breaks the lookups here.
QPushButton* button(QWidget* w, const char* name) {
    return child<QPushButton>(w, name);
}
// The user picks `text` in a list.
void choose(QWidget* w, const char* combo, const QString& text) {
    // findText matches the whole item text, so callers must pass the list's exact wording, spaces
    // and punctuation included.
    auto* c = child<QComboBox>(w, combo);
    const int i = c->findText(text);
    // Without this throw, a missing item would give setCurrentIndex(-1), which leaves the list
    // with nothing chosen, and the test would go on with a wrong state.
    if (i < 0) throw std::runtime_error("no item " + text.toStdString());
    c->setCurrentIndex(i);
}
// Clears first, then types key by key, so the edit sees user key events, as from a real user,
// rather than a programmatic setText.
void type(QWidget* w, const char* edit, const QString& text) {
    auto* e = child<QLineEdit>(w, edit);
    e->clear();
    QTest::keyClicks(e, text);
}
// isVisibleTo asks whether the widget would be visible if the settings page were, so it answers
// the same whichever tab is current.
bool shownOnPage(QWidget* w, const char* name) {
    return child<QWidget>(w, name)->isVisibleTo(child<QWidget>(w, "printerSettingPage"));
}

// The datagrams of one kind that reached the module.
std::vector<devsim::DiscoveryServer::Received> receivedOf(const devsim::DiscoveryServer& server,
                                                          devsim::Request kind) {
    // Keeps the server's order of arrival, so index 0 is the first datagram of that kind.
    std::vector<devsim::DiscoveryServer::Received> out;
    for (const auto& r : server.received())
        if (r.request == kind) out.push_back(r);
    return out;
}

// One module on the PC's only subnet.
struct ModuleLab {
    // Owns the namespaces and the simulated modules; `server` points into it and is valid only
    // while this lab lives.
    FleetLab fleet;
    devsim::DiscoveryServer* server = nullptr;

    // The subnet holds exactly one device, so record(0) is always the module under test.
    explicit ModuleLab(devsim::SimulatedDevice device) {
        server = &fleet.addSubnet("h0", "198.51.100.1/24", {std::move(device)});
    }
};

devsim::SimulatedDevice kt410(const std::string& version = "1.4.0",
                              devsim::WriteFaults faults = {}) {
    // The MAC is colon-separated, unlike kQxMac, because only the QX export runs the check
    // described above.
    devsim::SimulatedDevice d =
        wifiDevice(kKtIp, Generation::VersionAndFramed, "KT_WIFI_PRINTER", kKtMac, version);
    // Default faults make the module accept a save and answer at once; the fault cases below
    // override this.
    d.writeFaults = faults;
    return d;
}
devsim::SimulatedDevice qx4100() {
    // An old-generation module with no version string, which is what QX41WMgr's single page is
    // built for.
    return wifiDevice(kQxIp, Generation::BareOld, "QX_WIFI_IFBOARD", kQxMac, "");
}

// A tenth of the real pauses: the 2 s wait for switch 1 becomes 200 ms, a
// whole read well under a second.
const PrinterTiming kFastPrinter = PrinterTiming{}.scaled(0.1);
// The bound on every read or write through the printer port, and also what openAndRead waits
// before handing back a window whose read never ended.
constexpr int kExchangeTimeoutMs = 10000;

// A pooled exchange thread keeps the namespace of the lab it was started in:
// the window's exchanges must run on threads started in this one.
struct FreshExchangeThreads {
    // Waits until every pooled network thread has finished, so the window's next exchange starts
    // on a new thread inside the current lab.
    FreshExchangeThreads() { exchangePool(ExchangeLane::Network).waitForDone(); }
};

// The module with a printer behind its port 9100.
struct PrinterLab {
    // First member, so the pool has drained before the module's namespace is built.
    FreshExchangeThreads fresh;
    ModuleLab module;
    // Built inside the module's namespace so that it listens on the module's address there.
    std::unique_ptr<devsim::PrinterPortServer> port;
    std::jthread serving;  // declared last: stops before the server goes

    // Each test builds its own lab; its destructor stops the serving thread, then drops the port
    // server, then the module.
    explicit PrinterLab(devsim::PrinterSetup printer,
                        devsim::PrinterPortMode mode = devsim::PrinterPortMode::Open,
                        devsim::SimulatedDevice device = kt410())
        : module(std::move(device)) {
        NetLab& lab = module.fleet.lab;
        NetLab::Ns& ns = *module.fleet.subnets.front()->ns;
        // runIn executes the lambda synchronously in the namespace, so `port` is set before the
        // spawn below reads it.
        lab.runIn(ns, [&] {
            port = std::make_unique<devsim::PrinterPortServer>(
                std::vector<devsim::PrinterPortSetup>{{address(), std::move(printer), mode}});
        });
        // The thread gets a raw pointer: `serving` is destroyed before `port`, and jthread's
        // destructor requests the stop and joins, so run() has returned before the server is
        // freed.
        serving = lab.spawn(ns, [p = port.get()](std::stop_token st) { p->run(st); });
    }
    // inet_addr yields network byte order, the form the port server's setup and its log and state
    // lookups take.
    static in_addr_t address() { return ::inet_addr(kKtIp); }
};

// A printer whose every value the window shows differently from the
// defaults.
devsim::PrinterSetup knownPrinter() {
    devsim::PrinterSetup p;
    // SW1-1 and SW1-3 "OFF"; SW2-2 and SW2-5; SW3-5 to SW3-8 (density
    // 100%); SW4-6 "OFF" with SW4-7 "ON" (line feed reduced by 50%); Thai
    // 3-pass.
    p.state.switches = {5, 0x12, 0xF0, 0x20, 249};
    p.state.modelName = "KT410-W";
    p.state.firmwareRevision = "2.01";
    p.state.hoursPowered = "1234";
    p.state.cutPaperCount = "567";
    p.state.languageModel = "Cyrillic";
    p.state.fontRom = "ANK 12x24";
    p.state.codePage = 17;
    p.state.characterSet = 15;
    p.state.density = 2;
    p.state.font8x16 = 0;
    return p;
}

// Bank 1 resolves to "softwareSwitch1Page", and so on up to the last bank.
SwitchBankPage* bankPage(QWidget* w, int bank) {
    const std::string name = "softwareSwitch" + std::to_string(bank) + "Page";
    return child<SwitchBankPage>(w, name.c_str());
}
// "ON"/"OFF" of SW1-1 to SW1-8 (of one bank) as the groups show them.
QString positions(QWidget* w, int bank) {
    QString out;
    // Bits read from the page itself, so the string follows any click made since the read; for
    // example SW1 = 5 shows "01011111".
    for (int k = 1; k <= kSwitchesPerBank; ++k)
        out += switchPosition(bankPage(w, bank)->bits(), k) == SwitchPosition::On ? "1" : "0";
    return out;
}
// Clicking the radio button runs the page's own handlers, so descriptions and partner switches
// update as they would for a user.
void clickSwitch(QWidget* w, int bank, int k, SwitchPosition p) {
    const std::string name =
        "switch" + std::to_string(k) + (p == SwitchPosition::On ? "OnButton" : "OffButton");
    child<QRadioButton>(bankPage(w, bank), name.c_str())->click();
}
QStringList logLines(QWidget* w) {
    // One entry per line of the log page; a trailing newline would add an empty last entry and
    // change the count the tests check.
    return child<QPlainTextEdit>(w, "logHistoryText")->toPlainText().split('\n');
}
QString shown(QWidget* w, const char* edit) {
    return child<QLineEdit>(w, edit)->text();
}
QString listed(QWidget* w, const char* combo) {
    return child<QComboBox>(w, combo)->currentText();
}
std::vector<std::uint8_t> bytes(std::initializer_list<std::uint8_t> head, std::string_view text,
                                bool terminated = true) {
    std::vector<std::uint8_t> out(head);
    out.insert(out.end(), text.begin(), text.end());
    if (terminated) out.push_back(0);
    return out;
}

}  // namespace

// Readable failures for the box texts the tests compare.
namespace QTest {
// QCOMPARE on two vectors of strings prints both through this; QTest frees the buffer with
// delete[], which is why it comes from qstrdup.
template <>
char* toString(const std::vector<std::string>& texts) {
    std::string out;
    for (const std::string& t : texts) out += "[" + t + "] ";
    return qstrdup(out.c_str());
}
}  // namespace QTest

namespace {

// Each test slot builds its own lab and window; init and cleanup reset the shared recorders around
// it, so no test sees boxes, dialogs or closes from another.
class WifiConfigWindowTest : public QObject {
    Q_OBJECT

    RecordingMessageBoxes boxes_;
    // Holds the queued answers for file dialogs and records each request, so the export tests can
    // check the title, the filters and the suffix asked for.
    RecordingFileDialogs dialogs_;
    std::unique_ptr<QWidget> main_;  // stands in for the main window
    // Lines the window passes to the host's memo callback.
    QStringList memo_;
    // The MAC of each module whose window reported closing, in order.
    std::vector<std::string> closed_;
    // Set by openAndRead right after the click; it reports whether every action but Abort, and the
    // switch tabs, were disabled while the read ran.
    bool readHeldTheActions_ = false;

    // A window on the record `server` holds for its first device, as the main
    // window opens it from the row's raw record.
    QPointer<WifiConfigWindow> open(Deliverable program, const ModuleRecord& record,
                                    const std::string& ip, const std::string& mac,
                                    Switches switches = {}) {
        // The callbacks capture `this`; windows are children of main_, which cleanup destroys, so
        // none outlives the test object.
        WifiWindowHost host{program,
                            ip,
                            mac,
                            kFastTicks,
                            switches,
                            [this](const QString& line) { memo_ << line; },
                            [this](const std::string& m) { closed_.push_back(m); }};
        // The QPointer turns null once the window is deleted, which is how a test sees that
        // closing really destroyed it.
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
    // Installs the recorders before any window is built, so every box and dialog a test causes is
    // recorded and none is shown.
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
        // Destroying main_ destroys every window still open, while the recorders are still
        // installed.
        main_.reset();
        installFileDialogs(nullptr);
        installMessageBoxes(nullptr);
    }

    // The full accepted save on the framed protocol: the form edits, the datagram's exact bytes,
    // the module's stored record, and the close.
    void savingSendsTheEditedRecordAndEndsWithOk() {
        ModuleLab lab(kt410());
        auto w = openKt(lab);
        QCOMPARE(message(w), QString("Welcome to Corvanti WI-FI POS Printer Manager"));
        QCOMPARE(child<QLineEdit>(w, "ssidEdit")->text(), QString("shopnet"));
        QCOMPARE(child<QComboBox>(w, "authModeCombo")->currentText(), QString("WPA2PSK"));

        // A WEP network: SHARED forces WEP, which clears and covers the PSK.
        type(w, "ssidEdit", "  backoffice ");
        // SHARED leaves only WEP in the encryption list, which disables and empties the PSK field.
        choose(w, "authModeCombo", "SHARED");
        QCOMPARE(comboItems(w, "encryModeCombo"), QStringList{"WEP"});
        QVERIFY(!child<QLineEdit>(w, "wpaPskEdit")->isEnabled());
        QVERIFY(child<QLineEdit>(w, "wpaPskEdit")->text().isEmpty());
        type(w, "wepKeyEdit", "0123456789");
        child<QCheckBox>(w, "autoDisconnectCheck")->setChecked(true);
        choose(w, "wirelessModeCombo", "802.11g only");

        // The status changes and both buttons lock within the click itself, before any reply.
        button(w, "saveButton")->click();
        QCOMPARE(message(w), QString("Sending..."));
        QVERIFY(!button(w, "saveButton")->isEnabled());
        QVERIFY(!button(w, "abortButton")->isEnabled());
        // With 50 ms ticks an accepted save takes about 1.5 s, so 5 s leaves margin on a loaded
        // machine.
        QTRY_COMPARE_WITH_TIMEOUT(message(w), QString("Save to Module OK"), 5000);
        QCOMPARE(button(w, "abortButton")->text(), QString("Exit"));
        QVERIFY(button(w, "abortButton")->isEnabled());
        QVERIFY(!button(w, "saveButton")->isEnabled());
        // The wait's counter is back at 0 once the save has ended.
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
        // Five bytes of header before the record: 5 + 256 = 261, the size checked below.
        std::vector<std::uint8_t> datagram{0x05, 0x01, 0x00, 0x00, 0x02};
        datagram.insert(datagram.end(), expected.begin(), expected.end());
        const auto writes = receivedOf(*lab.server, devsim::Request::FramedWrite);
        QCOMPARE(writes.size(), std::size_t(1));
        QCOMPARE(writes[0].bytes.size(), std::size_t(261));
        QVERIFY(writes[0].bytes == datagram);
        // The save leaves from port 6000, from the PC's lab address.
        QCOMPARE(writes[0].fromPort, std::uint16_t(6000));
        QCOMPARE(writes[0].from, kHostAddress);
        // The module stored the same bytes, so it accepted the record in full.
        QVERIFY(lab.server->record(0) == expected);

        // "Exit" closes the window, which gives its module free again.
        button(w, "abortButton")->click();
        // Exit reports the module's MAC to the host before the window goes.
        QCOMPARE(closed_, std::vector<std::string>{kKtMac});
        // One event-loop pass lets the closed window's deletion run, after which the QPointer is
        // null.
        QTest::qWait(0);
        QVERIFY(w.isNull());
    }

    void aSaveEndsAsTheModuleAnswers() {
        using Reply = devsim::WriteFaults::Reply;
        // One reply kind with the message, the Save state and the Abort caption it must leave.
        struct Case {
            const char* name;
            devsim::WriteFaults faults;
            QString message;
            bool saveUsable;  // NO RESPONSE: the user may save again
            QString abortCaption;
        };
        // The first three all count as no reply; only a status reply ends the save with Exit and
        // Save disabled.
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
        // A fresh lab and window per case, so no reply from one case can reach the next.
        for (const Case& c : cases) {
            ModuleLab lab(kt410("1.4.0", c.faults));
            auto w = openKt(lab);
            button(w, "saveButton")->click();
            // Waits on the save's own state rather than the text, so a case whose message never
            // arrives still fails on the comparison below with its name.
            QTRY_VERIFY2_WITH_TIMEOUT(!w->saveWait().waiting(), c.name, 5000);
            QVERIFY2(message(w) == c.message, c.name);
            QVERIFY2(button(w, "saveButton")->isEnabled() == c.saveUsable, c.name);
            QVERIFY2(button(w, "abortButton")->isEnabled(), c.name);
            QVERIFY2(button(w, "abortButton")->text() == c.abortCaption, c.name);
            // The tick timer must be stopped however the save ended, or a later tick could rewrite
            // the message.
            QVERIFY2(!w->findChild<QTimer*>("saveWaitTimer")->isActive(), c.name);
            w->close();
        }
    }

    void aSecondSaveIgnoresALateReplyToTheFirst() {
        // The reply comes well after the fifth tick: the first save has ended
        // with NO RESPONSE when it arrives.
        ModuleLab lab(kt410(
            "1.4.0", {0xFE, devsim::WriteFaults::Reply::Status, std::chrono::milliseconds(1000)}));
        // The 1000 ms delay is far past the fifth 50 ms tick, so the first save has already given
        // up when the FE comes.
        auto w = openKt(lab);
        button(w, "saveButton")->click();
        QTRY_COMPARE_WITH_TIMEOUT(
            message(w), QString("Save to Module FAILED, NO RESPONSE, please try again!"), 5000);
        // A baseline, so the wait below sees this late answer and not an earlier one.
        const std::size_t answered = lab.server->answersSent();
        QTRY_VERIFY_WITH_TIMEOUT(lab.server->answersSent() > answered, 5000);  // the late FE
        // Gives the window time to receive the late FE and ignore it before the second save
        // starts.
        QTest::qWait(20);
        button(w, "saveButton")->click();
        // Each save gets a new number, and a reply counts only for its own save; a reply to save 1
        // cannot end save 2.
        QCOMPARE(w->saveWait().saveNumber(), std::uint64_t(2));
        // Its own reply (FE again, late again) never counts either.
        QTRY_COMPARE_WITH_TIMEOUT(
            message(w), QString("Save to Module FAILED, NO RESPONSE, please try again!"), 5000);
        // Two saves, two writes: the late reply did not make the window send again.
        QCOMPARE(receivedOf(*lab.server, devsim::Request::FramedWrite).size(), std::size_t(2));
    }

    // The rules that tie the Wi-Fi mode, authentication, encryption, IP mode and key fields
    // together, driven only through the lists.
    void theListsFollowEachOther() {
        ModuleLab lab(kt410());
        auto w = openKt(lab);
        auto* wifiMode = child<QComboBox>(w, "wifiModeCombo");
        auto* wpaPsk = child<QLineEdit>(w, "wpaPskEdit");
        auto* wepKey = child<QLineEdit>(w, "wepKeyEdit");
        QCOMPARE(wpaPsk->text(), QString("secret-psk"));

        // Adhoc while WPA2PSK is chosen: OPEN, its two encryptions, the PSK gone.
        choose(w, "wifiModeCombo", "Adhoc");
        // Adhoc offers these four modes; WPA2PSK is not among them, so the choice falls back to
        // OPEN.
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
        // WEP first, so the key field is usable and holds a key that switching to WPAPSK must
        // clear.
        choose(w, "encryModeCombo", "WEP");
        type(w, "wepKeyEdit", "abcde");
        choose(w, "authModeCombo", "WPAPSK");
        QCOMPARE(child<QComboBox>(w, "encryModeCombo")->currentText(), QString("TKIP"));
        QVERIFY(wepKey->text().isEmpty());
        QVERIFY(!wepKey->isEnabled());
        QVERIFY(wpaPsk->isEnabled());

        // DHCP forces Infra and locks the Wi-Fi mode until STATIC comes back.
        choose(w, "wifiModeCombo", "Adhoc");
        // DHCP forces Infra and disables the address and gateway fields with the Wi-Fi mode list.
        choose(w, "ipModeCombo", "DHCP");
        QCOMPARE(wifiMode->currentText(), QString("Infra"));
        QVERIFY(!wifiMode->isEnabled());
        QVERIFY(!child<IpAddressEdit>(w, "ipAddressEdit")->isEnabled());
        QVERIFY(!child<IpAddressEdit>(w, "gatewayEdit")->isEnabled());
        choose(w, "ipModeCombo", "STATIC");
        // Back to STATIC enables the list again and the address fields too, subnet mask included.
        QVERIFY(wifiMode->isEnabled());
        QVERIFY(child<IpAddressEdit>(w, "subnetMaskEdit")->isEnabled());

        // An AP list entry gives its SSID.
        auto* apList = child<QComboBox>(w, "apListCombo");
        // No percent sign here: the SSID is taken as the text before " , ", so "Office , 80" gives
        // "Office".
        apList->addItem("Office , 80");
        apList->setCurrentIndex(0);
        // setCurrentIndex does not emit textActivated, so the signal is sent directly, as the
        // user's choice would send it.
        emit apList->textActivated("Office , 80");
        QCOMPARE(child<QLineEdit>(w, "ssidEdit")->text(), QString("Office"));
    }

    void whatAModuleVersionShows() {
        struct Case {
            const char* version;
            bool level14, level15;
        };
        // Two thresholds: 1.3 shows neither group, 1.3.3 shows the first, 1.4.0 both.
        const Case cases[] = {{"1.3", false, false}, {"1.3.3", true, false}, {"1.4.0", true, true}};
        for (const Case& c : cases) {
            ModuleLab lab(kt410(c.version));
            auto w = openKt(lab);
            // These fields are only hidden, never removed, so shownOnPage can test them on any
            // version.
            QVERIFY2(shownOnPage(w, "subnetMaskEdit") == c.level14, c.version);
            QVERIFY2(shownOnPage(w, "gatewayEdit") == c.level14, c.version);
            QVERIFY2(shownOnPage(w, "autoDisconnectCheck") == c.level14, c.version);
            QVERIFY2(shownOnPage(w, "firmwareVersionEdit") == c.level14, c.version);
            QVERIFY2(child<QComboBox>(w, "ipModeCombo")->isEnabled() == c.level14, c.version);
            QVERIFY2(shownOnPage(w, "wirelessModeCombo") == c.level15, c.version);
            // The IP address edit is shown on every version.
            QVERIFY2(shownOnPage(w, "ipAddressEdit"), c.version);
            w->close();
        }
    }

    void wifiScanFillsTheApListAndTheSsid() {
        NmStandIn nm;
        if (nm.toolsMissing()) QSKIP(nm.error().c_str());
        QVERIFY2(nm.ok(), nm.error().c_str());
        const auto device = nm.addWifiDevice("wlan0");
        // Three networks of strength 35, 80 and 52, added out of order to show the list is sorted
        // by strength.
        nm.addAccessPoint(device, "lobby", "Lobby", 35, NmStandIn::Security::Open);
        nm.addAccessPoint(device, "office", "Office", 80, NmStandIn::Security::Wpa2Psk);
        nm.addAccessPoint(device, "store", "Store", 52, NmStandIn::Security::Wep);
        ModuleLab lab(kt410());
        auto w = openKt(lab);
        auto* scan = button(w, "wifiScanButton");

        // The scan runs in the background: scanning() is true and the button locked right after
        // the click.
        scan->click();
        QVERIFY(w->scanning());
        QVERIFY(!scan->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(!w->scanning(), 15000);
        QVERIFY(scan->isEnabled());
        // Strongest first, as "SSID , NN%"; the first entry becomes the choice and fills the SSID
        // both in the edit and in the form state.
        QCOMPARE(comboItems(w, "apListCombo"),
                 (QStringList{"Office , 80%", "Store , 52%", "Lobby , 35%"}));
        QCOMPARE(listed(w, "apListCombo"), QString("Office , 80%"));
        QCOMPARE(shown(w, "ssidEdit"), QString("Office"));
        QCOMPARE(w->formState().values.ssid, std::string("Office"));
        QVERIFY(boxes_.texts().empty());
    }

    void wifiScanWithoutAWifiDeviceChangesNothing() {
        NmStandIn nm;
        if (nm.toolsMissing()) QSKIP(nm.error().c_str());
        QVERIFY2(nm.ok(), nm.error().c_str());
        ModuleLab lab(kt410());
        auto w = openKt(lab);
        // A prior entry shows that a scan that finds no Wi-Fi device leaves the list as it was.
        child<QComboBox>(w, "apListCombo")->addItem("Earlier , 50%");
        const QString ssid = shown(w, "ssidEdit");
        const QString line = message(w);

        button(w, "wifiScanButton")->click();
        QTRY_VERIFY_WITH_TIMEOUT(!w->scanning(), 15000);
        // No device: the list, the SSID and the status line are unchanged, and no box is shown.
        QCOMPARE(comboItems(w, "apListCombo"), QStringList{"Earlier , 50%"});
        QCOMPARE(shown(w, "ssidEdit"), ssid);
        QCOMPARE(message(w), line);
        QVERIFY(boxes_.texts().empty());
    }

    void theFormsOfTheTwoPrograms() {
        {
            ModuleLab lab(kt410());
            auto kt = openKt(lab);
            // Tab order matters: the screenshot names below are indexed by it.
            auto* pages = child<QTabWidget>(kt, "pages");
            QStringList tabs;
            for (int i = 0; i < pages->count(); ++i) tabs << pages->tabText(i);
            QCOMPARE(tabs, (QStringList{"Printer Setting", "Printer Information", "Software Switch",
                                        "Additional Software Switch", "Log History"}));
            // Every printer tab is usable before any read, though Write stays disabled until a
            // read succeeds.
            for (int i = 1; i < pages->count(); ++i) QVERIFY(pages->isTabEnabled(i));
            QVERIFY(button(kt, "wifiScanButton")->isVisible());
            QVERIFY(button(kt, "wifiScanButton")->isEnabled());
            QVERIFY(button(kt, "readPrinterInfoButton")->isVisible());
            QVERIFY(button(kt, "readPrinterInfoButton")->isEnabled());
            // Nothing to write before a read succeeded; and never from the
            // settings page, where "Save to Module" stands.
            QVERIFY(!button(kt, "writeSwitchButton")->isEnabled());
            // Write is hidden while the settings page is current.
            QVERIFY(!button(kt, "writeSwitchButton")->isVisible());
            // On a switch page Write appears and the settings actions hide.
            pages->setCurrentWidget(child<QWidget>(kt, "softwareSwitchPage"));
            QVERIFY(button(kt, "writeSwitchButton")->isVisible());
            QVERIFY(!button(kt, "saveButton")->isVisible());
            QVERIFY(!button(kt, "refreshButton")->isVisible());
            QVERIFY(!button(kt, "exportButton")->isVisible());
            // The AP list is KT-only; the QX loop below checks it hidden.
            QVERIFY(shownOnPage(kt, "apListCombo"));
            kt->close();
        }

        // QX41WMgr's one page, without the fields its modules do not carry;
        // its IP mode list follows -p.
        for (int p : {0, 1}) {
            // -p sets ipConfigEnabled; 0 leaves the IP mode list locked, 1 enables it.
            ModuleLab qxLab(qx4100());
            Switches sw;
            sw.ipConfigEnabled = p;
            auto qx = openQx(qxLab, sw);
            auto* qxPages = child<QTabWidget>(qx, "pages");
            QCOMPARE(qxPages->count(), 1);
            QCOMPARE(qxPages->tabText(0), QString("Basic Settings"));
            // Each field is checked by name so a failure reports which one.
            for (const char* name : {"subnetMaskEdit", "gatewayEdit", "autoDisconnectCheck",
                                     "wirelessModeCombo", "apListCombo", "firmwareVersionEdit"})
                QVERIFY2(!shownOnPage(qx, name), name);
            // QX's page keeps all four actions shown; only the scan button is hidden.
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
        // The typed SSID is overwritten by the refresh, which shows the read really replaced the
        // form.
        type(w, "ssidEdit", "typed");
        button(w, "refreshButton")->click();
        // Ends when the module's reply names its address.
        QTRY_COMPARE_WITH_TIMEOUT(message(w), QString("Response from 198.51.100.22"), 5000);
        QCOMPARE(child<QLineEdit>(w, "ssidEdit")->text(), QString("shopnet"));
        // Exactly one old-style request, so the refresh sent no retries.
        QCOMPARE(receivedOf(*lab.server, devsim::Request::OldRequest).size(), std::size_t(1));
    }

    // The legacy save: a 3-byte header then the bare record, then a read-back before OK.
    void qx41SaveWritesTheLegacyWayAndWaits() {
        ModuleLab lab(qx4100());
        auto w = openQx(lab);
        type(w, "ssidEdit", "kitchen2");
        button(w, "saveButton")->click();
        // While waiting, all four actions are disabled, Abort included; unlike the framed save,
        // nothing can be done until it ends.
        QCOMPARE(message(w), QString("Waiting..."));
        for (const char* name : {"refreshButton", "saveButton", "exportButton", "abortButton"})
            QVERIFY2(!button(w, name)->isEnabled(), name);
        QTRY_COMPARE_WITH_TIMEOUT(message(w), QString("Save to Module OK"), 5000);
        QCOMPARE(button(w, "abortButton")->text(), QString("Exit"));
        QVERIFY(button(w, "abortButton")->isEnabled());

        // Header, then the bare record; the module read back on the 19th tick.
        const auto headers = receivedOf(*lab.server, devsim::Request::LegacyWrite);
        // The record follows the header as a separate datagram.
        const auto records = receivedOf(*lab.server, devsim::Request::LegacyRecord);
        QCOMPARE(headers.size(), std::size_t(1));
        // The header has no record bytes.
        QCOMPARE(headers[0].bytes, (std::vector<std::uint8_t>{0xAA, 0x11, 0x55}));
        QCOMPARE(headers[0].fromPort, std::uint16_t(6000));
        QCOMPARE(records.size(), std::size_t(1));
        // No header bytes: exactly the 256 bytes of a record.
        QCOMPARE(records[0].bytes.size(), std::size_t(256));
        // Decoded with QX41WMgr's first layout, the one the window writes.
        const DeviceInfo written =
            readModuleRecord(records[0].bytes, recordLayouts(Deliverable::QX41WMgr)[0]);
        QCOMPARE(written.SSID, std::string("kitchen2"));
        // The PSK was not touched, so it still holds the value read from the module.
        QCOMPARE(written.WPAPSK, std::string("secret-psk"));
        // The single old request is the read-back after the write.
        QCOMPARE(receivedOf(*lab.server, devsim::Request::OldRequest).size(), std::size_t(1));
        // The save ends OK only after the module answered that read-back.
        QVERIFY(w->saveWait().moduleAnswered());
    }

    // Reads the printer behind `lab` into a fresh KT41WMgr window and waits
    // for the read to end.
    QPointer<WifiConfigWindow> openAndRead(const PrinterLab& lab, const char* expected) {
        // A fresh window per call; the read starts from the defaults, not from an earlier test's
        // state.
        auto w = open(Deliverable::KT41WMgr, lab.module.server->record(0), kKtIp, kKtMac);
        // Set before the click so the whole read uses the shortened pauses.
        w->setPrinterTiming(kFastPrinter);
        button(w, "readPrinterInfoButton")->click();
        // The click returns at once: the window's actions and the choices a
        // read replaces wait for the read, the window itself does not.
        readHeldTheActions_ = !button(w, "readPrinterInfoButton")->isEnabled() &&
                              !button(w, "writeSwitchButton")->isEnabled() &&
                              !button(w, "saveButton")->isEnabled() &&
                              !child<QWidget>(w, "softwareSwitchTabs")->isEnabled() &&
                              button(w, "abortButton")->isEnabled();
        // The callers compare the message: a read that did not end fails there.
        (void)QTest::qWaitFor([&] { return message(w) == expected; }, kExchangeTimeoutMs);
        // Handed back whether or not the expected message came; callers compare it next.
        return w;
    }

    // One read fills the info page, both language copies, the switch banks, their descriptions and
    // the log, from knownPrinter's values.
    void readFillsThePrinterPages() {
        PrinterLab lab(knownPrinter());
        // The read must hold the actions while it runs and release them once it ends.
        auto w = openAndRead(lab, "Read software switch OK.");
        QVERIFY(readHeldTheActions_);
        QCOMPARE(message(w), QString("Read software switch OK."));
        QVERIFY(button(w, "readPrinterInfoButton")->isEnabled());
        QVERIFY(button(w, "saveButton")->isEnabled());
        QVERIFY(child<QWidget>(w, "softwareSwitchTabs")->isEnabled());
        // A successful read moves to the information page.
        QCOMPARE(child<QTabWidget>(w, "pages")->currentWidget(),
                 child<QWidget>(w, "printerInfoPage"));
        QVERIFY(button(w, "writeSwitchButton")->isVisible());
        QVERIFY(button(w, "writeSwitchButton")->isEnabled());

        QCOMPARE(shown(w, "infoModelNameEdit"), QString("KT410-W"));
        QCOMPARE(shown(w, "firmwareRevisionEdit"), QString("2.01"));
        QCOMPARE(shown(w, "hoursPoweredEdit"), QString("1234"));
        QCOMPARE(shown(w, "cutPaperCountEdit"), QString("567"));
        // The printer answers its density to the printer-ID query.
        QCOMPARE(shown(w, "printerIdEdit"), QString("2"));
        // Each value shows twice, on the info page and on the additional switch page, under two
        // names built from one.
        const struct {
            const char* edit;
            const char* text;
        } language[] = {
            {"LanguageModelEdit", "Cyrillic"}, {"FontRomEdit", "ANK 12x24"},
            {"CodePageEdit", "17 - Cyrillic"}, {"CharacterSetEdit", "15- Ex-Yugoslavia"},
            {"PrintDensityEdit", "2 - Dark"},  {"NewFontEdit", "ON"},
            {"ThaiPrintModeEdit", "3 Pass"},
        };
        // "LanguageModelEdit" gives "languageModelEdit" with its first letter lowered, and
        // "additionalLanguageModelEdit" with the prefix.
        for (const auto& l : language) {
            QString info = QString(l.edit);
            info[0] = info[0].toLower();
            const QString additional = "additional" + QString(l.edit);
            QCOMPARE(shown(w, info.toLatin1().constData()), QString(l.text));
            QCOMPARE(shown(w, additional.toLatin1().constData()), QString(l.text));
        }
        // The editable lists start from what the printer said.
        QCOMPARE(listed(w, "selectCodePageCombo"), QString("17 - Cyrillic"));
        QCOMPARE(listed(w, "codePageNameCombo"), QString("Cyrillic"));
        // The code page name follows the code page choice and cannot be chosen itself.
        QVERIFY(!child<QComboBox>(w, "codePageNameCombo")->isEnabled());
        QCOMPARE(listed(w, "selectCharacterSetCombo"), QString("15- Ex-Yugoslavia"));
        QCOMPARE(listed(w, "selectPrintDensityCombo"), QString("2 - Dark"));
        QCOMPARE(listed(w, "selectNewFontCombo"), QString("ON"));

        // "1" is ON: SW1-1 and SW1-3 are OFF.
        QCOMPARE(positions(w, 1), QString("01011111"));
        // 0x12 sets bits 1 and 4, so SW2-2 and SW2-5 show OFF: "10110111".
        QCOMPARE(positions(w, 2), QString("10110111"));
        // 0xF0 sets bits 4 to 7: SW3-5 to SW3-8 OFF.
        QCOMPARE(positions(w, 3), QString("11110000"));
        // 0x20 sets bit 5 only: SW4-6 OFF.
        QCOMPARE(positions(w, 4), QString("11111011"));
        // Group titles carry bank and switch, as "SW3-5".
        QCOMPARE(bankPage(w, 3)->findChild<QGroupBox*>("switch5Group")->title(), QString("SW3-5"));
        // A module named KT_WIFI: every switch described, the combined groups
        // by their value.
        QCOMPARE(bankPage(w, 1)->description(2), QString("Baud Rate"));
        // SW1-3 OFF gives 512 dots; the edit test below turns it ON for 576.
        QCOMPARE(bankPage(w, 1)->description(3), QString("Printable width - 512dots"));
        QCOMPARE(bankPage(w, 1)->description(4), QString("Paper width - 58mm"));
        // All four density switches share one description, chosen by their combined value.
        for (int k = 5; k <= 8; ++k)
            QCOMPARE(bankPage(w, 3)->description(k), QString("Print Density - 100%"));
        for (int k : {6, 7})
            QCOMPARE(bankPage(w, 4)->description(k), QString("Line Feed Reduction - Reduce 50%"));

        const QStringList log = logLines(w);
        // 17 lines in all: five switches first, then the model name and the rest, with the Thai
        // mode last.
        QCOMPARE(log.size(), 17);
        QCOMPARE(log.front(), QString("Read Software Switch 1 = 5"));
        // The fifth switch byte, 249, is also the Thai mode's value in the last line.
        QCOMPARE(log[4], QString("Read Software Switch 5 = 249"));
        QCOMPARE(log[5], QString("Read Model Name = KT410-W"));
        QCOMPARE(log.back(), QString("Read Thai 1Pass//3Pass = 249"));
        w->close();
    }

    void editingTheSwitchesAndTheLanguage() {
        PrinterLab lab(knownPrinter());
        auto w = openAndRead(lab, "Read software switch OK.");
        QCOMPARE(message(w), QString("Read software switch OK."));

        // Turning SW1-3 ON changes its description from 512 to 576 dots.
        clickSwitch(w, 1, 3, SwitchPosition::On);
        QCOMPARE(bankPage(w, 1)->description(3), QString("Printable width - 576dots"));
        // The partner of a combined group follows.
        clickSwitch(w, 4, 7, SwitchPosition::Off);
        // Turning SW4-7 OFF changes the description of both SW4-6 and SW4-7.
        for (int k : {6, 7})
            QCOMPARE(bankPage(w, 4)->description(k), QString("Line Feed Reduction - Disable"));
        // SW3-8 ON clears bit 7: 0xF0 becomes 0x70, described as 90%.
        clickSwitch(w, 3, 8, SwitchPosition::On);
        for (int k = 5; k <= 8; ++k)
            QCOMPARE(bankPage(w, 3)->description(k), QString("Print Density - 90%"));

        // Each code page sets the name and, for these three, the character set.
        const struct {
            const char* codePage;
            const char* name;
            const char* characterSet;
        } cases[] = {
            {"1  - Japanese", "Katakana Japanese", "8 - Japan"},
            {"19 - Multilingual(Euro)", "Multilingual (Latin+Euro)", "0 - U.S.A."},
            {"34 - Thai page 11", "Thai character code page 11", "0 - U.S.A."},
        };
        // Sweden is chosen first every time, so the check sees the code page's own change, not a
        // value left over.
        for (const auto& c : cases) {
            // A neutral start that none of the code pages leaves in place.
            choose(w, "selectCharacterSetCombo", "5 - Sweden");
            choose(w, "selectCodePageCombo", c.codePage);
            QCOMPARE(listed(w, "codePageNameCombo"), QString(c.name));
            QCOMPARE(listed(w, "selectCharacterSetCombo"), QString(c.characterSet));
        }
        // The read-only copies keep what the printer said.
        QCOMPARE(shown(w, "codePageEdit"), QString("17 - Cyrillic"));
        w->close();
    }

    // The write's exact commands in order, each applied, and the printer's state after.
    void writeSendsTheWindowsChoices() {
        PrinterLab lab(knownPrinter());
        auto w = openAndRead(lab, "Read software switch OK.");
        QCOMPARE(message(w), QString("Read software switch OK."));
        // The read's entries come first; the write's are compared from this index on.
        const std::size_t readEntries = lab.port->printerLog(PrinterLab::address()).size();

        clickSwitch(w, 1, 2, SwitchPosition::Off);  // SW1 5 -> 7
        // SW2-8 OFF adds bit 7: 18 + 128 = 146.
        clickSwitch(w, 2, 8, SwitchPosition::Off);  // SW2 18 -> 146
        choose(w, "selectCodePageCombo", "19 - Multilingual(Euro)");
        choose(w, "selectCharacterSetCombo", "15- Ex-Yugoslavia");
        choose(w, "selectPrintDensityCombo", "1 - Light");
        choose(w, "selectNewFontCombo", "OFF");
        // While the write runs both Write and Read are disabled; Write comes back on success.
        button(w, "writeSwitchButton")->click();
        QVERIFY(!button(w, "writeSwitchButton")->isEnabled());
        QVERIFY(!button(w, "readPrinterInfoButton")->isEnabled());
        QTRY_COMPARE_WITH_TIMEOUT(message(w), QString("Write software switch OK."),
                                  kExchangeTimeoutMs);
        QVERIFY(button(w, "writeSwitchButton")->isEnabled());

        // The whole write as the printer took it (the zero padding after a
        // value's terminating 0 is not part of a command).
        const std::vector<std::uint8_t> unlock{0x1D, 0x67, 0x75, 0x6E, 0x6C, 0x00};
        // Three unlocked runs: the settings, then one switch byte, then SW1 alone, each ended by a
        // lock.
        const std::vector<std::uint8_t> lock{0x1D, 0x67, 0x6C, 0x63, 0x6B, 0x00};
        // The values 146, 240 and 32, then 7, are banks 2, 3, 4 and 1, as the state check below
        // confirms.
        const std::vector<std::vector<std::uint8_t>> expected{
            unlock,
            bytes({0x1D, 0x67, 0x38, 0x28}, "146"),
            bytes({0x1D, 0x67, 0x38, 0x29}, "240"),
            bytes({0x1D, 0x67, 0x38, 0x21}, "19"),
            // The name fills the command's 25 bytes: 21 characters, no 0.
            bytes({0x1D, 0x67, 0x38, 0x24}, "Multilingual (Latin+E", false),
            bytes({0x1D, 0x67, 0x38, 0x22}, "15"),
            bytes({0x1D, 0x67, 0x38, 0x30}, "1"),
            bytes({0x1D, 0x67, 0x38, 0x25}, "1"),
            lock,
            unlock,
            bytes({0x1D, 0x67, 0x38, 0x2A}, "32"),
            lock,
            unlock,
            bytes({0x1D, 0x67, 0x38, 0x27}, "7"),
            lock,
        };
        // Waits for the printer log itself, since the window's OK can come before the last entry
        // is logged.
        QVERIFY(lab.port->waitForPrinterLog(PrinterLab::address(), readEntries + expected.size(),
                                            std::chrono::seconds(5)));
        const auto log = lab.port->printerLog(PrinterLab::address());
        // Exactly these entries, so the write sent nothing more.
        QCOMPARE(log.size(), readEntries + expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            const auto& entry = log[readEntries + i];
            QVERIFY2(entry.bytes == expected[i], devsim::describe(entry).c_str());
            QVERIFY2(entry.outcome == devsim::PrinterLogEntry::Outcome::Applied,
                     devsim::describe(entry).c_str());
        }
        const devsim::PrinterState state = lab.port->printerState(PrinterLab::address());
        // Banks 3 to 5 are unchanged, so writing them back changed nothing.
        QCOMPARE(state.switches, (std::array<std::uint8_t, 5>{7, 146, 0xF0, 0x20, 249}));
        QCOMPARE(state.codePage, 19);
        // The printer keeps the truncated 21-character name as sent.
        QCOMPARE(state.languageModel, std::string("Multilingual (Latin+E"));
        QCOMPARE(state.characterSet, 15);
        QCOMPARE(state.density, 1);
        // "OFF" in the new font list is written as 1; knownPrinter's 0 shows as "ON".
        QCOMPARE(state.font8x16, 1);
        // The last lock left the printer locked.
        QVERIFY(!state.unlocked);
        w->close();
    }

    void unreachablePrinterFailsTheRead() {
        // Refused connections and closed ports both end the read as failed.
        for (auto mode : {devsim::PrinterPortMode::Refused, devsim::PrinterPortMode::Closed}) {
            PrinterLab lab(knownPrinter(), mode);
            auto w = openAndRead(lab, "Read software switch FAIL!");
            QCOMPARE(message(w), QString("Read software switch FAIL!"));
            // A failed read leaves Write disabled and Read usable for a retry.
            QVERIFY(!button(w, "writeSwitchButton")->isEnabled());
            QVERIFY(button(w, "readPrinterInfoButton")->isEnabled());
            // Nothing the printer may have said half-way is shown.
            QCOMPARE(positions(w, 1), QString("11111111"));
            // Defaults stay: every switch ON and no model name.
            QVERIFY(shown(w, "infoModelNameEdit").isEmpty());
            // A failed read stays on the settings page.
            QCOMPARE(child<QTabWidget>(w, "pages")->currentWidget(),
                     child<QWidget>(w, "printerSettingPage"));
            w->close();
        }
    }

    // A missing or malformed answer to one query does not end the read; the rest still fill in.
    void readGoesOnPastMissingOrBadSwitchAnswers() {
        // The module's model name decides whether descriptions are shown.
        const struct {
            const char* name;
            std::string model;  // the module's
            std::set<std::uint8_t> silent;
            std::map<std::uint8_t, std::string> answers;
            const char* switch1Log;
            const char* switch1Positions;
            const char* switch3Positions;
            bool described;
        } cases[] = {
            // No answer to SW1 within its longer wait; a bank of 300.
            {"silent SW1",
             "KT_WIFI_PRINTER",
             {0x27},
             {{0x29, "_300"}},
             "Read Software Switch 1 = ",
             "11111111",
             "11111111",
             true},
            // A printer in another model's module: no descriptions.
            {"other model",
             "WIFI_PRINTER",
             {},
             {},
             "Read Software Switch 1 = 5",
             "01011111",
             "11110000",
             false},
        };
        // knownPrinter per case, with one fault set on top.
        for (const auto& c : cases) {
            devsim::PrinterSetup printer = knownPrinter();
            printer.faults.silentValueCodes = c.silent;
            printer.faults.valueAnswers = c.answers;
            // The model name is passed here, so the module's record names it.
            PrinterLab lab(printer, devsim::PrinterPortMode::Open,
                           wifiDevice(kKtIp, Generation::VersionAndFramed, c.model, kKtMac));
            auto w = openAndRead(lab, "Read software switch OK.");
            QVERIFY2(message(w) == "Read software switch OK.", c.name);
            QVERIFY2(button(w, "writeSwitchButton")->isEnabled(), c.name);
            const QStringList log = logLines(w);
            // Every query is still logged, answered or not.
            QVERIFY2(log.size() == 17, c.name);
            // A silent SW1 logs an empty value.
            QCOMPARE(log[0], QString(c.switch1Log));
            QCOMPARE(log[1], QString("Read Software Switch 2 = 18"));
            QCOMPARE(positions(w, 1), QString(c.switch1Positions));
            QCOMPARE(positions(w, 2), QString("10110111"));
            QCOMPARE(positions(w, 3), QString(c.switch3Positions));
            QCOMPARE(shown(w, "infoModelNameEdit"), QString("KT410-W"));
            // The description appears only for the KT_WIFI model.
            QCOMPARE(bankPage(w, 2)->description(2),
                     c.described ? QString("Cut Paper after Cover Return - Enabled") : QString());
            w->close();
        }
    }

    // Export asks before overwriting, writes a 256-byte owner-only file, and a failed check stops
    // before any dialog.
    void qx41ExportAsksBeforeOverwriting() {
        ModuleLab lab(qx4100());
        auto w = openQx(lab);
        // The directory and its files go when the test ends.
        QTemporaryDir dir;
        const QString existing = dir.filePath("old.bin");
        {
            // Known content to show that the refused overwrite left the file as it was.
            QFile f(existing);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("keep me");
        }
        // The overwrite box is answered No; the dialog is answered with the existing file.
        boxes_.queueAnswer(BoxAnswer::No);
        dialogs_.queueAnswer(existing.toStdString());
        button(w, "exportButton")->click();
        // After No the window asks for another name, and the dialog is not opened again: one
        // request below.
        QCOMPARE(boxes_.texts(), (std::vector<std::string>{" file is exist, Would you over write ?",
                                                           "Please input another file name."}));
        // The file still holds its old bytes.
        QFile kept(existing);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("keep me"));
        // Checks the title, filters, suffix and kind the window asked for.
        const auto requests = dialogs_.requests();
        QCOMPARE(requests.size(), std::size_t(1));
        QCOMPARE(requests[0].title, std::string("Save Configuration file..."));
        QCOMPARE(requests[0].filters, (std::vector<FileFilter>{{"*.bin", "*.bin"}}));
        QCOMPARE(requests[0].defaultSuffix, std::string("bin"));
        QVERIFY(requests[0].kind == FileDialogRequest::Kind::Save);

        // A new file: the 256 bytes, readable by its owner only.
        boxes_.clear();
        // A new file, so no overwrite question: only the finished box.
        const QString fresh = dir.filePath("new.bin");
        dialogs_.queueAnswer(fresh.toStdString());
        button(w, "exportButton")->click();
        QCOMPARE(boxes_.texts(), std::vector<std::string>{"export configuration file finished"});
        QFile out(fresh);
        QVERIFY(out.open(QIODevice::ReadOnly));
        // The whole record, read back as written.
        const QByteArray bytes = out.readAll();
        QCOMPARE(bytes.size(), 256);
        // The SSID sits at offset 122, followed by its terminating 0.
        QCOMPARE(bytes.mid(122, 8), QByteArray("shopnet\0", 8));
        // Only the permission bits are compared.
        struct stat st {};
        QCOMPARE(::stat(fresh.toLocal8Bit().constData(), &st), 0);
        // Only the owner may read or write the file.
        QCOMPARE(st.st_mode & 0777, 0600u);

        // A refused check stops before the dialog.
        boxes_.clear();
        // This SSID is refused by the export's check.
        type(w, "ssidEdit", "back-office");
        button(w, "exportButton")->click();
        QCOMPARE(boxes_.texts(), std::vector<std::string>{"invalid SSID config!"});
        // Still two requests: the refused export opened no dialog.
        QCOMPARE(dialogs_.requests().size(), std::size_t(2));
        // Focus moves to the field the check refused.
        QCOMPARE(w->focusWidget(), child<QWidget>(w, "ssidEdit"));
    }

    // Saves one picture per tab after a read, then the third switch bank.
    void screenshotOfKt41Window() {
        PrinterLab lab(knownPrinter());
        auto w = openAndRead(lab, "Read software switch OK.");
        QCOMPARE(message(w), QString("Read software switch OK."));
        // A fixed title, so the pictures do not depend on the build.
        w->setWindowTitle("Corvanti WI-FI Printer Manager v1.23 - Configuration Utility");
        auto* pages = child<QTabWidget>(w, "pages");
        // One name per tab, indexed by tab order; a sixth tab needs a sixth name.
        const char* names[] = {"WifiConfigWindow_KT41WMgr", "WifiConfigWindow_KT41WMgr_info",
                               "WifiConfigWindow_KT41WMgr_switch",
                               "WifiConfigWindow_KT41WMgr_additional",
                               "WifiConfigWindow_KT41WMgr_log"};
        // Each tab is made current before its picture is saved.
        for (int i = 0; i < pages->count(); ++i) {
            pages->setCurrentIndex(i);
            QVERIFY(!saveScreenshot(w, names[i]).isEmpty());
        }
        // The combined descriptions of the density switches.
        pages->setCurrentWidget(child<QWidget>(w, "softwareSwitchPage"));
        // Index 2 is the third bank, where the density descriptions are combined.
        child<QTabWidget>(w, "softwareSwitchTabs")->setCurrentIndex(2);
        QVERIFY(!saveScreenshot(w, "WifiConfigWindow_KT41WMgr_switch3").isEmpty());
    }

    void screenshotOfQx41Window() {
        ModuleLab lab(qx4100());
        auto w = openQx(lab);
        // A fixed title, so the picture does not depend on the build.
        w->setWindowTitle(
            "Corvanti LAN / WI-FI POS Printer Manager  v1.13 - Configuration Utility");
        QVERIFY(!saveScreenshot(w, "WifiConfigWindow_QX41WMgr").isEmpty());
    }
};

}  // namespace

PRINTERMGR_QTEST(WifiConfigWindowTest);

#include "wifi_config_window_qtest.moc"

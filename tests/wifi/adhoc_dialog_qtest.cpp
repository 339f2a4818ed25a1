// The "Adhoc Connection" dialog: its documents, "OK" against NetworkManager
// played by python3-dbusmock (NmStandIn), and the ping against a printer in
// a device namespace of the lab.
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <filesystem>
#include <fstream>
#include <memory>
#include <pugixml.hpp>

#include "shell/message_boxes.h"
#include "shell/ui/background_call.h"
#include "tests/netlab/netlab.h"
#include "tests/netlab/nm_standin.h"
#include "tests/qtest_support.h"
#include "widgets/ip_address_edit.h"
#include "wifi/ui/adhoc_dialog.h"

namespace {

namespace fs = std::filesystem;

constexpr quint32 kPrinter = 0xC0A8010A;  // 192.168.1.10
constexpr quint32 kHost = 0xC0A80121;     // 192.168.1.33
// This caps each signal wait, so a switch or ping that never finishes fails the test after ten
// seconds instead of hanging it.
constexpr int kWaitMs = 10000;

// 25 ms ticks and echo waits: eleven pings in well under a second.
const AdhocPingTiming kFastPing = AdhocPingTiming{}.scaled(0.025);

const std::string kIni = R"(<?xml version="1.0"?>
<WIFI><NETWORK><SSIDNAME>Shop</SSIDNAME><SSIDIP>192.168.1.10</SSIDIP><DHCP>1</DHCP>
<NETIP>0</NETIP><NETMASK>0</NETMASK><NETGW>0</NETGW><NETDNS1>0</NETDNS1><NETDNS2>0</NETDNS2>
</NETWORK></WIFI>)";
// Only the profile's name and SSID are given, and ssidEdit is expected to show Shop from them.
const std::string kProfile = R"(<?xml version="1.0"?>
<WLANProfile><name>Shop</name><SSIDConfig><SSID><hex>53686F70</hex><name>Shop</name></SSID>
</SSIDConfig></WLANProfile>)";

// The printer at 192.168.1.10 in a device namespace, the PC at .33; the
// printer may be left out (nobody answers).
struct PrinterLab {
    // Pooled exchange threads keep the namespace they were started in: the
    // dialog's pings must run on threads started in this lab.
    struct FreshExchangeThreads {
        // As the first member, `fresh` is built before `lab`, so pooled threads started outside
        // finish before the device namespace exists; declaring it after `lab` would lose that
        // order.
        FreshExchangeThreads() { exchangePool(ExchangeLane::Network).waitForDone(); }
    } fresh;
    NetLab lab;

    // Links the host's h0 to the printer's p0 on one /24; without the printer's address, a ping to
    // .10 gets no answer.
    explicit PrinterLab(bool printerAnswers) {
        NetLab::Ns& printer = lab.addDevice("printer");
        lab.link(lab.host(), "h0", printer, "p0");
        lab.addAddress(lab.host(), "h0", "192.168.1.33/24");
        if (printerAnswers) lab.addAddress(printer, "p0", "192.168.1.10/24");
    }
    // The body runs before `lab` is destroyed, so no pooled exchange is still working when the
    // namespaces go away.
    ~PrinterLab() { exchangePool(ExchangeLane::Network).waitForDone(); }
};

// NetworkManager as the tests play it without a bus: every call succeeds.
AdhocNetworkCalls agreeingNetwork() {
    // The three callables read the adapter, join the network and restore the adapter, the same
    // order PlayedNetwork in the document tests fills; the adapter names only wlan0 and gives no
    // error text.
    return {[] {
                WifiAdapterSettings s;
                s.interfaceName = "wlan0";
                return WifiAdapterQuery{s, {}};
            },
            [](const AdhocJoinRequest&) {
                return NetworkChangeResult{true, {}};
            },
            [](const WifiAdapterSettings&) {
                return NetworkChangeResult{true, {}};
            }};
}

// Reads the status label's text, for example WAIT, OK or NG.
QString status(AdhocDialog& d) {
    return child<QLabel>(&d, "statusLabel")->text();
}

// QtTest calls init() before each slot and cleanup() after it, so every test gets its own dialog,
// temporary directory and recorded message boxes.
class AdhocDialogTest : public QObject {
    Q_OBJECT

    RecordingMessageBoxes boxes_;
    // Held by pointer so that init() can replace it with a fresh directory for each test.
    std::unique_ptr<QTemporaryDir> dir_;
    // Reset in cleanup() before the network exchange pool is drained.
    std::unique_ptr<AdhocDialog> dialog_;

    // The documents folder inside the temporary directory; it does not exist until writeDocs() or
    // the dialog creates it.
    fs::path docs() const { return fs::path(dir_->path().toStdString()) / "printermgr"; }
    // Creates the folder if needed and overwrites both documents in the place the dialog reads
    // from.
    void writeDocs(const std::string& ini, const std::string& profile) {
        fs::create_directories(docs());
        std::ofstream(docs() / kAdhocIniDocument) << ini;
        std::ofstream(docs() / kAdhocProfileDocument) << profile;
    }
    AdhocDialog& dialog() { return *dialog_; }
    // Clicks a dialog button found by its object name, such as okButton or cancelButton.
    void press(const char* button) { child<QPushButton>(dialog_.get(), button)->click(); }

  private slots:
    void init() {
        boxes_.clear();
        // Message boxes are recorded in boxes_ instead of being shown, so a test can read their
        // texts and captions without a modal box blocking it.
        installMessageBoxes(&boxes_);
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        dialog_ = std::make_unique<AdhocDialog>();
        // The dialog reads and writes its documents in the temporary folder and pings on the fast
        // timing.
        dialog_->setDocumentsDir(docs());
        dialog_->setPingTiming(kFastPing);
    }
    // The dialog is destroyed first, then waiting on the network pool lets any running exchange
    // finish, and only then are the boxes uninstalled.
    void cleanup() {
        dialog_.reset();
        exchangePool(ExchangeLane::Network).waitForDone();
        installMessageBoxes(nullptr);
    }

    void showingFillsTheControlsFromTheDocuments() {
        writeDocs(kIni, kProfile);
        dialog().show();
        QVERIFY(boxes_.texts().empty());
        QCOMPARE(child<IpAddressEdit>(&dialog(), "targetIpEdit")->address(), kPrinter);
        QCOMPARE(child<IpAddressEdit>(&dialog(), "hostIpEdit")->address(), kHost);
        QCOMPARE(child<QLineEdit>(&dialog(), "ssidEdit")->text(), QString("Shop"));
        QVERIFY(child<QRadioButton>(&dialog(), "adhocRadio")->isChecked());
        QCOMPARE(comboItems(&dialog(), "authModeCombo"), (QStringList{"OPEN", "WEP"}));
        QCOMPARE(child<QComboBox>(&dialog(), "authModeCombo")->currentText(), QString("OPEN"));
        // Before any OK, the status is WAIT in black.
        QCOMPARE(status(dialog()), QString("WAIT"));
        QCOMPARE(dialog().statusColour(), AdhocStatusColour::Black);
        QCOMPARE(child<QGroupBox>(&dialog(), "networkGroup")->title(), QString("GroupBox3"));

        // "WEP" opens the password; "OPEN" empties and closes it again.
        auto* password = child<QLineEdit>(&dialog(), "passwordEdit");
        // With OPEN chosen, the password field starts disabled.
        QVERIFY(!password->isEnabled());
        child<QComboBox>(&dialog(), "authModeCombo")->setCurrentText("WEP");
        QVERIFY(password->isEnabled());
        password->setText("ab12c");
        child<QComboBox>(&dialog(), "authModeCombo")->setCurrentText("OPEN");
        QVERIFY(!password->isEnabled());
        // Going back to OPEN must drop the typed key as well as disable the field.
        QVERIFY(password->text().isEmpty());

        // The next showing starts over from the documents.
        child<QRadioButton>(&dialog(), "accessPointRadio")->setChecked(true);
        child<QLineEdit>(&dialog(), "ssidEdit")->setText("Other");
        dialog().hide();
        dialog().show();
        // Hiding and showing reloads the documents, so the radio and SSID changes made above are
        // gone.
        QVERIFY(child<QRadioButton>(&dialog(), "adhocRadio")->isChecked());
        QCOMPARE(child<QLineEdit>(&dialog(), "ssidEdit")->text(), QString("Shop"));
    }

    // No documents exist before show(), so the dialog writes the defaults and reads them back
    // without showing any box.
    void aFreshInstallGetsTheDefaultDocuments() {
        dialog().show();
        QVERIFY(boxes_.texts().empty());
        QVERIFY(fs::is_regular_file(docs() / kAdhocIniDocument));
        QVERIFY(fs::is_regular_file(docs() / kAdhocProfileDocument));
        QCOMPARE(child<QLineEdit>(&dialog(), "ssidEdit")->text(), QString("CORVANTI"));
        QVERIFY(child<IpAddressEdit>(&dialog(), "targetIpEdit")->isBlank());
        QCOMPARE(status(dialog()), QString("WAIT"));
    }

    // Each case starts from an emptied folder; the third puts a plain file where the folder should
    // be, so neither document can exist.
    void unreadableDocumentsShowTheirErrorAndNg() {
        struct Case {
            std::string ini;
            std::string profile;
            bool blockDirectory;
            std::string message;
        };
        const Case cases[] = {
            {kIni, "<WLANProfile/>", false, "WIFI XML file read fail."},
            {"<WIFI/>", kProfile, false, "WIFI INI file read fail."},
            {"", "", true, "WIFI XML or INI file does not exist."},
        };
        for (const Case& c : cases) {
            boxes_.clear();
            fs::remove_all(docs());
            if (c.blockDirectory)
                std::ofstream(docs()) << "a file where the directory should be";
            else
                writeDocs(c.ini, c.profile);
            dialog().show();
            // Exactly one box is expected per case, since boxes_ is cleared at the top of the
            // loop.
            QCOMPARE(boxes_.texts(), std::vector<std::string>{c.message});
            QCOMPARE(boxes_.boxes()[0].caption, std::string("Error"));
            QCOMPARE(status(dialog()), QString("NG"));
            QCOMPARE(dialog().statusColour(), AdhocStatusColour::Red);
            // Hidden so that the next case's show() reads its own documents.
            dialog().hide();
        }
    }

    // Runs against NmStandIn, with a Wi-Fi device already on a connection named home and a printer
    // that answers pings.
    void adhocJoinsThePrintersNetworkAndPingsIt() {
        NmStandIn nm;
        // The test is skipped, not failed, when NmStandIn's tools are not installed; any other
        // setup error fails it.
        if (nm.toolsMissing()) QSKIP(nm.error().c_str());
        QVERIFY2(nm.ok(), nm.error().c_str());
        const std::string device = nm.addWifiDevice("wlan0");
        const NmStandIn::ActiveConnection home = nm.addActiveWifiConnection(device, "home", "Home");
        // Two DNS servers are given here, yet the saved document keeps the first one in both
        // entries.
        nm.setIp4Config(device, "10.0.0.5", 24, "10.0.0.1", {"10.0.0.2", "10.0.0.3"});
        PrinterLab lab(true);
        writeDocs(kIni, kProfile);
        // The calls are left empty, unlike agreeingNetwork(), and the checks below read NmStandIn,
        // so the dialog's requests must reach it.
        dialog().setNetworkCalls({});

        dialog().show();
        child<QLineEdit>(&dialog(), "ssidEdit")->setText("AB");
        child<QComboBox>(&dialog(), "authModeCombo")->setCurrentText("WEP");
        child<QLineEdit>(&dialog(), "passwordEdit")->setText("ab12c");
        QSignalSpy switched(&dialog(), &AdhocDialog::switchFinished);
        QSignalSpy pinged(&dialog(), &AdhocDialog::pingFinished);
        press("okButton");
        QVERIFY(dialog().networkChanged());
        // OK and Cancel stay disabled from the press until switchFinished.
        QVERIFY(!child<QPushButton>(&dialog(), "okButton")->isEnabled());
        QVERIFY(!child<QPushButton>(&dialog(), "cancelButton")->isEnabled());
        QVERIFY(switched.wait(kWaitMs));
        QCOMPARE(boxes_.texts(), std::vector<std::string>{});
        QVERIFY(child<QPushButton>(&dialog(), "okButton")->isEnabled());

        // NetworkManager has the printer's network, with our address on it.
        const nlohmann::json all = nm.connections();
        const nlohmann::json* ours = nullptr;
        // Picks the connection whose wireless mode is adhoc, which is the one the dialog added,
        // since home is not in that mode.
        for (const auto& c : all)
            if (c["settings"]["802-11-wireless"].value("mode", "") == "adhoc") ours = &c;
        QVERIFY2(ours, all.dump().c_str());
        const nlohmann::json& s = (*ours)["settings"];
        // The SSID reaches NetworkManager as bytes, so AB becomes 65, 66.
        QCOMPARE(s["802-11-wireless"]["ssid"].get<std::vector<int>>(), (std::vector<int>{65, 66}));
        QCOMPARE(s["ipv4"]["method"].get<std::string>(), std::string("manual"));
        // The host address is set by hand to .33, next to the printer's .10.
        QCOMPARE(s["ipv4"]["address-data"][0]["address"].get<std::string>(),
                 std::string("192.168.1.33"));
        QCOMPARE(s["802-11-wireless-security"]["wep-key0"].get<std::string>(),
                 std::string("ab12c"));
        // The device's current connection must now be the one found above.
        QCOMPARE(nm.deviceConnection(device), (*ours)["path"].get<std::string>());

        // The documents: the profile for AB, the way back to "home".
        pugi::xml_document profile;
        QVERIFY(profile.load_file((docs() / kAdhocProfileDocument).c_str()));
        // The profile's hex element holds the SSID's bytes in hexadecimal, 4142 for AB, matching
        // ssidHex.
        QCOMPARE(std::string(profile.document_element()
                                 .child("SSIDConfig")
                                 .child("SSID")
                                 .child("hex")
                                 .text()
                                 .get()),
                 std::string("4142"));
        const AdhocDocuments saved = loadAdhocDocuments(docs());
        // The ini keeps the way back: home's UUID and the address home had.
        QCOMPARE(saved.ini.previousConnection, home.uuid);
        QCOMPARE(saved.ini.netIp, std::string("10.0.0.5"));
        QCOMPARE(saved.ini.netDns2, std::string("10.0.0.2"));

        // The printer answers the ping.
        QVERIFY(pinged.wait(kWaitMs));
        QCOMPARE(status(dialog()), QString("OK"));
        QCOMPARE(dialog().statusColour(), AdhocStatusColour::Green);

        // "Access Point": the earlier connection is back, ours is down.
        child<QRadioButton>(&dialog(), "accessPointRadio")->setChecked(true);
        // With accessPointRadio checked, OK restores the earlier connection instead of joining,
        // and no box appears.
        press("okButton");
        QVERIFY(switched.wait(kWaitMs));
        QCOMPARE(boxes_.texts(), std::vector<std::string>{});
        QCOMPARE(status(dialog()), QString("OK"));
        QCOMPARE(dialog().statusColour(), AdhocStatusColour::Green);
        QCOMPARE(nm.deviceConnection(device), home.connection);

        // Showing again with both documents clears the mark.
        QVERIFY(dialog().networkChanged());
        dialog().hide();
        dialog().show();
        // networkChanged() stays true after switching back, and only a new show() that reads both
        // documents resets it.
        QVERIFY(!dialog().networkChanged());
    }

    // NmStandIn has no Wi-Fi device here, so OK fails before any connection is added.
    void withoutAWifiAdapterOkShowsWhyAndNg() {
        NmStandIn nm;
        if (nm.toolsMissing()) QSKIP(nm.error().c_str());
        QVERIFY2(nm.ok(), nm.error().c_str());
        dialog().setNetworkCalls({});
        writeDocs(kIni, kProfile);
        dialog().show();
        QSignalSpy switched(&dialog(), &AdhocDialog::switchFinished);
        press("okButton");
        QVERIFY(switched.wait(kWaitMs));
        // The box shows a fixed sentence followed by the adapter query's reason in brackets.
        QCOMPARE(boxes_.texts(),
                 std::vector<std::string>{"No Wi-Fi adapter found. (no Wi-Fi device)"});
        QCOMPARE(status(dialog()), QString("NG"));
        QCOMPARE(dialog().statusColour(), AdhocStatusColour::Red);
        // After a failed switch, no ping is started.
        QVERIFY(!dialog().pinging());
        QVERIFY(nm.connections().empty());
    }

    // agreeingNetwork() lets OK succeed without NetworkManager, and PrinterLab(false) leaves .10
    // unanswered, so only ping failures build up.
    void aSilentPrinterGivesNgAndTheCountOutlivesClosing() {
        PrinterLab lab(false);
        writeDocs(kIni, kProfile);
        dialog().setNetworkCalls(agreeingNetwork());
        dialog().show();
        QSignalSpy pinged(&dialog(), &AdhocDialog::pingFinished);
        press("okButton");

        // Closed after a few silent pings: the timer stops, the count stays.
        QTRY_VERIFY_WITH_TIMEOUT(dialog().pingFailures() >= 3, kWaitMs);
        press("cancelButton");
        QVERIFY(!dialog().isVisible());
        QVERIFY(!dialog().pinging());
        const int failures = dialog().pingFailures();
        // Waits for four tick counts; the failure count must not grow while the dialog is hidden.
        QTest::qWait(static_cast<int>(kFastPing.tick.count() * 4));
        QCOMPARE(dialog().pingFailures(), failures);

        // Shown and started again, it goes on to "NG" and starts afresh.
        dialog().show();
        // show() does not reset the failure count.
        QCOMPARE(dialog().pingFailures(), failures);
        press("okButton");
        QVERIFY(pinged.wait(kWaitMs));
        QCOMPARE(status(dialog()), QString("NG"));
        QCOMPARE(dialog().statusColour(), AdhocStatusColour::Red);
        // After NG the count is back to 0 and pinging has stopped.
        QCOMPARE(dialog().pingFailures(), 0);
        QVERIFY(!dialog().pinging());
    }

    // The dialog is filled from the test documents before the capture, and a non-empty result
    // means the screenshot was saved.
    void screenshotOfAdhocDialog() {
        writeDocs(kIni, kProfile);
        dialog().show();
        QVERIFY(!saveScreenshot(&dialog(), "AdhocDialog").isEmpty());
    }
};

}  // namespace

PRINTERMGR_QTEST(AdhocDialogTest);
#include "adhoc_dialog_qtest.moc"

// The LAN configuration window: what it shows for a module, what its checks
// refuse, and what "Save to Module" sends to a simulated module in the lab.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QtTest>
#include <algorithm>
#include <cstring>
#include <functional>
#include <stdexcept>

#include "lan/lan_settings_reader.h"
#include "lan/login_code.h"
#include "lan/ui/lan_config_window.h"
#include "lan/ui/worker_progress_window.h"
#include "shell/message_boxes.h"
#include "shell/switches.h"
#include "tests/lan/lan_lab_fixture.h"
#include "tests/qtest_support.h"
#include "tests/test_worker_context.h"
#include "widgets/ip_address_edit.h"

namespace {

using Log = std::vector<std::string>;

// Packs four octets into one 32-bit value with the first octet highest, the form setAddress takes;
// for example, ip(198, 51, 100, 10) gives 0xC633640A.
constexpr quint32 ip(unsigned a, unsigned b, unsigned c, unsigned d) {
    return (a << 24) | (b << 16) | (c << 8) | d;
}

// What the reading makes of the lab's module out of the box (TCP Server,
// static address, DNS settings off, web pages on).
LanReading moduleReading(const std::string& password = "") {
    // Builds the reading by hand instead of through the reader, so window tests that need no lab
    // start from a known record. The password goes into the record exactly as given, so callers
    // can open a window on a password-protected reading.
    LanReading r;
    LanSettings& s = r.settings;
    s.set(LanField::BN, "Kitchen");
    s.set(LanField::BV, "2.04");
    s.set(LanField::SB, "9600");
    s.set(LanField::SP, "111");
    s.set(LanField::LI, kModuleIp);
    s.set(LanField::LN, "255.255.255.0");
    s.set(LanField::LG, "0.0.0.0");
    s.set(LanField::LC, "0");
    s.set(LanField::LA, "1");
    s.set(LanField::LW, "3");
    s.setFlag(LanField::LWflag, true);
    s.set(LanField::LM, kModuleMac);
    s.set(LanField::LS, "100M Full Duplex");
    // OP is stored as a reply rather than set like the others. The window builds its mode list
    // from this value: "1101000000TS" offers all three modes, and "1000000000TS" in the mode test
    // leaves only TCP Server.
    s.storeReply(LanField::OP, "1101000000TS");
    s.set(LanField::VP, "9100");
    s.set(LanField::VPNew, "9100");
    s.set(LanField::CI, "0.0.0.0");
    s.set(LanField::CP, "9100");
    s.set(LanField::CC, "0");
    s.set(LanField::UP, "9100");
    s.set(LanField::UI, "0.0.0.0");
    s.set(LanField::UL, "9100");
    s.set(LanField::CE, "0");
    s.setFlag(LanField::CEflag, true);
    s.set(LanField::CS, "0.0.0.0,0.0.0.0");
    s.setFlag(LanField::webFlag, true);
    s.set(LanField::password, password);
    // The model text lives on the reading itself, not among the settings fields.
    r.setModelText("QX-5100LAN");
    return r;
}

// Short lookups by object name; every control the tests touch is found this way rather than
// through the window's own accessors.
QLineEdit* edit(QWidget* w, const char* name) {
    return child<QLineEdit>(w, name);
}
IpAddressEdit* ipEdit(QWidget* w, const char* name) {
    return child<IpAddressEdit>(w, name);
}

// Whether a control shows when its page is in front.
bool visibleOnPage(QWidget* w, const char* name) {
    // isVisible would be false for any control on a tab that is not in front. So the control is
    // measured against the page that holds it. A control on no page is measured against the
    // window.
    auto* c = child<QWidget>(w, name);
    auto* pages = child<QTabWidget>(w, "pages");
    for (int i = 0; i < pages->count(); ++i)
        if (pages->widget(i)->isAncestorOf(c)) return c->isVisibleTo(pages->widget(i));
    return c->isVisibleTo(w);
}

// The commands of the last session: from its "$LOG" on.
Log lastSession(const Log& log) {
    // Walks backwards so that the newest "$LOG" wins. it.base() points one past the match, so
    // std::prev gives the "$LOG" line itself and the result starts with it. With no "$LOG" in the
    // log the result is empty.
    for (auto it = log.rbegin(); it != log.rend(); ++it)
        if (it->rfind("$LOG", 0) == 0) return Log(std::prev(it.base()), log.end());
    return {};
}

// The bare box without which a test cannot say what was shown.
struct Shown {
    // Only these four parts of each recorded box are kept, so a comparison checks them alone.
    std::string caption, text;
    BoxIcon icon;
    BoxButtons buttons;
    // Field-by-field equality, which QCOMPARE on vectors of Shown needs.
    bool operator==(const Shown&) const = default;
};
std::vector<Shown> shown(const RecordingMessageBoxes& boxes) {
    std::vector<Shown> out;
    // Boxes are copied in the order they were recorded, so comparisons check the order as well as
    // the content.
    for (const auto& b : boxes.boxes()) out.push_back({b.caption, b.text, b.icon, b.buttons});
    return out;
}
// Every save in these tests begins with this box, before anything is sent to a module.
const Shown kConfirmSave{"Confirm", std::string(kSaveConfirm), BoxIcon::Question,
                         BoxButtons::YesNo};
// This box is shown after a successful save. In the save test it is followed by exactly one call
// to the host's search callback.
const Shown kAskSearch{"Finished", std::string(kSaveDone), BoxIcon::Information, BoxButtons::YesNo};
// Every refusal and failure these tests expect has the same shape: a warning box captioned "Error"
// with a single OK button. Only the text differs.
Shown errorBox(std::string_view text) {
    return {"Error", std::string(text), BoxIcon::Warning, BoxButtons::Ok};
}

}  // namespace

// Readable failures for the lists the tests compare.
namespace QTest {
// These specialisations make a failed QCOMPARE print the lists readably. QTest frees the string it
// gets back, which is why it is allocated with qstrdup.
template <>
char* toString(const std::vector<Shown>& boxes) {
    std::string out;
    // Each box appears as "[caption] text | "; icon and buttons are left out of the printout.
    for (const Shown& b : boxes) out += "[" + b.caption + "] " + b.text + " | ";
    return qstrdup(out.c_str());
}
template <>
char* toString(const Log& log) {
    std::string out;
    // Each logged command already ends in "\r\n", so plain concatenation prints one command per
    // line.
    for (const std::string& line : log) out += line;
    return qstrdup(out.c_str());
}
}  // namespace QTest

class LanConfigWindowTest : public QObject {
    Q_OBJECT

    RecordingMessageBoxes boxes_;
    // Windows and the progress window are children of this widget, so resetting it in cleanup
    // deletes any window a test left open.
    std::unique_ptr<QWidget> main_;  // stands in for the main window
    // Owned by main_ and passed to every window through its host.
    SettingsProgressWindow* settingsProgress_ = nullptr;
    // Lines the window sends to the host's message callback. Most tests expect none; the
    // conversion test expects a single function name.
    QStringList memo_;
    // MACs passed to the host's close callback. A window that closes itself, whether by save,
    // failure, cancel or abort, reports kModuleMac once.
    std::vector<std::string> closed_;
    // Counts calls to the host's search callback.
    int searches_ = 0;
    // An empty host table: windows opened with it have no interface through which to reach a
    // module.
    HostAddressTable noHosts_;
    NetRoutes noRoutes_{{false, {}, {}}};
    Switches switches_;  // the program's, handed to each window

    // The host keeps the addresses of hosts and routes, so both must outlive the window. The three
    // lambdas record into this test's members, which init clears before every case.
    LanWindowHost host(const HostAddressTable& hosts, NetRoutes& routes, LanTiming timing = {}) {
        return {&hosts,
                &routes,
                kTestKey,
                timing,
                settingsProgress_,
                [this](const QString& line) { memo_ << line; },
                [this](const std::string& mac) { closed_.push_back(mac); },
                [this] { ++searches_; },
                "QXLanMgr",
                switches_};
    }
    // Windows without a module behind them: their saves are answered No.
    QPointer<LanConfigWindow> open(LanReading r) {
        return open(std::move(r), host(noHosts_, noRoutes_));
    }
    // QPointer turns null once the window deletes itself. This is how the tests check that a
    // window closed, using w.isNull().
    QPointer<LanConfigWindow> open(LanReading r, LanWindowHost h) {
        // Owned by the stand-in main window until it closes itself.
        QPointer<LanConfigWindow> w = new LanConfigWindow(std::move(h), std::move(r), main_.get());
        w->show();
        return w;
    }

    // The module's record through the real reader.
    LanReading readModule(LanLab& lab, const HostAddressTable& hosts, const std::string& password) {
        // The password is stored in the reading before the run and is also passed to the job, so
        // the reader can log in to a protected module.
        LanReading r;
        r.settings.set(LanField::password, password);
        TestWorkerContext tc;
        LanSettingsReader reader(hosts, lab.routes, lab.job(password), r, kTestKey, lab.timing);
        // QVERIFY's bare return cannot be used in a function that returns a value, so a failed
        // read throws instead, which fails the running test.
        if (reader.run(tc.ctx) != LanReadResult::Ok) throw std::runtime_error("reading failed");
        return r;
    }

    // QPushButton::click emits its signal at once. Any checks or modal progress the button starts
    // have therefore run by the time click returns; only deferred deletion waits for settle.
    static void click(QWidget* w, const char* button) { child<QPushButton>(w, button)->click(); }
    // The window deletes itself after closing; let that happen.
    static void settle() { QTest::qWait(0); }

  private slots:
    void init() {
        boxes_.clear();
        // From here until cleanup, every message box the window raises goes to boxes_ instead of
        // the screen.
        installMessageBoxes(&boxes_);
        main_ = std::make_unique<QWidget>();
        // Parented to the fresh main_, so the previous case's progress window went with the
        // previous main_.
        settingsProgress_ = new SettingsProgressWindow(main_.get());
        memo_.clear();
        closed_.clear();
        searches_ = 0;
    }
    void cleanup() {
        // This deletes leftover windows and the progress window. settingsProgress_ is not used
        // again until init assigns a new one.
        main_.reset();
        installMessageBoxes(nullptr);
        // Restores the switches so a case that changes them affects only itself.
        switches_ = Switches{};
    }

    void saveSendsTheEditedSettingsAndRebootsTheModule() {
        LanLab lab;
        const HostAddressTable hosts = lab.hostTable();
        // Reads through the real reader so the window starts from what the lab module reports.
        LanReading reading = readModule(lab, hosts, "");
        QPointer<LanConfigWindow> w = open(reading, host(hosts, lab.routes, lab.timing));
        QCOMPARE(edit(w, "deviceNameEdit")->text(), QString("Kitchen"));
        QVERIFY(ipEdit(w, "gateway")->isBlank());  // 0.0.0.0 from the module

        edit(w, "deviceNameEdit")->setText("Bar 2");
        // Checking the filter enables the range edits. The range then goes out as a single "$SOI
        // start:end" command.
        child<QCheckBox>(w, "ipFilterCheck")->click();
        QVERIFY(ipEdit(w, "filterStartIp")->isEnabled());
        ipEdit(w, "filterStartIp")->setAddress(ip(198, 51, 100, 10));
        ipEdit(w, "filterEndIp")->setAddress(ip(198, 51, 100, 20));
        click(w, "saveButton");
        settle();

        // The expected session opens with a bare "$LOG" because the password is empty. It carries
        // the edited name and the filter range, and ends with "$SYCR". The module answers each
        // command, so every step of the save is present in order.
        QCOMPARE(lastSession(lab.module->log()),
                 (Log{"$LOG\r\n", "$SBNBar 2\r\n", "$SLI198.51.100.40\r\n", "$SLN255.255.255.0\r\n",
                      "$SLG0.0.0.0\r\n", "$SLC0\r\n", "$SLA1\r\n", "$SLW3\r\n", "$SVP9100\r\n",
                      "$SVP9100\r\n", "$SOCAC\r\n", "$SOI198.51.100.10:198.51.100.20\r\n",
                      "$SYCR\r\n"}));
        // Checks that the module's store changed, not just that the command was logged.
        QCOMPARE(lab.module->store().at("BN"), std::string("Bar 2"));
        QVERIFY(w.isNull());
        QCOMPARE(closed_, std::vector<std::string>{kModuleMac});
        // The recorder's answers let the save go through both boxes. The second box then leads to
        // exactly one search call.
        QCOMPARE(shown(boxes_), (std::vector<Shown>{kConfirmSave, kAskSearch}));
        QCOMPARE(searches_, 1);
        QVERIFY(memo_.isEmpty());
    }

    void failedSaveShowsItsMessageAndClosesTheWindow() {
        struct Case {
            const char* name;
            devsim::LanFaults faults;
            const char* address;  // the window's kept address
            const char* message;
        };
        // A lab whose module refuses the login, giving the first failure case.
        devsim::LanFaults refuse;
        refuse.refuseLogin = true;
        const Case cases[] = {
            {"login refused", refuse, kModuleIp, "login to device failed"},
            {"nobody at the address", {}, "198.51.100.99", "connect to device failed"},
        };
        for (const Case& c : cases) {
            boxes_.clear();
            closed_.clear();
            // Each case gets its own lab carrying that case's faults, so one failure cannot leak
            // into the next.
            LanLab lab(LanLab::defaultStore(), "", c.faults);
            const HostAddressTable hosts = lab.hostTable();
            LanReading reading = moduleReading();
            // The second case points the window at an address where nothing answers, so the
            // connection itself fails.
            reading.settings.set(LanField::LI, c.address);
            QPointer<LanConfigWindow> w = open(reading, host(hosts, lab.routes, lab.timing));
            click(w, "saveButton");
            settle();
            // A failed save still closes the window and reports its MAC, but never reaches the
            // search step.
            QVERIFY2(w.isNull(), c.name);
            QCOMPARE(shown(boxes_), (std::vector<Shown>{kConfirmSave, errorBox(c.message)}));
            QCOMPARE(closed_, std::vector<std::string>{kModuleMac});
            QCOMPARE(searches_, 0);
        }
    }

    void cancelledSaveClosesQuietly() {
        // The module keeps the worker waiting on its first command, so Cancel
        // comes while the writing runs.
        devsim::LanFaults slow;
        slow.byCode["SBN"] = {devsim::ReplyFault::Kind::Silent};
        LanLab lab(LanLab::defaultStore(), "", slow);
        const HostAddressTable hosts = lab.hostTable();
        QPointer<LanConfigWindow> w = open(moduleReading(), host(hosts, lab.routes, lab.timing));
        // Clicks Cancel as soon as the progress window is shown modally. Any other modal fails the
        // qobject_cast and is ignored.
        ModalWatcher cancel([](QWidget* modal) {
            if (auto* form = qobject_cast<SettingsProgressWindow*>(modal))
                form->findChild<QPushButton*>("cancelButton")->click();
        });
        click(w, "saveButton");
        settle();
        QVERIFY(w.isNull());
        QCOMPARE(shown(boxes_), std::vector<Shown>{kConfirmSave});
        QCOMPARE(closed_, std::vector<std::string>{kModuleMac});
        QCOMPARE(searches_, 0);
        const Log session = lastSession(lab.module->log());
        // In a full session "$SLI" follows "$SBN". Its absence shows that the worker stopped on
        // cancel instead of going on after the silent command.
        QVERIFY(std::find(session.begin(), session.end(), "$SLI198.51.100.40\r\n") ==
                session.end());
    }

    void checksRefuseThroughTheWindow() {
        struct Case {
            const char* name;
            std::function<void(LanSettings&)> record;
            std::function<void(LanConfigWindow*)> edit;
            std::string_view refusal;  // empty: accepted
            const char* focus;         // the control focused after a refusal, if it can take it
            // The defaults are used only by accepted cases; refused cases leave them unread.
            LanField field = LanField::BN;  // accepted: what the record then holds
            const char* stored = nullptr;
        };
        const auto none = [](LanSettings&) {};
        // Returns a record edit that sets OD to the given code and fixes OS and OL. The length
        // cases pass "001" and the delimiter cases "100".
        const auto packing = [](const char* od) {
            return [od](LanSettings& s) {
                s.set(LanField::OD, od);
                s.set(LanField::OS, "2C");
                s.set(LanField::OL, "512");
            };
        };
        // Captures the pointers to string literals, which stay valid for the whole test.
        const auto typeInto = [](const char* name, const char* text) {
            return [name, text](LanConfigWindow* w) { edit(w, name)->setText(text); };
        };
        const Case cases[] = {
            {"netmask with 255 parts",
             none,
             [](LanConfigWindow* w) { ipEdit(w, "subnetMask")->setAddress(ip(255, 255, 255, 0)); },
             {},
             nullptr,
             LanField::LN,
             "255.255.255.0"},
            {"address ending in 255", none,
             [](LanConfigWindow* w) { ipEdit(w, "ipAddress")->setAddress(ip(198, 51, 100, 255)); },
             kIpInvalid, "ipAddress"},
            // The control is disabled under DHCP, so nothing can take the focus.
            {"DHCP over 0.0.0.0",
             [](LanSettings& s) {
                 // LC "1" is the DHCP case named above. The zero address is still refused, even
                 // though no control can take the focus.
                 s.set(LanField::LC, "1");
                 s.set(LanField::LI, "0.0.0.0");
             },
             [](LanConfigWindow*) {}, kIpInvalid, nullptr},
            {"packing length 1024",
             packing("001"),
             typeInto("packingLengthEdit", "1024"),
             {},
             nullptr,
             LanField::OL,
             "1024"},
            {"packing length 1025", packing("001"), typeInto("packingLengthEdit", "1025"),
             kDpLenInvalid, "packingLengthEdit"},
            {"packing length 0", packing("001"), typeInto("packingLengthEdit", "0"), kDpLenInvalid,
             "packingLengthEdit"},
            {"packing length blank", packing("001"), typeInto("packingLengthEdit", ""), kDpLenBlank,
             "packingLengthEdit"},
            {"one delimiter byte",
             packing("100"),
             [](LanConfigWindow* w) {
                 // A single hex digit with the second edit empty is stored as "0D", padded and
                 // uppercased.
                 edit(w, "firstDelimiterEdit")->setText("d");
                 edit(w, "secondDelimiterEdit")->clear();
             },
             {},
             nullptr,
             LanField::OS,
             "0D"},
            {"two delimiter bytes",
             packing("100"),
             [](LanConfigWindow* w) {
                 // Two lowercase pairs are stored uppercase and joined, giving "0D0A".
                 edit(w, "firstDelimiterEdit")->setText("0d");
                 edit(w, "secondDelimiterEdit")->setText("0a");
             },
             {},
             nullptr,
             LanField::OS,
             "0D0A"},
            // A refusal on another page brings that page to the front.
            {"UDP without remote address", [](LanSettings& s) { s.set(LanField::OM, "UD"); },
             [](LanConfigWindow*) {}, kRemoteIpInvalid, "udpRemoteIp"},
        };
        for (const Case& c : cases) {
            boxes_.clear();
            LanReading reading = moduleReading();
            c.record(reading.settings);
            QPointer<LanConfigWindow> w = open(reading);
            // Waits until the window is active, so that the focus a refusal sets can be checked.
            QVERIFY(QTest::qWaitForWindowActive(w));
            c.edit(w);
            // An accepted case reaches the confirmation box. Answering No stops the save there,
            // before anything would be sent.
            if (c.refusal.empty()) boxes_.queueAnswer(BoxAnswer::No);
            click(w, "saveButton");

            QVERIFY2(!w.isNull() && w->isVisible(), c.name);  // never closed by a check
            if (c.refusal.empty()) {
                QCOMPARE(shown(boxes_), std::vector<Shown>{kConfirmSave});
                // The record already holds the edited value after a No. The checks write the
                // controls back into the settings before the confirmation is asked.
                QCOMPARE(w->settings().get(c.field), std::string(c.stored));
            } else {
                QCOMPARE(shown(boxes_), std::vector<Shown>{errorBox(c.refusal)});
                if (c.focus) {
                    auto* target = child<QWidget>(w, c.focus);
                    QWidget* focused = w->focusWidget();
                    // The focused widget may be the target itself or a child inside it, so any
                    // descendant of the target counts.
                    QVERIFY2(focused && (focused == target || target->isAncestorOf(focused)),
                             c.name);
                    auto* pages = child<QTabWidget>(w, "pages");
                    // Every refusal that names a focus target must also bring that target's page
                    // to the front.
                    QVERIFY(pages->currentWidget()->isAncestorOf(target));
                }
            }
            // Close, then let the window's deferred deletion run before the next case opens
            // another.
            w->close();
            settle();
        }
        QVERIFY(memo_.isEmpty());
    }

    void everyControlAFailedCheckNamesExists() {
        QPointer<LanConfigWindow> w = open(moduleReading());
        // LanControl::none maps to no widget at all.
        QVERIFY(!w->control(LanControl::none));
        // One control of this window each, never the same for two checks.
        QSet<QWidget*> seen;
        // Walks the enum from deviceNameEdit to filterEndIp as consecutive values. Each must map
        // to a distinct widget inside this window.
        for (int c = static_cast<int>(LanControl::deviceNameEdit);
             c <= static_cast<int>(LanControl::filterEndIp); ++c) {
            const std::string name(lanControlName(static_cast<LanControl>(c)));
            QWidget* control = w->control(static_cast<LanControl>(c));
            QVERIFY2(control && w->isAncestorOf(control), name.c_str());
            QVERIFY2(!seen.contains(control), name.c_str());
            seen.insert(control);
        }
    }

    void numberFieldsThatAreNotNumbersAreConversionErrors() {
        // Saving: "checkBeforeSave" in the message list and the exception shown.
        LanReading reading = moduleReading();
        reading.settings.set(LanField::OD, "001");
        QPointer<LanConfigWindow> w = open(reading);
        // "abc" in a number field is reported as a conversion error. The box uses the Error icon,
        // names the bad text and leaves the window open.
        edit(w, "packingLengthEdit")->setText("abc");
        click(w, "saveButton");
        QCOMPARE(memo_, QStringList{"checkBeforeSave"});
        const auto boxes = boxes_.boxes();
        QCOMPARE(boxes.size(), size_t{1});
        QCOMPARE(boxes[0].icon, BoxIcon::Error);
        QVERIFY(QString::fromStdString(boxes[0].text).contains("abc"));
        QVERIFY(!w.isNull() && w->isVisible());

        // Opening: a window size that is not a number stops the filling there.
        memo_.clear();
        boxes_.clear();
        reading = moduleReading();
        // A window size of "x" stops the filling midway. The device name is already filled, but
        // the mode list stays empty, and exactly one box plus one memo line appear.
        reading.settings.set(LanField::LW, "x");
        w = open(reading);
        QCOMPARE(memo_, QStringList{"TcfgForm::FormShow"});
        QCOMPARE(boxes_.boxes().size(), size_t{1});
        QCOMPARE(edit(w, "deviceNameEdit")->text(), QString("Kitchen"));
        QCOMPARE(child<QComboBox>(w, "operationModeCombo")->count(), 0);
    }

    void modesTheModuleOffersDecideListAndPanel() {
        struct Case {
            const char* name;
            std::function<void(LanSettings&)> record;
            QStringList modes;
            const char* panel;  // nullptr: none
            bool dnsGroup;
        };
        const QStringList all{"TCP Server", "TCP Client", "UDP"};
        const Case cases[] = {
            {"only TCP Server",
             [](LanSettings& s) { s.storeReply(LanField::OP, "1000000000TS"); },
             {"TCP Server"},
             "tcpServerPanel",
             false},
            {"TCP Client on a module without DNS",
             [](LanSettings& s) {
                 s.set(LanField::OM, "TC");
                 s.set(LanField::CE, "1");
                 // CE is "1" but CEflag is false, so the plain client panel shows and the DNS
                 // group is hidden. Compare the DNS-on case, which keeps the default flag.
                 s.setFlag(LanField::CEflag, false);
             },
             all, "tcpClientPanel", false},
            {"TCP Client with DNS off", [](LanSettings& s) { s.set(LanField::OM, "TC"); }, all,
             "tcpClientPanel", true},
            {"TCP Client with DNS on",
             [](LanSettings& s) {
                 s.set(LanField::OM, "TC");
                 s.set(LanField::CE, "1");
             },
             all, "tcpClientDnsPanel", true},
            {"UDP", [](LanSettings& s) { s.set(LanField::OM, "UD"); }, all, "udpPanel", false},
            {"no mode", [](LanSettings& s) { s.set(LanField::OM, ""); }, all, nullptr, false},
        };
        // At most one panel may show, and it must be the case's panel.
        const char* panels[] = {"tcpServerPanel", "tcpClientPanel", "udpPanel",
                                "tcpClientDnsPanel"};
        for (const Case& c : cases) {
            LanReading reading = moduleReading();
            c.record(reading.settings);
            QPointer<LanConfigWindow> w = open(reading);
            auto* modes = child<QComboBox>(w, "operationModeCombo");
            QStringList items;
            for (int i = 0; i < modes->count(); ++i) items << modes->itemText(i);
            QCOMPARE(items, c.modes);
            for (const char* p : panels)
                QVERIFY2(visibleOnPage(w, p) == (c.panel && !strcmp(p, c.panel)),
                         (std::string(c.name) + ": " + p).c_str());
            QVERIFY2(visibleOnPage(w, "dnsGroup") == c.dnsGroup, c.name);
            w->close();
            settle();
        }
    }

    void enableRulesWhileEditing() {
        LanReading reading = moduleReading();
        reading.settings.set(LanField::OM, "TC");
        QPointer<LanConfigWindow> w = open(reading);
        const auto visible = [&](const char* name) { return visibleOnPage(w, name); };

        // DNS Enable switches between the two client panels and the servers.
        auto* dns = child<QCheckBox>(w, "dnsEnableCheck");
        // The reading has CE "0", so the DNS server edits start disabled.
        QVERIFY(!ipEdit(w, "primaryDns")->isEnabled());
        dns->click();
        QVERIFY(visible("tcpClientDnsPanel") && !visible("tcpClientPanel"));
        QVERIFY(ipEdit(w, "primaryDns")->isEnabled() && ipEdit(w, "secondaryDns")->isEnabled());
        dns->click();
        QVERIFY(visible("tcpClientPanel") && !visible("tcpClientDnsPanel"));
        QVERIFY(!ipEdit(w, "primaryDns")->isEnabled());

        // A timeout box opens its field; closing it empties the field.
        auto* timeout = child<QCheckBox>(w, "clientTimeoutCheck");
        QLineEdit* field = edit(w, "clientTimeoutEdit");
        QVERIFY(!timeout->isChecked() && !field->isEnabled());
        timeout->click();
        QVERIFY(field->isEnabled());
        field->setText("300");
        timeout->click();
        QVERIFY(!field->isEnabled());
        // Unchecking the box also clears the text, so a timeout typed earlier is not kept.
        QCOMPARE(field->text(), QString());

        // DHCP takes the address controls and "using PING" away.
        auto* ipcfg = child<QComboBox>(w, "ipModeCombo");
        // The mode is picked by its visible text, "DHCP" or "Static".
        ipcfg->setCurrentText("DHCP");
        for (const char* name : {"ipAddress", "subnetMask", "gateway"})
            QVERIFY2(!ipEdit(w, name)->isEnabled(), name);
        // "Using PING" is hidden under DHCP rather than disabled.
        QVERIFY(!visible("pingCheck"));
        ipcfg->setCurrentText("Static");
        QVERIFY(ipEdit(w, "ipAddress")->isEnabled() && visible("pingCheck"));

        auto* filter = child<QCheckBox>(w, "ipFilterCheck");
        QVERIFY(!ipEdit(w, "filterStartIp")->isEnabled());
        filter->click();
        QVERIFY(ipEdit(w, "filterStartIp")->isEnabled() && ipEdit(w, "filterEndIp")->isEnabled());
    }

    void whatTheModuleAndTheSwitchesLeaveOut() {
        for (int p : {0, 1}) {
            // The program's switches decide whether the address mode combo and the listen port
            // edit can be changed: 0 disables both, 1 enables both.
            switches_.ipConfigEnabled = p;
            QPointer<LanConfigWindow> w = open(moduleReading());
            QCOMPARE(child<QComboBox>(w, "ipModeCombo")->isEnabled(), p == 1);
            QCOMPARE(edit(w, "serverListenPortEdit")->isEnabled(), p == 1);
            w->close();
            settle();
        }
        switches_ = Switches{};

        LanReading reading = moduleReading();
        reading.settings.setFlag(LanField::webFlag, false);
        // With both flags off, the web tab and the window-size controls are hidden.
        reading.settings.setFlag(LanField::LWflag, false);
        QPointer<LanConfigWindow> w = open(reading);
        auto* pages = child<QTabWidget>(w, "pages");
        QVERIFY(!pages->isTabVisible(pages->indexOf(child<QWidget>(w, "webPage"))));
        QVERIFY(!visibleOnPage(w, "windowSizeCombo"));
        QVERIFY(!visibleOnPage(w, "windowSizeLabel"));
        QPointer<LanConfigWindow> web = open(moduleReading());
        auto* webPages = child<QTabWidget>(web, "pages");
        QVERIFY(webPages->isTabVisible(webPages->indexOf(child<QWidget>(web, "webPage"))));
        // The reading's LW value of "3" appears in the combo as "1024".
        QCOMPARE(child<QComboBox>(web, "windowSizeCombo")->currentText(), QString("1024"));
    }

    void passwordChangeRules() {
        // A flag left set in the record handed over is no acceptance.
        LanReading reading = moduleReading("Pw12");
        reading.settings.setFlag(LanField::BPflag, true);
        QPointer<LanConfigWindow> w = open(reading);
        // The window clears the flag on opening.
        QVERIFY(!w->settings().flag(LanField::BPflag));

        // Fills all three edits and presses Accept, returning only the boxes from this one press,
        // since the recorder is cleared first.
        const auto accept = [&](const char* old, const char* fresh, const char* again) {
            boxes_.clear();
            edit(w, "oldPasswordEdit")->setText(old);
            edit(w, "newPasswordEdit")->setText(fresh);
            edit(w, "retypePasswordEdit")->setText(again);
            click(w, "passwordAcceptButton");
            return shown(boxes_);
        };
        const Shown accepted{"Finished", std::string(kNewPasswordAccepted), BoxIcon::Information,
                             BoxButtons::Ok};

        // The old password must match the reading's "Pw12". BP then holds the new one.
        QCOMPARE(accept("Pw12", "new1", "new1"), std::vector<Shown>{accepted});
        QVERIFY(w->settings().flag(LanField::BPflag));
        QCOMPARE(w->settings().get(LanField::BP), std::string("new1"));
        // A later refusal drops the acceptance.
        QCOMPARE(accept("Pw12", "abc", "ABC"), std::vector<Shown>{errorBox(kPasswordMismatch)});
        QVERIFY(!w->settings().flag(LanField::BPflag));
        QCOMPARE(accept("pw12", "abc", "abc"), std::vector<Shown>{errorBox(kOldPasswordWrong)});
        QVERIFY(!w->settings().flag(LanField::BPflag));

        QCOMPARE(accept("Pw12", "abc", "abc"), std::vector<Shown>{accepted});
        // Aborting drops an accepted change and empties all three edits.
        click(w, "passwordAbortButton");
        QVERIFY(!w->settings().flag(LanField::BPflag));
        for (const char* name : {"oldPasswordEdit", "newPasswordEdit", "retypePasswordEdit"})
            QVERIFY2(edit(w, name)->text().isEmpty(), name);

        // The fields take eight characters and hide them.
        QLineEdit* fresh = edit(w, "newPasswordEdit");
        // The edits take at most eight characters and show them masked.
        QCOMPARE(fresh->maxLength(), 8);
        QCOMPARE(fresh->echoMode(), QLineEdit::Password);
    }

    void passwordChangeGoesOutWithTheNextSave() {
        LanLab lab(LanLab::defaultStore(), "Pw12");
        const HostAddressTable hosts = lab.hostTable();
        const LanReading reading = readModule(lab, hosts, "Pw12");
        const auto sessionHasSbp = [&] {
            const Log s = lastSession(lab.module->log());
            return std::any_of(s.begin(), s.end(),
                               [](const std::string& c) { return c.rfind("$SBP", 0) == 0; });
        };

        // Accepted, then abandoned: nothing about the password is sent.
        QPointer<LanConfigWindow> w = open(reading, host(hosts, lab.routes, lab.timing));
        // The new and retype edits are left empty here, so an accepted change would set an empty
        // password.
        edit(w, "oldPasswordEdit")->setText("Pw12");
        click(w, "passwordAcceptButton");
        click(w, "passwordAbortButton");
        click(w, "saveButton");
        settle();
        QVERIFY(w.isNull());
        // The login uses the password the window opened with.
        QCOMPARE(lastSession(lab.module->log()).front(), loginCommand("Pw12", kTestKey));
        QVERIFY(!sessionHasSbp());
        QCOMPARE(lab.module->password(), std::string("Pw12"));

        // An empty new password: "$SBP" alone, with the login the window opened with.
        w = open(reading, host(hosts, lab.routes, lab.timing));
        edit(w, "oldPasswordEdit")->setText("Pw12");
        click(w, "passwordAcceptButton");
        click(w, "saveButton");
        settle();
        const Log session = lastSession(lab.module->log());
        QCOMPARE(session.front(), loginCommand("Pw12", kTestKey));
        // end()[-2] is the second-to-last command: "$SBP" with no value, just before the closing
        // "$SYCR".
        QCOMPARE(session.end()[-2], std::string("$SBP\r\n"));
        QCOMPARE(session.back(), std::string("$SYCR\r\n"));
        QCOMPARE(lab.module->password(), std::string());
    }

    // Abort closes the window without any box, and the close callback still reports the MAC.
    void abortClosesWithoutSaving() {
        QPointer<LanConfigWindow> w = open(moduleReading());
        click(w, "abortButton");
        settle();
        QVERIFY(w.isNull());
        QCOMPARE(closed_, std::vector<std::string>{kModuleMac});
        QVERIFY(boxes_.boxes().empty());
    }

    void screenshotOfEachModeAndPage() {
        struct Mode {
            const char* name;
            std::function<void(LanSettings&)> record;
        };
        // The three modes differ only in these values. The address, packing, delimiter and filter
        // values are set for all of them below.
        const Mode modes[] = {
            {"TS",
             [](LanSettings& s) {
                 s.set(LanField::OC, "TO");
                 s.set(LanField::OU, "3000");
             }},
            {"TC",
             [](LanSettings& s) {
                 s.set(LanField::OM, "TC");
                 s.set(LanField::CE, "1");
                 s.set(LanField::CS, "192.0.2.53,192.0.2.54");
                 s.set(LanField::CN, "printhub.example");
                 s.set(LanField::CI, "203.0.113.9");
                 s.set(LanField::CC, "1");
             }},
            {"UD",
             [](LanSettings& s) {
                 s.set(LanField::OM, "UD");
                 s.set(LanField::UI, "203.0.113.7");
                 s.set(LanField::UP, "7000");
                 s.set(LanField::UL, "7001");
             }},
        };
        // Names the tabs by index, in the order the window holds them.
        const char* pages[] = {"basic", "opmode", "access", "web"};
        for (const Mode& m : modes) {
            LanReading reading = moduleReading();
            LanSettings& s = reading.settings;
            // The shared values go in first, so a mode's own values can override them.
            s.set(LanField::LG, "198.51.100.254");
            s.set(LanField::OD, "110");
            s.set(LanField::OS, "0D0A");
            s.set(LanField::OT, "200");
            s.set(LanField::OF, "1");
            s.set(LanField::OI, "198.51.100.10:198.51.100.20");
            m.record(s);
            QPointer<LanConfigWindow> w = open(reading);
            // Waits until the window is exposed, so it has been painted before each capture.
            QVERIFY(QTest::qWaitForWindowExposed(w));
            auto* tabs = child<QTabWidget>(w, "pages");
            for (int i = 0; i < tabs->count(); ++i) {
                tabs->setCurrentIndex(i);
                const QString name = QString("LanConfigWindow-%1-%2").arg(m.name, pages[i]);
                // The check expects a non-empty path back for each tab of each mode.
                QVERIFY2(!saveScreenshot(w, name).isEmpty(), qPrintable(name));
            }
            w->close();
            settle();
        }
    }
};

PRINTERMGR_QTEST(LanConfigWindowTest);

#include "lan_config_window_qtest.moc"

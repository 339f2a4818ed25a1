// KT41WMgr's and QX41WMgr's USB settings windows against simulated
// printer-class printers behind ptys in a temporary tree: what a read shows,
// how the choice groups tie the fields together, the failures, and the save:
// the record the printer receives and the wait that follows. KT41WMgr's
// printer pages: the software switches and language settings read and
// written, and the interface switches, one of them over a simulated
// virtual-COM printer's serial port.
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <chrono>
#include <memory>
#include <stdexcept>

#include "devsim/simulated_device.h"
#include "devsim/usb_printer.h"
#include "devsim/virtual_com_printer.h"
#include "shell/message_boxes.h"
#include "shell/site_settings.h"
#include "tests/netlab/nm_standin.h"
#include "tests/qtest_support.h"
#include "usb/settings_form.h"
#include "usb/ui/printer_settings_pages.h"
#include "usb/ui/wifi_manager_usb_window.h"
#include "widgets/ip_address_edit.h"
#include "widgets/switch_bank_page.h"

namespace {

// The row in kUsbModels and site.usbProductIds that attach uses for each simulated printer.
constexpr std::size_t kKT410Row = 3;  // in kUsbModels
constexpr std::size_t kQX4200Row = 0;
// The bound for every wait in these tests: reads, exchanges, saves, scans and received bytes.
constexpr int kReadTimeoutMs = 15000;
// The save's one-second wait, scaled down.
constexpr std::chrono::milliseconds kSaveTick{5};
// The printer pages' pauses, scaled down.
const PrinterTiming kPrinterTiming = PrinterTiming{}.scaled(0.1);

QString lineText(QWidget* w, const char* name) {
    return child<QLineEdit>(w, name)->text();
}
QPushButton* button(QWidget* w, const char* name) {
    return child<QPushButton>(w, name);
}
// The radio buttons a group shows, in order.
QList<QRadioButton*> shownChoices(QWidget* w, const char* group) {
    // Visibility is judged relative to the group box, so the result does not depend on whether the
    // window or its tab is shown.
    auto* box = child<QGroupBox>(w, group);
    QList<QRadioButton*> out;
    for (QRadioButton* b : box->findChildren<QRadioButton*>())
        if (b->isVisibleTo(box)) out << b;
    return out;
}
QStringList choices(QWidget* w, const char* group) {
    QStringList out;
    for (QRadioButton* b : shownChoices(w, group)) out << b->text();
    return out;
}
QString checkedChoice(QWidget* w, const char* group) {
    for (QRadioButton* b : shownChoices(w, group))
        if (b->isChecked()) return b->text();
    // An empty text means none of the shown buttons is checked.
    return {};
}
// The user clicks the radio button `text` of a group.
void pick(QWidget* w, const char* group, const QString& text) {
    for (QRadioButton* b : child<QGroupBox>(w, group)->findChildren<QRadioButton*>())
        if (b->text() == text) {
            // Unlike shownChoices, this asks whether the button is really visible, so the window
            // must be shown. A hidden or absent choice throws instead of silently doing nothing.
            if (!b->isVisible()) throw std::runtime_error("hidden choice " + text.toStdString());
            // A real mouse click, so the group reacts exactly as it does to the user.
            QTest::mouseClick(b, Qt::LeftButton);
            return;
        }
    throw std::runtime_error("no choice " + text.toStdString());
}
bool shownOnPage(QWidget* w, const char* name) {
    // Judged relative to the settings page, so the answer holds while another tab is current.
    return child<QWidget>(w, name)->isVisibleTo(child<QWidget>(w, "printerSettingPage"));
}

// A KT410's record in the layout its version selects.
ModuleRecord kt410Record(const std::string& version, LayoutKind layout,
                         const std::string& deviceName = "Front desk") {
    // buildRecord fills fields by name in the chosen layout. The default device name lets the save
    // test build the expected record with its edited name.
    ModuleRecord r = devsim::buildRecord(layout, {{"ModelName", "KT_WIFI_PRINTER"},
                                                  {"DeviceName", deviceName},
                                                  {"MacAddress", "00:90:E8:AB:CD:EF"},
                                                  {"IPAddress", "192.168.1.50"},
                                                  {"TcpPort", "9100"},
                                                  {"UdpPort", "6000"},
                                                  {"IPMode", "STATIC"},
                                                  {"WifiMode", "Infra"},
                                                  {"AuthMode", "WPA2PSK"},
                                                  {"EncryType", "AES"},
                                                  {"SSID", "shopnet"},
                                                  {"WPAPSK", "correct horse"},
                                                  {"SubnetMask", "255.255.255.0"},
                                                  {"Gateway", "192.168.1.1"},
                                                  {"ModuleVersion", version}});
    // These bytes are written after buildRecord, so they are set the same way in both layouts.
    r[250] = 'A';  // AutoDisconnect: KT410s keep it at 250 in both layouts
    if (layout == LayoutKind::New) r[238] = 1;  // WirelessMode: 802.11g only
    return r;
}
// The model can be replaced, so the failed-read test can give the record the ";1" a QX4100 sends
// when it was not ready.
ModuleRecord qx4100Record(const std::string& model = "QX_WIFI_IFBOARD") {
    return devsim::buildRecord(LayoutKind::Old, {{"ModelName", model},
                                                 {"DeviceName", "Back office"},
                                                 {"MacAddress", "00-11-22-33-44-0B"},
                                                 {"IPAddress", "10.0.0.9"},
                                                 {"TcpPort", "9100"},
                                                 {"UdpPort", "5000"},
                                                 {"IPMode", "STATIC"},
                                                 {"WifiMode", "Infra"},
                                                 {"AuthMode", "SHARED"},
                                                 {"EncryType", "WEP"},
                                                 {"SSID", "backroom"},
                                                 {"Key", "0123456789"}});
}

// What a window does during a save, as it happens: every text of the message
// line with whether WRITE SETTING and READ SETTING were enabled then.
struct SaveLog {
    QStringList messages;
    int linesWithButtonsOn = 0;
    QMetaObject::Connection connection;

    // Records each text the message line takes, together with the enabled state of both buttons at
    // that moment.
    explicit SaveLog(QWidget* w) {
        auto* write = child<QPushButton>(w, "writeSettingButton");
        auto* read = child<QPushButton>(w, "readSettingButton");
        // The connection's context is w, so it also ends if the window is destroyed.
        connection = QObject::connect(child<QLineEdit>(w, "messageLine"), &QLineEdit::textChanged,
                                      w, [this, write, read](const QString& text) {
                                          messages << text;
                                          if (write->isEnabled() || read->isEnabled())
                                              ++linesWithButtonsOn;
                                      });
    }
    // The slot captures this. A SaveLog on the stack can end before its window, so it disconnects
    // explicitly, and it cannot be copied for the same reason.
    ~SaveLog() { QObject::disconnect(connection); }
    SaveLog(const SaveLog&) = delete;
    SaveLog& operator=(const SaveLog&) = delete;
};
QString hexOf(const ModuleRecord& r) {
    // Space-separated hex, so a QCOMPARE failure shows which byte differs.
    return QByteArray(reinterpret_cast<const char*>(r.data()), static_cast<qsizetype>(r.size()))
        .toHex(' ');
}
// Whether the printer received GS g W S followed by exactly `record`.
bool receivedWrite(const devsim::UsbPrinter& printer, const ModuleRecord& record) {
    // The command and the record must arrive back to back. They may appear anywhere in everything
    // the printer received.
    std::vector<std::uint8_t> wire(devsim::kUsbWriteRecordCommand.begin(),
                                   devsim::kUsbWriteRecordCommand.end());
    wire.insert(wire.end(), record.begin(), record.end());
    const auto got = printer.received();
    return std::search(got.begin(), got.end(), wire.begin(), wire.end()) != got.end();
}

// ---- the printer pages ----

SwitchBankPage* bankPage(QWidget* w, int bank) {
    // The bank pages are found by object name, with the number 1 to 4 in it.
    return child<SwitchBankPage>(w, QString("switchBank%1Page").arg(bank).toLatin1().constData());
}
QRadioButton* switchButton(QWidget* w, int bank, int k, bool off) {
    // Each switch has an On and an Off radio button, named by its number within the bank.
    const QString name = QString("switch%1%2Button").arg(k).arg(off ? "Off" : "On");
    return child<QRadioButton>(bankPage(w, bank), name.toLatin1().constData());
}
// "ON" or "OFF" as the page shows SWbank-k.
QString switchShown(QWidget* w, int bank, int k) {
    const bool on = switchButton(w, bank, k, false)->isChecked();
    const bool off = switchButton(w, bank, k, true)->isChecked();
    // "?" marks both or neither checked, which a working page never shows.
    return on == off ? QString("?") : on ? QString("ON") : QString("OFF");
}
QString description(QWidget* w, int bank, int k) {
    const QString name = QString("switch%1DescriptionEdit").arg(k);
    return child<QLineEdit>(bankPage(w, bank), name.toLatin1().constData())->text();
}
// The user clicks "ON" or "OFF" of SWbank-k.
void flip(QWidget* w, int bank, int k, bool off) {
    // This is a programmatic click(), which still emits clicked and toggles the group.
    switchButton(w, bank, k, off)->click();
}
QString comboText(QWidget* w, const char* name) {
    return child<QComboBox>(w, name)->currentText();
}
void chooseItem(QWidget* w, const char* combo, const QString& item) {
    auto* c = child<QComboBox>(w, combo);
    const int i = c->findText(item);
    // Throws when the combo has no such item, instead of leaving the choice unchanged.
    // setCurrentIndex then emits the combo's change signals as a choice would.
    if (i < 0) throw std::runtime_error("no item " + item.toStdString());
    c->setCurrentIndex(i);
}
QStringList logLines(QWidget* w) {
    QStringList out;
    auto* list = child<QListWidget>(w, "logHistoryList");
    for (int i = 0; i < list->count(); ++i) out << list->item(i)->text();
    return out;
}
// Both copies of a language information field.
QStringList languageField(QWidget* w, const QString& name) {
    // The same value is shown twice, in "<name>Edit" and "<name>CopyEdit".
    return {lineText(w, (name + "Edit").toLatin1().constData()),
            lineText(w, (name + "CopyEdit").toLatin1().constData())};
}
QString hexOf(const std::vector<std::uint8_t>& bytes) {
    return QByteArray(reinterpret_cast<const char*>(bytes.data()),
                      static_cast<qsizetype>(bytes.size()))
        .toHex(' ');
}

// A KT410 with something set everywhere: SW1 "_5", the density group all
// "OFF" (100%), SW4-6 "OFF" with SW4-7 "ON" (line feed reduced to 50%), code
// page 17, character set 15, Thai 3-pass.
devsim::PrinterState kt410Printer() {
    // These are the simulated printer's own settings, which the printer pages read after the
    // record.
    devsim::PrinterState p;
    p.switches = {5, 3, 0xF0, 0x20, devsim::kThaiThreePass};
    p.modelName = "KT410";
    p.firmwareRevision = "2.07";
    p.hoursPowered = "1234";
    p.cutPaperCount = "56789";
    p.languageModel = "Cyrillic";
    p.fontRom = "ANK 12x24";
    p.codePage = 17;
    p.characterSet = 15;
    p.density = 2;
    p.font8x16 = 0;
    return p;
}

// Finds the printer pages anywhere under the window, and throws if there are none.
PrinterSettingsPages* pagesOf(QWidget* w) {
    auto* pages = w->findChild<PrinterSettingsPages*>();
    if (!pages) throw std::runtime_error("no printer pages");
    return pages;
}

// Each test gets a fresh temporary tree, recorded message boxes and a parent widget. Windows
// opened under that parent read simulated printers that attach places in the tree.
class ManagerUsbWindowTest : public QObject {
    Q_OBJECT

    RecordingMessageBoxes boxes_;
    // A fresh tree per test, made in init and removed in cleanup.
    std::unique_ptr<QTemporaryDir> root_;
    std::vector<std::unique_ptr<devsim::UsbPrinter>> printers_;
    // The windows are its children, so resetting it destroys every window a test left open.
    std::unique_ptr<QWidget> main_;  // stands in for the main window

    // Uses the default site settings' vendor and product ids, the same ones usbChannelOptions
    // gives the windows, so their channels find this printer.
    devsim::UsbPrinter& attach(std::size_t row, const ModuleRecord& record,
                               devsim::RecordAnswer answer = {},
                               devsim::PrinterState printer = {}) {
        const SiteSettings site = defaultSiteSettings();
        devsim::UsbPrinterSetup s;
        s.model = std::string(kUsbModels[row]);
        s.vendorId = site.usbVendorId;
        s.productId = site.usbProductIds[row];
        s.record = record;
        s.recordAnswer = std::move(answer);
        s.printer.state = std::move(printer);
        const std::filesystem::path root = root_->path().toStdString();
        printers_.push_back(std::make_unique<devsim::UsbPrinter>(root, std::move(s)));
        return *printers_.back();
    }
    UsbChannelOptions channel(Deliverable program) const {
        // The program's normal options, with the tree, the pauses and the dump directory moved
        // into this test's temporary directory.
        UsbChannelOptions o =
            usbChannelOptions(program, {}, defaultSiteSettings(), /*debug=*/false);
        const std::filesystem::path root = root_->path().toStdString();
        o.tree = {root / "sys", root / "dev"};
        o.timing = UsbTiming{}.scaled(0.2);
        o.dumpDirectory = root;
        return o;
    }
    // A window as the tree opens it, shown; its first read is running.
    QPointer<ManagerUsbWindow> open(Deliverable program, Switches switches = {}) {
        // Each window gets its own shared settings object and the scaled save tick and
        // printer-page pauses.
        ManagerUsbWindowSetup setup{program,          switches,
                                    channel(program), std::make_shared<SettingsShared>(),
                                    kSaveTick,        kPrinterTiming};
        // The QPointer turns null once the window is deleted, which is how the tests see a closed
        // window go.
        QPointer<ManagerUsbWindow> w = new ManagerUsbWindow(std::move(setup), main_.get());
        w->show();
        return w;
    }
    // Waits for the read that runs now to end, with the printer pages' read
    // that follows it at the showing; whether it read the record.
    static bool readEnds(ManagerUsbWindow* w) {
        // Throws rather than waiting out the timeout for a signal that will not come.
        if (!w->reading()) throw std::runtime_error("no read is running");
        QSignalSpy finished(w, &ManagerUsbWindow::readFinished);
        if (!finished.wait(kReadTimeoutMs)) throw std::runtime_error("the read did not end");
        // readFinished comes before the printer pages' own read, so that exchange is waited out as
        // well before anything is inspected.
        idleAfter(w);
        // The signal's first argument tells whether the record was read.
        return finished.first().first().toBool();
    }
    static void idleAfter(ManagerUsbWindow* w) {
        if (!QTest::qWaitFor([w] { return !w->exchanging(); }, kReadTimeoutMs))
            throw std::runtime_error("the exchange did not end");
    }
    QPointer<ManagerUsbWindow> openAndRead(Deliverable program, Switches switches = {}) {
        auto w = open(program, switches);
        // QVERIFY returns from a void function on failure. The lambda gives it one, and the window
        // is returned either way.
        [&] { QVERIFY(readEnds(w)); }();
        return w;
    }
    // Presses WRITE SETTING (SAVE SETTING), answers the confirmation with
    // OK and waits for the save, write and wait, to end.
    static void saveAndWait(ManagerUsbWindow* w) {
        button(w, "writeSettingButton")->click();
        // A save that did not start, for example after a declined confirmation, would otherwise
        // leave the wait below with nothing to wait for.
        if (!w->saving()) throw std::runtime_error("the save did not start");
        QTRY_VERIFY_WITH_TIMEOUT(!w->saving(), kReadTimeoutMs);
    }
    // The confirmation box of `program` the way the user sees it.
    static RecordingMessageBoxes::Box confirmation(Deliverable program) {
        // QX41WMgr promises a 20-second wait and KT41WMgr a 30-second one. The text keeps its
        // trailing space.
        const char* seconds = program == Deliverable::QX41WMgr ? "20" : "30";
        return {"Information",
                "About waiting " + std::string(seconds) +
                    " seconds and please check printer LED status! ",
                BoxIcon::Information, BoxButtons::Ok};
    }
    static void compareBox(const RecordingMessageBoxes::Box& got,
                           const RecordingMessageBoxes::Box& want) {
        QCOMPARE(got.caption, want.caption);
        QCOMPARE(got.text, want.text);
        QCOMPARE(got.icon, want.icon);
        QCOMPARE(got.buttons, want.buttons);
    }

  private slots:
    // Message boxes are recorded instead of shown, and answered as the test queues.
    void init() {
        boxes_.clear();
        installMessageBoxes(&boxes_);
        root_ = std::make_unique<QTemporaryDir>();
        QVERIFY(root_->isValid());
        main_ = std::make_unique<QWidget>();
    }
    // The windows go first, with their parent, while the printers and tree they read are still
    // there. The boxes are uninstalled last.
    void cleanup() {
        main_.reset();
        printers_.clear();
        root_.reset();
        installMessageBoxes(nullptr);
    }

    void kt41ReadsANewRecordAtItsShowingAndAgainOnReadSetting() {
        auto& printer = attach(kKT410Row, kt410Record("1.4.0", LayoutKind::New));
        auto w = open(Deliverable::KT41WMgr);
        // The title names KT41WMgr's window and version as built.
        QCOMPARE(w->windowTitle(),
                 QString("Corvanti LAN / WI-FI POS Printer Manager v1.19 (by USB Printer Class)"));
        // While the printer is read the window stays usable, its buttons not.
        QVERIFY(w->reading());
        QCOMPARE(lineText(w, "messageLine"), QString("Read setting..."));
        QVERIFY(!button(w, "readSettingButton")->isEnabled());
        QVERIFY(!button(w, "writeSettingButton")->isEnabled());
        // The log starts after open, so it sees only the messages from the end of the first read.
        SaveLog lines(w);
        QVERIFY(readEnds(w));

        // The printer's own settings are read right after the record.
        QCOMPARE(lines.messages, (QStringList{"Read setting OK", "Read software switch OK"}));
        QVERIFY(boxes_.texts().empty());
        QCOMPARE(lineText(w, "modelNameEdit"), QString("KT_WIFI_PRINTER"));
        QCOMPARE(lineText(w, "deviceNameEdit"), QString("Front desk"));
        QCOMPARE(lineText(w, "macAddressEdit"), QString("00:90:E8:AB:CD:EF"));
        QCOMPARE(lineText(w, "ssidEdit"), QString("shopnet"));
        QCOMPARE(lineText(w, "tcpPortEdit"), QString("9100"));
        QCOMPARE(child<IpAddressEdit>(w, "ipAddressEdit")->address(), quint32(0xC0A80132));
        QCOMPARE(child<IpAddressEdit>(w, "subnetMaskEdit")->address(), quint32(0xFFFFFF00));
        QCOMPARE(child<IpAddressEdit>(w, "gatewayEdit")->address(), quint32(0xC0A80101));
        QVERIFY(child<IpAddressEdit>(w, "gatewayEdit")->isEnabled());
        QCOMPARE(checkedChoice(w, "ipModeGroup"), QString("STATIC"));
        QCOMPARE(checkedChoice(w, "wifiModeGroup"), QString("Infra"));
        QCOMPARE(choices(w, "authModeGroup"),
                 (QStringList{"OPEN", "SHARED", "WEPAUTO", "WPAPSK", "WPA2PSK"}));
        QCOMPARE(checkedChoice(w, "authModeGroup"), QString("WPA2PSK"));
        QCOMPARE(choices(w, "encryTypeGroup"), (QStringList{"TKIP", "AES"}));
        QCOMPARE(checkedChoice(w, "encryTypeGroup"), QString("AES"));
        QCOMPARE(lineText(w, "authModeEdit"), QString("WPA2PSK"));
        // 1.4.0 is level 15: the wireless mode with the record's byte, its
        // first item spelt the program's way.
        QVERIFY(shownOnPage(w, "wirelessModeGroup"));
        QCOMPARE(choices(w, "wirelessModeGroup"),
                 (QStringList{"Aurto", "802.11g only", "802.11b only"}));
        QCOMPARE(checkedChoice(w, "wirelessModeGroup"), QString("802.11g only"));
        QVERIFY(child<QCheckBox>(w, "autoDisconnectCheck")->isChecked());
        QCOMPARE(lineText(w, "firmwareVersionEdit"), QString("1.4.0"));
        // The pre-shared key is there but masked until edited; the WEP key
        // field is covered.
        auto* psk = child<QLineEdit>(w, "wpaPskEdit");
        QCOMPARE(psk->text(), QString("correct horse"));
        QCOMPARE(psk->echoMode(), QLineEdit::PasswordEchoOnEdit);
        QVERIFY(psk->isEnabled());
        QVERIFY(!child<QLineEdit>(w, "wepKeyEdit")->isEnabled());
        QVERIFY(button(w, "readSettingButton")->isEnabled());
        QVERIFY(button(w, "writeSettingButton")->isEnabled());
        QVERIFY(button(w, "wifiScanButton")->isEnabled());

        // READ SETTING reads the printer again and shows what it holds now.
        ModuleRecord changed = kt410Record("1.4.0", LayoutKind::New);
        changed[16] = 'B';  // DeviceName "Bront desk"
        printer.setRecord(changed);
        button(w, "readSettingButton")->click();
        QVERIFY(readEnds(w));
        // Two read commands: the one at the showing and the one from READ SETTING.
        QCOMPARE(printer.readCommands(), 2);
        QCOMPARE(lineText(w, "deviceNameEdit"), QString("Bront desk"));
    }

    void windowsReadingAtOnceTakeTurnsAtThePrinter() {
        // A real printer-class node refuses a second opener; two windows
        // opened in a row must not make each other fail, and the one that
        // waits must not stall the windows.
        devsim::RecordAnswer slow;
        // Each record answer is held back 600 ms, which keeps the first window's read running
        // while the second one waits.
        slow.delay = std::chrono::milliseconds(600);
        auto& printer = attach(kKT410Row, kt410Record("1.4.0", LayoutKind::New), slow);
        auto first = open(Deliverable::KT41WMgr);
        auto second = open(Deliverable::KT41WMgr);
        QTRY_VERIFY_WITH_TIMEOUT(printer.readCommands() == 1, kReadTimeoutMs);
        // Well inside the first answer's wait: the events still run, and the
        // second window has not opened the printer.
        QTest::qWait(100);
        QVERIFY(first->reading());
        QVERIFY(second->reading());
        // Only one window has the printer open at a time, and the other stays reading without
        // blocking events.
        QCOMPARE(printer.opens(), 1);
        QVERIFY(readEnds(first));
        // The second read may already have ended during the first one's wait, and readEnds throws
        // when no read is running.
        if (second->reading()) QVERIFY(readEnds(second));
        idleAfter(second);
        // Each window opened the printer twice: the record, then the
        // printer's own settings.
        QCOMPARE(printer.readCommands(), 2);
        // The record is read once per window, but each window opens the printer twice, giving four
        // opens in all.
        QCOMPARE(printer.opens(), 4);
        for (auto* w : {first.data(), second.data()})
            QCOMPARE(lineText(w, "messageLine"), QString("Read software switch OK"));
    }

    void aWindowClosedWhileReadingPassesItsTurnOn() {
        devsim::RecordAnswer slow;
        slow.delay = std::chrono::milliseconds(300);
        auto& printer = attach(kKT410Row, kt410Record("1.4.0", LayoutKind::New), slow);
        auto first = open(Deliverable::KT41WMgr);
        auto waiting = open(Deliverable::KT41WMgr);
        // A read whose window is gone before it starts is skipped: the first
        // one must be under way (its answer comes late) before its window goes.
        QTRY_VERIFY_WITH_TIMEOUT(printer.readCommands() == 1, kReadTimeoutMs);
        // The window that has not had its turn closes first, then the one whose read is under way.
        waiting->close();  // gone before its turn came
        first->close();    // gone while its read runs
        // qWait(0) lets the deferred deletions of the closed windows run.
        QTest::qWait(0);
        QVERIFY(first.isNull());
        QVERIFY(waiting.isNull());
        // The printer must be released without a second record read, so the skipped window never
        // read it.
        QTRY_VERIFY_WITH_TIMEOUT(!printer.heldOpen() && printer.readCommands() == 1,
                                 kReadTimeoutMs);
        auto next = open(Deliverable::KT41WMgr);
        QVERIFY(readEnds(next));
        QCOMPARE(printer.readCommands(), 2);
    }

    void kt41ChoosesTheLayoutByTheVersionText() {
        struct Case {
            const char* version;
            LayoutKind layout;
            bool wirelessShown;
            bool maskGatewayEnabled;
        };
        // 1.3.3 is level 14: new layout, no wireless mode. 1.3 is level 13:
        // old layout without mask and gateway, but still above 0, so auto
        // disconnect and the firmware box stay.
        for (const Case& c : {Case{"1.4.0", LayoutKind::New, true, true},
                              Case{"1.3.3", LayoutKind::New, false, true},
                              Case{"1.3", LayoutKind::Old, false, false}}) {
            // The version serves as the QVERIFY2 message.
            const QByteArray name = c.version;
            printers_.clear();
            attach(kKT410Row, kt410Record(c.version, c.layout));
            auto w = openAndRead(Deliverable::KT41WMgr);
            QVERIFY2(shownOnPage(w, "wirelessModeGroup") == c.wirelessShown, name);
            QVERIFY2(shownOnPage(w, "wirelessModeEdit") == c.wirelessShown, name);
            QVERIFY2(child<IpAddressEdit>(w, "subnetMaskEdit")->isEnabled() == c.maskGatewayEnabled,
                     name);
            QVERIFY2(child<IpAddressEdit>(w, "gatewayEdit")->isEnabled() == c.maskGatewayEnabled,
                     name);
            // In the old layout the gateway is both disabled and empty.
            if (!c.maskGatewayEnabled)
                QVERIFY2(child<IpAddressEdit>(w, "gatewayEdit")->isBlank(), name);
            QVERIFY2(shownOnPage(w, "autoDisconnectCheck"), name);
            QVERIFY2(child<QCheckBox>(w, "autoDisconnectCheck")->isChecked(), name);
            QVERIFY2(shownOnPage(w, "firmwareVersionGroup"), name);
            QCOMPARE(lineText(w, "firmwareVersionEdit"), QString(c.version));
            QCOMPARE(lineText(w, "ssidEdit"), QString("shopnet"));
            w->close();
        }
    }

    void kt41DropsTheNewOfARestartedPrinter() {
        devsim::RecordAnswer answer;
        answer.staleBytes = {'N', 'E', 'W'};
        // The notice arrives alone, 50 ms before the record.
        answer.stalePause = std::chrono::milliseconds(50);
        attach(kKT410Row, kt410Record("1.4.0", LayoutKind::New), answer);
        auto w = openAndRead(Deliverable::KT41WMgr);
        QCOMPARE(lineText(w, "modelNameEdit"), QString("KT_WIFI_PRINTER"));
        QCOMPARE(lineText(w, "ssidEdit"), QString("shopnet"));
    }

    void kt41ChoiceGroupsSelectTheFirstDependentItem() {
        ModuleRecord r = kt410Record("1.4.0", LayoutKind::New);
        attach(kKT410Row, r);
        auto w = openAndRead(Deliverable::KT41WMgr);

        // Ad-hoc offers no WPA2PSK: the first item of its set, then its first
        // encryption; every choice is copied beside the groups.
        pick(w, "wifiModeGroup", "Adhoc");
        QCOMPARE(choices(w, "authModeGroup"),
                 (QStringList{"OPEN", "SHARED", "WEPAUTO", "WPANONE"}));
        QCOMPARE(checkedChoice(w, "authModeGroup"), QString("OPEN"));
        QCOMPARE(choices(w, "encryTypeGroup"), (QStringList{"NONE", "WEP"}));
        QCOMPARE(checkedChoice(w, "encryTypeGroup"), QString("NONE"));
        QCOMPARE(lineText(w, "wifiModeEdit"), QString("Adhoc"));
        QCOMPARE(lineText(w, "authModeEdit"), QString("OPEN"));
        QCOMPARE(lineText(w, "encryTypeEdit"), QString("NONE"));
        QCOMPARE(w->formState().values.authMode, std::string("OPEN"));

        // WEP uncovers the WEP key and covers the pre-shared key.
        pick(w, "encryTypeGroup", "WEP");
        auto* wep = child<QLineEdit>(w, "wepKeyEdit");
        auto* psk = child<QLineEdit>(w, "wpaPskEdit");
        QVERIFY(wep->isEnabled());
        QVERIFY(!psk->isEnabled());
        // Covering the pre-shared key also clears it.
        QVERIFY(psk->text().isEmpty());
        // These digits are typed only so the switch below can be seen clearing them.
        QTest::keyClicks(wep, "12345");

        // WPANONE's first encryption is TKIP, which covers and clears the WEP key.
        pick(w, "authModeGroup", "WPANONE");
        QCOMPARE(checkedChoice(w, "encryTypeGroup"), QString("TKIP"));
        QCOMPARE(lineText(w, "encryTypeEdit"), QString("TKIP"));
        QVERIFY(!wep->isEnabled());
        QVERIFY(wep->text().isEmpty());
        QVERIFY(w->formState().values.wepKey.empty());
        QVERIFY(psk->isEnabled());
        // A covered field takes the application's button colour as its base, so it looks greyed
        // out.
        QCOMPARE(wep->palette().color(QPalette::Base),
                 QApplication::palette().color(QPalette::Button));

        // DHCP forces Infra and locks the Wi-Fi mode and the address.
        pick(w, "ipModeGroup", "DHCP");
        QCOMPARE(checkedChoice(w, "wifiModeGroup"), QString("Infra"));
        QVERIFY(!child<QGroupBox>(w, "wifiModeGroup")->isEnabled());
        QVERIFY(!child<IpAddressEdit>(w, "ipAddressEdit")->isEnabled());
        QCOMPARE(lineText(w, "ipModeEdit"), QString("DHCP"));
        pick(w, "ipModeGroup", "STATIC");
        QVERIFY(child<QGroupBox>(w, "wifiModeGroup")->isEnabled());
        QVERIFY(child<IpAddressEdit>(w, "ipAddressEdit")->isEnabled());

        pick(w, "wirelessModeGroup", "802.11b only");
        QCOMPARE(w->formState().values.wirelessMode, 2);
        QCOMPARE(lineText(w, "wirelessModeEdit"), QString("802.11b only"));
    }

    void kt41ApListEntryPutsItsNameIntoSsid() {
        attach(kKT410Row, kt410Record("1.4.0", LayoutKind::New));
        auto w = openAndRead(Deliverable::KT41WMgr);
        auto* list = child<QListWidget>(w, "apList");
        // Entries as the scan writes them.
        list->addItem(QString::fromStdString(apListEntry("Lobby", 35)));
        list->addItem(QString::fromStdString(apListEntry("Office", 80)));
        QCOMPARE(list->item(1)->text(), QString("Office , 80%"));
        // Clicking the centre of the second entry's rectangle selects it, as a user would.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(list->item(1)).center());
        QCOMPARE(lineText(w, "ssidEdit"), QString("Office"));
        QCOMPARE(w->formState().values.ssid, std::string("Office"));
    }

    void kt41WifiScanFillsTheApListAndTheSsid() {
        NmStandIn nm;
        if (nm.toolsMissing()) QSKIP(nm.error().c_str());
        QVERIFY2(nm.ok(), nm.error().c_str());
        const auto device = nm.addWifiDevice("wlan0");
        nm.addAccessPoint(device, "lobby", "Lobby", 35, NmStandIn::Security::Open);
        nm.addAccessPoint(device, "office", "Office", 80, NmStandIn::Security::Wpa2Psk);
        attach(kKT410Row, kt410Record("1.4.0", LayoutKind::New));
        auto w = openAndRead(Deliverable::KT41WMgr);
        auto* scan = button(w, "wifiScanButton");
        QVERIFY(scan->isEnabled());

        scan->click();
        QVERIFY(w->scanning());
        QVERIFY(!scan->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(!w->scanning(), kReadTimeoutMs);
        QVERIFY(scan->isEnabled());
        auto* list = child<QListWidget>(w, "apList");
        QStringList entries;
        for (int i = 0; i < list->count(); ++i) entries << list->item(i)->text();
        // The access points are listed strongest first. The first row is selected and its name
        // becomes the SSID.
        QCOMPARE(entries, (QStringList{"Office , 80%", "Lobby , 35%"}));
        QCOMPARE(list->currentRow(), 0);
        QCOMPARE(lineText(w, "ssidEdit"), QString("Office"));
        QCOMPARE(w->formState().values.ssid, std::string("Office"));
        QVERIFY(boxes_.boxes().empty());
    }

    void kt41WifiScanWithoutAWifiDeviceLeavesEverythingAsItWas() {
        NmStandIn nm;
        if (nm.toolsMissing()) QSKIP(nm.error().c_str());
        QVERIFY2(nm.ok(), nm.error().c_str());
        attach(kKT410Row, kt410Record("1.4.0", LayoutKind::New));
        auto w = openAndRead(Deliverable::KT41WMgr);
        auto* list = child<QListWidget>(w, "apList");
        // An entry put in by hand, so the test can see that a scan finding no device leaves the
        // list alone.
        list->addItem("Earlier , 50%");

        button(w, "wifiScanButton")->click();
        QTRY_VERIFY_WITH_TIMEOUT(!w->scanning(), kReadTimeoutMs);
        QCOMPARE(list->count(), 1);
        QCOMPARE(list->item(0)->text(), QString("Earlier , 50%"));
        QCOMPARE(lineText(w, "ssidEdit"), QString("shopnet"));
        QVERIFY(boxes_.boxes().empty());
        // No box appears and the message line does not report the missing device either.
        QVERIFY(child<QLineEdit>(w, "messageLine")->text() != "no Wi-Fi device");
    }

    void kt41PanelFollowsThePage() {
        attach(kKT410Row, kt410Record("1.4.0", LayoutKind::New));
        auto w = openAndRead(Deliverable::KT41WMgr);
        auto* pages = child<QTabWidget>(w, "pages");
        QStringList titles;
        for (int i = 0; i < pages->count(); ++i) titles << pages->tabText(i);
        QCOMPARE(titles, (QStringList{"Printer Setting", "Printer Information", "Software Switch",
                                      "Additional Software Switch", "Log History"}));
        const char* settingButtons[] = {"readSettingButton", "writeSettingButton",
                                        "wifiScanButton"};
        const char* switchButtons[] = {"readSwitchButton", "writeSwitchButton",
                                       "switchInterfaceButton"};
        // The setting buttons show only on the first page and the switch buttons only on the
        // others.
        for (int page = 0; page < pages->count(); ++page) {
            pages->setCurrentIndex(page);
            for (const char* b : settingButtons) QCOMPARE(button(w, b)->isVisible(), page == 0);
            for (const char* b : switchButtons) QCOMPARE(button(w, b)->isVisible(), page != 0);
        }
        // The printer was read: its switches can be written back.
        for (const char* b : switchButtons) QVERIFY(button(w, b)->isEnabled());
        QCOMPARE(button(w, "switchInterfaceButton")->text(), QString("SWITCH VirtualCOM"));
        // With a printer-class printer present, the serial-port list stays hidden.
        QVERIFY(!child<QComboBox>(w, "comPortCombo")->isVisible());
    }

    void qx41ReadsItsOnePageWithTheIpModeGroupUnderP() {
        attach(kQX4200Row, qx4100Record());
        // The same printer is read by two windows in turn, with ipConfigEnabled off and then on.
        for (const int p : {0, 1}) {
            Switches switches;
            switches.ipConfigEnabled = p;
            auto w = openAndRead(Deliverable::QX41WMgr, switches);
            QCOMPARE(w->windowTitle(), QString("Corvanti LAN / WI-FI POS Printer Manager v1.13 (by "
                                               "USB Printer Class)"));
            // The IP mode group is enabled only when ipConfigEnabled is 1.
            QCOMPARE(child<QGroupBox>(w, "ipModeGroup")->isEnabled(), p == 1);
            QCOMPARE(child<QTabWidget>(w, "pages")->count(), 1);
            QCOMPARE(button(w, "writeSettingButton")->text(), QString("SAVE SETTING"));
            QVERIFY(button(w, "writeSettingButton")->isEnabled());
            for (const char* hidden :
                 {"wifiScanButton", "readSwitchButton", "switchInterfaceButton"})
                QVERIFY2(!button(w, hidden)->isVisible(), hidden);
            QVERIFY(!child<QComboBox>(w, "comPortCombo")->isVisible());
            for (const char* hidden : {"subnetMaskEdit", "wirelessModeGroup", "apListGroup",
                                       "firmwareVersionGroup", "autoDisconnectCheck"})
                QVERIFY2(!shownOnPage(w, hidden), hidden);
            QCOMPARE(child<QLabel>(w, "deviceNameLabel")->text(), QString("Device Name:"));
            QCOMPARE(child<QLabel>(w, "wepKeyLabel")->text(), QString("WEP KEY"));
            QCOMPARE(lineText(w, "deviceNameEdit"), QString("Back office"));
            QCOMPARE(lineText(w, "ssidEdit"), QString("backroom"));
            QCOMPARE(checkedChoice(w, "authModeGroup"), QString("SHARED"));
            QCOMPARE(lineText(w, "authModeEdit"), QString("SHARED"));
            QCOMPARE(lineText(w, "wepKeyEdit"), QString("0123456789"));
            QVERIFY(!child<QLineEdit>(w, "wpaPskEdit")->isEnabled());
            w->close();
        }
        QVERIFY(boxes_.texts().empty());
    }

    void failedReadsKeepTheSaveDisabled() {
        struct Case {
            const char* name;
            Deliverable program;
            bool printer;
            std::string box;
        };
        const Case cases[] = {
            {"KT41WMgr without a printer", Deliverable::KT41WMgr, false, "Read USB config error !"},
            {"QX41WMgr without a printer", Deliverable::QX41WMgr, false, "Read USB config error !"},
            // A QX4100 that was not ready answers ";1" for its model.
            {"QX41WMgr on ;1", Deliverable::QX41WMgr, true,
             "Read USB config error,Please read again !!"},
        };
        for (const Case& c : cases) {
            printers_.clear();
            boxes_.clear();
            // Only the third case attaches a printer, one whose model answer is ";1".
            if (c.printer) attach(kQX4200Row, qx4100Record(";1"));
            auto w = open(c.program);
            QVERIFY2(!readEnds(w), c.name);
            QCOMPARE(boxes_.texts(), std::vector<std::string>{c.box});
            QCOMPARE(boxes_.boxes().front().caption, std::string("Error"));
            QCOMPARE(lineText(w, "messageLine"), QString("Read setting FAILED"));
            // A failed read keeps the save disabled but leaves READ SETTING available for another
            // try.
            QVERIFY2(!button(w, "writeSettingButton")->isEnabled(), c.name);
            QVERIFY2(button(w, "readSettingButton")->isEnabled(), c.name);
            w->close();
        }
    }

    void kt41WritesTheFieldsAndWaitsThirtyTicks() {
        auto& printer = attach(kKT410Row, kt410Record("1.4.0", LayoutKind::New));
        auto w = openAndRead(Deliverable::KT41WMgr);

        // Anything but OK on the confirmation writes nothing. A write would
        // have gone ahead of the read on the printer's lane.
        boxes_.queueAnswer(BoxAnswer::Cancel);
        button(w, "writeSettingButton")->click();
        QVERIFY(!w->saving());
        QVERIFY(button(w, "writeSettingButton")->isEnabled());
        // If the declined save had queued a write, it would have reached the printer before this
        // read.
        w->readSetting();
        QVERIFY(readEnds(w));
        QVERIFY(printer.writtenRecords().empty());

        boxes_.clear();
        // keyClicks types at the cursor, which stays at the end of the text read in, so the name
        // becomes "Front desk 3".
        QTest::keyClicks(child<QLineEdit>(w, "deviceNameEdit"), " 3");
        SaveLog log(w);
        button(w, "writeSettingButton")->click();
        QVERIFY(w->saving());
        QVERIFY(!button(w, "writeSettingButton")->isEnabled());
        QVERIFY(!button(w, "wifiScanButton")->isEnabled());
        QVERIFY(!button(w, "readSettingButton")->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(!w->saving(), kReadTimeoutMs);

        QCOMPARE(boxes_.boxes().size(), std::size_t(1));
        compareBox(boxes_.boxes()[0], confirmation(Deliverable::KT41WMgr));
        // The printer's side may still be taking the bytes off the pty.
        QTRY_COMPARE_WITH_TIMEOUT(printer.writtenRecords().size(), std::size_t(1), kReadTimeoutMs);
        // The fields as shown, the wireless byte and the auto disconnect
        // included, in the new layout.
        const ModuleRecord expected = kt410Record("1.4.0", LayoutKind::New, "Front desk 3");
        QCOMPARE(hexOf(printer.writtenRecords()[0]), hexOf(expected));
        QVERIFY(receivedWrite(printer, expected));
        // Nothing is read back: no validation, no link check.
        QCOMPARE(printer.readCommands(), 2);
        QCOMPARE(printer.linkCommands(), 0);

        QStringList ticks;
        const char* dots[] = {"Waiting.", "Waiting..", "Waiting..."};
        // Ticks 1 to 29 cycle by tick % 3, so they start "Waiting..", "Waiting...", "Waiting.".
        // "Write setting OK." follows, 30 texts in all.
        for (int tick = 1; tick < 30; ++tick) ticks << dots[tick % 3];
        ticks << "Write setting OK.";
        QCOMPARE(log.messages, ticks);
        // No message of the save appears while either button is enabled.
        QCOMPARE(log.linesWithButtonsOn, 0);
        QVERIFY(button(w, "writeSettingButton")->isEnabled());
        QVERIFY(button(w, "readSettingButton")->isEnabled());
        QVERIFY(button(w, "wifiScanButton")->isEnabled());
        for (const char* on : {"readSwitchButton", "writeSwitchButton", "switchInterfaceButton"})
            QVERIFY2(button(w, on)->isEnabled(), on);
    }

    void qx41CountsEachSaveFromOneAndHidesTheLine() {
        auto& printer = attach(kQX4200Row, qx4100Record());
        auto w = openAndRead(Deliverable::QX41WMgr);
        auto* line = child<QLineEdit>(w, "messageLine");
        QStringList ticks;
        // Each save counts its own 20 ticks from 1, so both saves must show the same texts.
        for (int tick = 1; tick <= 20; ++tick) ticks << QString("Waiting  .... %1").arg(tick);
        for (std::size_t save = 1; save <= 2; ++save) {
            boxes_.clear();
            SaveLog log(w);
            saveAndWait(w);
            QCOMPARE(boxes_.boxes().size(), std::size_t(1));
            compareBox(boxes_.boxes()[0], confirmation(Deliverable::QX41WMgr));
            QCOMPARE(log.messages, ticks);
            QCOMPARE(log.linesWithButtonsOn, 0);
            // After a QX41WMgr save the message line is hidden.
            QVERIFY(!line->isVisible());
            QVERIFY(button(w, "writeSettingButton")->isEnabled());
            QVERIFY(button(w, "readSettingButton")->isEnabled());
            QTRY_COMPARE_WITH_TIMEOUT(printer.writtenRecords().size(), save, kReadTimeoutMs);
            // The old layout, as read.
            QCOMPARE(hexOf(printer.writtenRecords().back()), hexOf(qx4100Record()));
        }
        QCOMPARE(printer.linkCommands(), 0);
        // The next read speaks in the line again.
        w->readSetting();
        QVERIFY(readEnds(w));
        QVERIFY(line->isVisible());
        QCOMPARE(line->text(), QString("Read setting OK"));
    }

    void aSaveWithoutThePrinterShowsTheErrorAndGivesTheButtonsBack() {
        struct Case {
            const char* name;
            Deliverable program;
            std::size_t row;
            ModuleRecord record;
            // The QX41WMgr case leaves the message line as the read left it and puts nothing into
            // it.
            QString line;          // the message line after the failure
            QStringList messages;  // what the save put into it
        };
        const Case cases[] = {
            {"KT41WMgr",
             Deliverable::KT41WMgr,
             kKT410Row,
             kt410Record("1.4.0", LayoutKind::New),
             "Save setting FAIL!",
             {"Save setting FAIL!"}},
            {"QX41WMgr", Deliverable::QX41WMgr, kQX4200Row, qx4100Record(), "Read setting OK", {}},
        };
        for (const Case& c : cases) {
            printers_.clear();
            attach(c.row, c.record);
            auto w = openAndRead(c.program);
            printers_.clear();  // unplugged after the read
            boxes_.clear();
            SaveLog log(w);
            saveAndWait(w);
            // Both boxes appear: the confirmation, answered OK, and then the error.
            QCOMPARE(boxes_.boxes().size(), std::size_t(2));
            compareBox(boxes_.boxes()[0], confirmation(c.program));
            compareBox(boxes_.boxes()[1],
                       {"Error", "Save USB config error !", BoxIcon::Warning, BoxButtons::Ok});
            QCOMPARE(lineText(w, "messageLine"), c.line);
            // No wait follows a failed write.
            QCOMPARE(log.messages, c.messages);
            QVERIFY2(button(w, "writeSettingButton")->isEnabled(), c.name);
            QVERIFY2(button(w, "readSettingButton")->isEnabled(), c.name);
            w->close();
        }
    }

    void readSwSwitchFillsThePrinterPages() {
        auto& printer =
            attach(kKT410Row, kt410Record("1.4.0", LayoutKind::New), {}, kt410Printer());
        // The read at the showing goes on with the printer's own settings.
        auto w = openAndRead(Deliverable::KT41WMgr);
        QCOMPARE(lineText(w, "messageLine"), QString("Read software switch OK"));
        QVERIFY(boxes_.texts().empty());
        // The pages' read releases the printer when it ends.
        QVERIFY(!printer.heldOpen());

        const std::uint8_t banks[] = {5, 3, 0xF0, 0x20};
        for (int b = 1; b <= 4; ++b)
            for (int k = 1; k <= 8; ++k)
                QCOMPARE(switchShown(w, b, k),
                         QString((banks[b - 1] >> (k - 1)) & 1 ? "OFF" : "ON"));
        QCOMPARE(lineText(w, "printerModelNameEdit"), QString("KT410"));
        QCOMPARE(lineText(w, "firmwareRevisionEdit"), QString("2.07"));
        QCOMPARE(lineText(w, "hoursPoweredEdit"), QString("1234"));
        QCOMPARE(lineText(w, "cutPaperCountEdit"), QString("56789"));
        // The printer answers its density to the printer-ID query.
        QCOMPARE(lineText(w, "printerIdEdit"), QString("2"));
        const struct {
            const char* field;
            const char* shown;
        } language[] = {{"languageModel", "Cyrillic"}, {"fontRom", "ANK 12x24"},
                        {"codePage", "17 - Cyrillic"}, {"characterSet", "15- Ex-Yugoslavia"},
                        {"printDensity", "2 - Dark"},  {"newFont", "ON"},
                        {"thaiMode", "3 Pass"}};
        for (const auto& l : language)
            QCOMPARE(languageField(w, l.field), (QStringList{l.shown, l.shown}));
        QCOMPARE(comboText(w, "codePageCombo"), QString("17 - Cyrillic"));
        QCOMPARE(comboText(w, "codePageNameCombo"), QString("Cyrillic"));
        QVERIFY(!child<QComboBox>(w, "codePageNameCombo")->isEnabled());
        QCOMPARE(comboText(w, "characterSetCombo"), QString("15- Ex-Yugoslavia"));
        QCOMPARE(comboText(w, "printDensityCombo"), QString("2 - Dark"));
        QCOMPARE(comboText(w, "newFontCombo"), QString("ON"));

        const QStringList log = logLines(w);
        // The read logs 17 lines: it starts with software switch 1, puts the model name at index 5
        // and ends with the Thai value 249.
        QCOMPARE(log.size(), 17);
        QCOMPARE(log.first(), QString("Read Software Switch 1 = 5"));
        QCOMPARE(log[5], QString("Read Model Name = KT410"));
        QCOMPARE(log.last(), QString("Read Thai 1Pass//3Pass = 249"));

        // A KT_WIFI model brings the KT410's descriptions, combined where
        // switches encode one value.
        QCOMPARE(description(w, 1, 1), QString("Baud Rate"));
        QCOMPARE(description(w, 1, 3), QString("Printable width - 512dots"));
        QCOMPARE(description(w, 1, 4), QString("Paper width - 58mm"));
        for (int k = 5; k <= 8; ++k)
            QCOMPARE(description(w, 3, k), QString("Print Density - 100%"));
        for (int k : {6, 7})
            QCOMPARE(description(w, 4, k), QString("Line Feed Reduction - Reduce 50%"));
        QCOMPARE(description(w, 4, 2), QString("Barcode Height Reduction - Reduce 75%"));
        QCOMPARE(description(w, 1, 8), QString());
        QCOMPARE(button(w, "switchInterfaceButton")->text(), QString("SWITCH VirtualCOM"));

        // READ SW SWITCH again: the Thai mode only moves on its two markers,
        // and a bank answer out of range leaves its switches as they were.
        struct Case {
            std::uint8_t thai;
            const char* shown;
        };
        // The order matters. 250 is neither marker, so it leaves the "1 Pass" that 255 set, and
        // 249 then gives "3 Pass".
        for (const Case& c : {Case{255, "1 Pass"}, Case{250, "1 Pass"}, Case{249, "3 Pass"}}) {
            devsim::PrinterState state = kt410Printer();
            state.switches[4] = c.thai;
            printer.setPrinterState(state);
            devsim::PrinterFaults faults;
            // Switch 2 answers "_300", beyond a byte's range.
            faults.valueAnswers[devsim::kValueSwitch2] = std::string("_300\0", 5);
            printer.setPrinterFaults(faults);
            QSignalSpy ended(pagesOf(w), &PrinterSettingsPages::readEnded);
            button(w, "readSwitchButton")->click();
            QVERIFY(w->exchanging());
            QVERIFY(!button(w, "readSettingButton")->isEnabled());
            QVERIFY(!button(w, "writeSwitchButton")->isEnabled());
            QVERIFY(ended.wait(kReadTimeoutMs));
            QVERIFY(ended.first().first().toBool());
            QCOMPARE(languageField(w, "thaiMode"), (QStringList{c.shown, c.shown}));
            // The out-of-range value is still logged as read.
            QCOMPARE(logLines(w)[1], QString("Read Software Switch 2 = 300"));
            QCOMPARE(switchShown(w, 2, 1), QString("OFF"));
            QCOMPARE(switchShown(w, 2, 2), QString("OFF"));
            // Bank 2 keeps the 3 read before: SW2-1 and SW2-2 OFF, SW2-3 ON.
            QCOMPARE(switchShown(w, 2, 3), QString("ON"));
        }
    }

    void switchAndCodePageChoicesFollowThroughTheirLines() {
        attach(kKT410Row, kt410Record("1.4.0", LayoutKind::New), {}, kt410Printer());
        auto w = openAndRead(Deliverable::KT41WMgr);

        // SW3-5 "ON" makes the density 14: all four lines change.
        flip(w, 3, 5, false);
        // All four density lines change together, since these switches encode one value.
        for (int k = 5; k <= 8; ++k)
            QCOMPARE(description(w, 3, k), QString("Print Density - 105%"));
        flip(w, 1, 3, false);
        QCOMPARE(description(w, 1, 3), QString("Printable width - 576dots"));
        flip(w, 4, 6, false);
        for (int k : {6, 7})
            QCOMPARE(description(w, 4, k), QString("Line Feed Reduction - Reduce 75%"));
        // The flips clear bit 2 of bank 1 (5 becomes 1), bit 4 of bank 3 (0xF0 becomes 0xE0) and
        // bit 5 of bank 4 (0x20 becomes 0). Bank 2 stays 3.
        QCOMPARE(pagesOf(w)->settings().choices.banks, (SwitchBanks{1, 3, 0xE0, 0}));

        // The Japanese code page brings its character set; any other U.S.A.
        chooseItem(w, "codePageCombo", "1  - Japanese");
        QCOMPARE(comboText(w, "codePageNameCombo"), QString("Katakana Japanese"));
        QCOMPARE(comboText(w, "characterSetCombo"), QString("8 - Japan"));
        chooseItem(w, "codePageCombo", "36 - Cyrillic");
        QCOMPARE(comboText(w, "codePageNameCombo"), QString("Cyrillic"));
        QCOMPARE(comboText(w, "characterSetCombo"), QString("0 - U.S.A."));
        // What was read stays in the information fields until the next read.
        QCOMPARE(languageField(w, "codePage"), (QStringList{"17 - Cyrillic", "17 - Cyrillic"}));
        w->close();

        // A model that is not a KT_WIFI keeps the description lines empty.
        printers_.clear();
        ModuleRecord other = kt410Record("1.4.0", LayoutKind::New);
        const std::string model = "QX_WIFI_IFBOARD";
        // Fifteen bytes over fifteen: the model name is replaced exactly, and the rest of the
        // record stays the KT410's.
        std::copy(model.begin(), model.end(), other.begin());
        attach(kKT410Row, other, {}, kt410Printer());
        auto plain = openAndRead(Deliverable::KT41WMgr);
        QCOMPARE(lineText(plain, "messageLine"), QString("Read software switch OK"));
        // The switches are still shown; only their description lines stay empty.
        QCOMPARE(switchShown(plain, 1, 1), QString("OFF"));
        flip(plain, 3, 5, false);
        for (int b = 1; b <= 4; ++b)
            for (int k = 1; k <= 8; ++k) QVERIFY(description(plain, b, k).isEmpty());
    }

    void writeSwSwitchSendsTheChoicesAsTheyAreShown() {
        auto& printer =
            attach(kKT410Row, kt410Record("1.4.0", LayoutKind::New), {}, kt410Printer());
        auto w = openAndRead(Deliverable::KT41WMgr);
        // Setting bit 7 of bank 2 turns 3 into 131.
        flip(w, 2, 8, true);  // SW2 3 -> 131
        chooseItem(w, "codePageCombo", "19 - Multilingual(Euro)");
        chooseItem(w, "characterSetCombo", "15- Ex-Yugoslavia");

        const std::size_t before = printer.received().size();
        const std::size_t logBefore = printer.printerLog().size();
        QSignalSpy ended(pagesOf(w), &PrinterSettingsPages::writeEnded);
        button(w, "writeSwitchButton")->click();
        QVERIFY(w->exchanging());
        QVERIFY(!button(w, "readSwitchButton")->isEnabled());
        QVERIFY(!button(w, "switchInterfaceButton")->isEnabled());
        QVERIFY(logLines(w).isEmpty());
        QVERIFY(ended.wait(kReadTimeoutMs));
        QVERIFY(ended.first().first().toBool());
        QCOMPARE(lineText(w, "messageLine"), QString("Write software switch OK"));

        // Every command in its fixed length; SW4 and SW1 in blocks of their
        // own, SW1 last. The name is cut to 21 characters and fills its 25
        // bytes; the character set 15 is sent as 15.
        const QString unlock = "1d 67 75 6e 6c 00";
        const QString lock = "1d 67 6c 63 6b 00";
        const QStringList expected{
            unlock,
            "1d 67 38 28 31 33 31 00 00",
            "1d 67 38 29 32 34 30 00 00",
            "1d 67 38 21 31 39 00 00",
            "1d 67 38 24 " + QByteArray("Multilingual (Latin+E").toHex(' '),
            "1d 67 38 22 31 35 00",
            "1d 67 38 30 32 00 00 00",
            "1d 67 38 25 30 00 00 00",
            lock,
            unlock,
            "1d 67 38 2a 33 32 00 00 00",
            lock,
            unlock,
            "1d 67 38 27 35 00 00 00 00",
            lock,
        };
        const QString stream = expected.join(' ');
        // The joined text has three characters per byte less the last space, so (length + 1) / 3
        // is the number of bytes to wait for.
        QVERIFY(printer.waitForReceived(before + static_cast<std::size_t>(stream.size() + 1) / 3,
                                        std::chrono::milliseconds(kReadTimeoutMs)));
        const auto received = printer.received();
        QCOMPARE(hexOf({received.begin() + static_cast<std::ptrdiff_t>(before), received.end()}),
                 stream);
        const auto log = printer.printerLog();
        // Fifteen commands, one log entry each, all of them applied.
        QCOMPARE(log.size() - logBefore, std::size_t(15));
        for (std::size_t i = logBefore; i < log.size(); ++i)
            QCOMPARE(log[i].outcome, devsim::PrinterLogEntry::Outcome::Applied);

        const devsim::PrinterState now = printer.printerState();
        QCOMPARE(now.switches, (std::array<std::uint8_t, 5>{5, 131, 0xF0, 0x20, 249}));
        QCOMPARE(now.codePage, 19);
        QCOMPARE(now.languageModel, std::string("Multilingual (Latin+E"));
        QCOMPARE(now.characterSet, 15);
        QCOMPARE(now.density, 2);
        QCOMPARE(now.font8x16, 0);
        // The final lock leaves the printer locked.
        QVERIFY(!now.unlocked);
    }

    void switchVirtualComChoosesTheSwitchesForTheNextWrite() {
        devsim::PrinterState state = kt410Printer();
        // 0x23 sets bits 0, 1 and 5 of bank 1, and 0xA0 sets bits 5 and 7 of bank 4.
        state.switches[0] = 0x23;  // SW1-1, SW1-2 and SW1-6 "OFF": printer class
        state.switches[3] = 0xA0;  // SW4-8 "OFF"
        auto& printer = attach(kKT410Row, kt410Record("1.4.0", LayoutKind::New), {}, state);
        auto w = openAndRead(Deliverable::KT41WMgr);
        QCOMPARE(description(w, 1, 6), QString("Interface - Default"));
        const std::size_t logBefore = printer.printerLog().size();

        button(w, "switchInterfaceButton")->click();
        // The click only changes the choices, without an exchange with the printer.
        QVERIFY(!w->exchanging());
        QCOMPARE(lineText(w, "messageLine"), QString("Please click \"WRITE SW SWITCH\""));
        for (const auto& [bank, k] : {std::pair{1, 1}, {1, 2}, {1, 6}, {4, 8}})
            QCOMPARE(switchShown(w, bank, k), QString("ON"));
        // SW4-6 is not one of the switches this button sets, so it keeps its "OFF".
        QCOMPARE(switchShown(w, 4, 6), QString("OFF"));
        QCOMPARE(description(w, 1, 6), QString("Interface - USB"));
        QCOMPARE(description(w, 4, 8), QString("Switch 1 Selection - Software"));
        QCOMPARE(pagesOf(w)->settings().choices.banks[0], std::uint8_t(0));
        // Nothing reaches the printer until the switches are written.
        QCOMPARE(printer.printerLog().size(), logBefore);
        QCOMPARE(printer.printerState().switches[0], std::uint8_t(0x23));
    }

    void aPrinterMissingOnUsbIsSwitchedToPrinterClassOverItsComPort() {
        const std::filesystem::path root = root_->path().toStdString();
        // Two virtual-COM printers and no printer-class printer. They are listed below in the
        // order they were made.
        devsim::VirtualComPrinter other(root, {});
        auto printer =
            std::make_unique<devsim::VirtualComPrinter>(root, devsim::VirtualComPrinterSetup{});
        auto w = open(Deliverable::KT41WMgr);
        // The record read fails because no printer-class printer exists.
        QVERIFY(!readEnds(w));
        // The record cannot be read either; the printer pages say nothing
        // more and offer the switch with the system's serial ports.
        QCOMPARE(boxes_.texts(), std::vector<std::string>{"Read USB config error !"});
        QCOMPARE(lineText(w, "messageLine"), QString("Read setting FAILED"));
        // The list goes with the printer pages' buttons.
        auto* ports = child<QComboBox>(w, "comPortCombo");
        // On the settings page the port list is hidden with the printer pages' buttons.
        QVERIFY(!ports->isVisible());
        child<QTabWidget>(w, "pages")->setCurrentWidget(child<QWidget>(w, "softwareSwitchPage"));
        QCOMPARE(button(w, "switchInterfaceButton")->text(), QString("SWITCH Printer Class"));
        QVERIFY(child<QLabel>(w, "comPortLabel")->isVisible());
        QCOMPARE(child<QLabel>(w, "comPortLabel")->text(), QString("COMPORT"));
        QVERIFY(ports->isVisible());
        QCOMPARE(comboItems(w, "comPortCombo"),
                 (QStringList{QString::fromStdString(other.nodePath().string()),
                              QString::fromStdString(printer->nodePath().string())}));
        // Nothing was read from the printer, so there are no switches to write, but the switch to
        // printer class is offered.
        QVERIFY(!button(w, "writeSwitchButton")->isEnabled());
        QVERIFY(button(w, "switchInterfaceButton")->isEnabled());

        // The second port chosen is the printer made second, not other.
        ports->setCurrentIndex(1);
        boxes_.clear();
        QSignalSpy ended(pagesOf(w), &PrinterSettingsPages::printerClassSwitchEnded);
        button(w, "switchInterfaceButton")->click();
        QVERIFY(w->exchanging());
        QVERIFY(ended.wait(kReadTimeoutMs));
        QVERIFY(ended.first().first().toBool());
        QCOMPARE(lineText(w, "messageLine"), QString("Switch to Printer Class OK"));
        QVERIFY(boxes_.texts().empty());
        // The printer must receive 20 bytes: six, then eight, then six, as in the hex compared
        // below.
        QVERIFY(printer->waitForReceived(20, std::chrono::milliseconds(kReadTimeoutMs)));
        QTRY_VERIFY_WITH_TIMEOUT(printer->switchedToPrinterClass(), kReadTimeoutMs);
        QCOMPARE(hexOf(printer->received()),
                 QString("1d 67 75 6e 6c 00 1d 67 38 27 32 35 35 00 1d 67 6c 63 6b 00"));
        QCOMPARE(printer->lineSpeed(), speed_t(B115200));
        // The switch byte 255 sent over the port is what the printer now holds.
        QCOMPARE(printer->printerState().switches[0], std::uint8_t(255));
        // The port that was not chosen gets nothing.
        QVERIFY(!other.switchedToPrinterClass());
        QVERIFY(other.received().empty());

        // The port gone before the click: the port's own box, then FAIL.
        const std::string gone = printer->nodePath().string();
        // The chosen printer and its port are destroyed while the combo still names them.
        printer.reset();
        ended.clear();
        button(w, "switchInterfaceButton")->click();
        QVERIFY(ended.wait(kReadTimeoutMs));
        QVERIFY(!ended.first().first().toBool());
        QCOMPARE(lineText(w, "messageLine"), QString("Switch to Printer Class FAIL"));
        QCOMPARE(boxes_.boxes().size(), std::size_t(1));
        QVERIFY(boxes_.texts()[0].starts_with("Error opening serial port"));
        QVERIFY(!w->exchanging());
        // The failed switch leaves the gone port chosen.
        QCOMPARE(ports->currentData().toString().toStdString(), gone);
    }

    void screenshotOfUsbWindows() {
        attach(kKT410Row, kt410Record("1.4.0", LayoutKind::New), {}, kt410Printer());
        auto kt = openAndRead(Deliverable::KT41WMgr);
        // The title is set by hand before the screenshot.
        kt->setWindowTitle("Corvanti WI-FI Printer Manager v1.23(by USB Printer Class)");
        // saveScreenshot returns the path it wrote, and an empty one on failure.
        QVERIFY(!saveScreenshot(kt, "ManagerUsbWindow_KT41WMgr").isEmpty());
        auto* pages = child<QTabWidget>(kt, "pages");
        pages->setCurrentWidget(child<QWidget>(kt, "softwareSwitchPage"));
        auto* banks = child<QTabWidget>(kt, "switchBankTabs");
        for (int b = 0; b < banks->count(); ++b) {
            banks->setCurrentIndex(b);
            QVERIFY(!saveScreenshot(kt, QString("ManagerUsbWindow_KT41WMgr_switch%1").arg(b + 1))
                         .isEmpty());
        }
        for (const char* page : {"printerInfoPage", "additionalSwitchPage", "logHistoryPage"}) {
            pages->setCurrentWidget(child<QWidget>(kt, page));
            QVERIFY(
                !saveScreenshot(kt, QString("ManagerUsbWindow_KT41WMgr_%1").arg(page)).isEmpty());
        }
        kt->close();

        // No printer-class printer: the interface button with the port list.
        printers_.clear();
        devsim::VirtualComPrinter virtualCom(root_->path().toStdString(), {});
        auto offered = open(Deliverable::KT41WMgr);
        QVERIFY(!readEnds(offered));
        // Tab 2 is the Software Switch page, where the port list is shown.
        child<QTabWidget>(offered, "pages")->setCurrentIndex(2);
        QVERIFY(!saveScreenshot(offered, "ManagerUsbWindow_KT41WMgr_printer_class").isEmpty());
        offered->close();

        printers_.clear();
        attach(kQX4200Row, qx4100Record());
        auto qx = openAndRead(Deliverable::QX41WMgr);
        qx->setWindowTitle("Corvanti LAN / WI-FI POS Printer Manager  v1.13(by USB Printer Class)");
        QVERIFY(!saveScreenshot(qx, "ManagerUsbWindow_QX41WMgr").isEmpty());
    }
};

}  // namespace

PRINTERMGR_QTEST(ManagerUsbWindowTest);

#include "wifi_manager_usb_window_qtest.moc"

// The firmware upgrade dialog on its own, and the upgrade started from the
// main windows: QXLanMgr against a simulated module's command port and a
// loader played on a pty, KT41WMgr up to its dialog.
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>
#include <filesystem>
#include <fstream>

#include "devsim/lan_module_server.h"
#include "firmware/byte_port.h"
#include "firmware/firmware_file.h"
#include "firmware/firmware_results.h"
#include "firmware/ui/upgrade_dialog.h"
#include "firmware/xmodem_sender.h"
#include "lan/ui/worker_progress_window.h"
#include "mainwindow/ui/lan_device_actions.h"
#include "mainwindow/ui/main_window.h"
#include "mainwindow/ui/program_windows.h"
#include "mainwindow/ui/wifi_device_actions.h"
#include "shell/file_dialogs.h"
#include "shell/message_boxes.h"
#include "shell/site_settings.h"
#include "tests/firmware/fake_loader_fixture.h"
#include "tests/netlab/fleet_lab.h"
#include "tests/qtest_support.h"
#include "tests/serial/pty_pair.h"
#include "tests/test_program.h"

namespace fs = std::filesystem;

namespace {

// A device root of the test's own: serial nodes as plain files, links to ptys
// or to nothing, and the by-id directory.
class DevTree {
  public:
    // dir_ is declared before root_, so the temporary directory exists before canonical() resolves
    // its path. It is removed together with the DevTree.
    DevTree() : root_(fs::canonical(dir_.path().toStdString())) {}
    const fs::path& root() const { return root_; }
    // A single zero byte creates or truncates a plain file that stands in for a serial device
    // node.
    fs::path node(const std::string& name) const {
        std::ofstream(root_ / name).put('\0');
        return root_ / name;
    }
    // Parent directories such as serial/by-id are created first. A relative target resolves from
    // the link's own directory, so "../../ttyACM0" inside serial/by-id names root/ttyACM0. The
    // target need not exist, which gives a dangling link.
    fs::path link(const std::string& name, const fs::path& target) const {
        fs::create_directories((root_ / name).parent_path());
        fs::create_symlink(target, root_ / name);
        return root_ / name;
    }
    // Writes the bytes unchanged in binary mode and returns the path, whether or not the write
    // succeeded.
    fs::path file(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
        const fs::path p = root_ / name;
        std::ofstream(p, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        return p;
    }

  private:
    QTemporaryDir dir_;
    fs::path root_;
};

// Each byte is i*7+3 truncated to 8 bits; for example, i=40 gives 283, stored as 27. Neighbouring
// bytes therefore differ, so a shifted or lost block shows in the comparison. The magic then
// overwrites the start, so size must be at least the magic's length.
std::vector<std::uint8_t> firmwareImage(std::size_t size) {
    std::vector<std::uint8_t> image(size);
    for (std::size_t i = 0; i < size; ++i) image[i] = static_cast<std::uint8_t>(i * 7 + 3);
    std::copy(std::begin(kFirmwareMagic), std::end(kFirmwareMagic), image.begin());
    return image;
}

QString qs(const fs::path& p) {
    return QString::fromStdString(p.string());
}

// FileKind picks what the file field points at (see the switch in the test). PortKind makes ttyS0
// free, held open by another owner, or a link to nothing.
enum class FileKind { Blank, Missing, Short, Foreign, Image };
enum class PortKind { Free, Busy, Missing };

}  // namespace

// Needed so both enums can be QTest data columns.
Q_DECLARE_METATYPE(FileKind)
Q_DECLARE_METATYPE(PortKind)

namespace {

// Emits itemClicked directly on each child of the first top-level item whose first column matches;
// no match does nothing. The tests check results right after this call, relying on the handlers,
// modal dialogs included, having run inside the emit.
void clickTreeItem(MainWindow& w, const QString& text) {
    auto* tree = w.findChild<QTreeWidget*>("functionTree");
    QTreeWidgetItem* root = tree->topLevelItem(0);
    for (int i = 0; i < root->childCount(); ++i)
        if (root->child(i)->text(0) == text) emit tree->itemClicked(root->child(i), 0);
}

// Per test, init clears both recorders and installs them, and cleanup uninstalls them, so no box
// or file request leaks from one test function into the next.
class UpgradeDialogTest : public QObject {
    Q_OBJECT

    RecordingMessageBoxes boxes_;
    RecordingFileDialogs files_;

  private slots:
    void init() {
        boxes_.clear();
        files_.clear();
        installMessageBoxes(&boxes_);
        installFileDialogs(&files_);
    }
    void cleanup() {
        installMessageBoxes(nullptr);
        installFileDialogs(nullptr);
    }

    // An empty message means the dialog accepts. The rows show the order of the checks: blank,
    // missing, unreadable and unrecognised file, then blank password, then the port. Two bytes
    // fail as "read file failed" even without the magic check.
    void okRunsEveryCheckAndStaysOpenOnAFailure_data() {
        QTest::addColumn<bool>("askPassword");
        QTest::addColumn<bool>("requireMagic");
        QTest::addColumn<FileKind>("file");
        QTest::addColumn<QString>("password");
        QTest::addColumn<PortKind>("port");
        QTest::addColumn<QString>("message");  // empty: accepted; %1 is the port's path

        QTest::newRow("no file") << false << true << FileKind::Blank << "" << PortKind::Free
                                 << "file can't be blank";
        QTest::newRow("missing file")
            << false << true << FileKind::Missing << "" << PortKind::Free << "file isn't exists";
        QTest::newRow("two bytes")
            << false << true << FileKind::Short << "" << PortKind::Free << "read file failed";
        QTest::newRow("not an image") << false << true << FileKind::Foreign << "" << PortKind::Free
                                      << "file can't be recognised";
        QTest::newRow("blank password")
            << true << true << FileKind::Image << "" << PortKind::Free << "password can't be blank";
        // The file is checked before the port: a bad file on a busy port
        // names the file.
        QTest::newRow("bad file, busy port") << false << true << FileKind::Foreign << ""
                                             << PortKind::Busy << "file can't be recognised";
        QTest::newRow("busy port")
            << true << true << FileKind::Image << "till7" << PortKind::Busy << "open %1 failed";
        QTest::newRow("port gone")
            << false << true << FileKind::Image << "" << PortKind::Missing << "open %1 failed";
        QTest::newRow("all good, password")
            << true << true << FileKind::Image << "till7" << PortKind::Free << "";
        QTest::newRow("all good, no password")
            << false << true << FileKind::Image << "" << PortKind::Free << "";
        // The Wi-Fi managers take any file whose first three bytes can be read.
        QTest::newRow("any file without the magic check")
            << false << false << FileKind::Foreign << "" << PortKind::Free << "";
        QTest::newRow("two bytes without the magic check")
            << false << false << FileKind::Short << "" << PortKind::Free << "read file failed";
    }
    // ttyS0 in the test's own tree is a link to the pty's slave, or to a non-existent "gone". On
    // acceptance the dialog must report that link path, not its target, and must have released the
    // port again. On refusal it must show one Warning box and stay open.
    void okRunsEveryCheckAndStaysOpenOnAFailure() {
        QFETCH(bool, askPassword);
        QFETCH(bool, requireMagic);
        QFETCH(FileKind, file);
        QFETCH(QString, password);
        QFETCH(PortKind, port);
        QFETCH(QString, message);

        DevTree dev;
        PtyPair pty;
        QVERIFY(pty.ok());
        const fs::path portPath = dev.link(
            "ttyS0", port == PortKind::Missing ? dev.root() / "gone" : fs::path(pty.slave()));
        std::unique_ptr<LoaderPort> holder;  // another program that has the port
        if (port == PortKind::Busy) {
            holder = LoaderPort::open(pty.slave(), 19200, "/dev");
            QVERIFY(holder);
        }
        fs::path filePath;
        switch (file) {
            case FileKind::Blank:
                break;
            case FileKind::Missing:
                filePath = dev.root() / "absent.aff";
                break;
            case FileKind::Short:
                filePath = dev.file("short.aff", {0x55, 0xAA});
                break;
            case FileKind::Foreign:
                filePath = dev.file("notes.aff", {'a', 'b', 'c', 'd'});
                break;
            case FileKind::Image:
                filePath = dev.file("fw.aff", firmwareImage(300));
                break;
        }

        // With PortKind::Missing, ttyS0 dangles; the dialog still offers it, and the open fails
        // with the link's path in the message.
        UpgradeDialog dialog({askPassword, requireMagic, false, 19200, dev.root()});
        child<QLineEdit>(&dialog, "fileEdit")->setText(qs(filePath));
        child<QLineEdit>(&dialog, "passwordEdit")->setText(password);
        dialog.show();
        child<QPushButton>(&dialog, "okButton")->click();

        if (message.isEmpty()) {
            QVERIFY(boxes_.boxes().empty());
            QCOMPARE(dialog.result(), int(QDialog::Accepted));
            QVERIFY(!dialog.isVisible());
            QCOMPARE(dialog.portName(), portPath.string());
            QCOMPARE(dialog.filePath(), filePath.string());
            QCOMPARE(dialog.password(), askPassword ? password.toStdString() : std::string());
            // The check let the port go again.
            QVERIFY(LoaderPort::open(pty.slave(), 19200, "/dev"));
        } else {
            const auto shown = boxes_.boxes();
            QCOMPARE(shown.size(), std::size_t(1));
            // %1 is replaced by the link path, so "open %1 failed" names ttyS0 in the test's tree.
            QCOMPARE(QString::fromStdString(shown[0].text),
                     message.contains("%1") ? message.arg(qs(portPath)) : message);
            QCOMPARE(shown[0].caption, std::string("Error"));
            QCOMPARE(shown[0].icon, BoxIcon::Warning);
            QVERIFY(dialog.isVisible());
        }
    }

    // The list is ordered ttyS*, ttyUSB*, ttyACM*, then by-id links shown as "link -> target".
    // ttyS0 is listed before ttyS1 although it was created after it. tty0, bare ttyS and console
    // are left out, and so is the by-id link whose ttyUSB9 target does not exist.
    void portListShowsTheSystemsSerialDevices() {
        DevTree dev;
        for (const char* n : {"ttyUSB0", "ttyS1", "ttyACM0", "ttyS0", "tty0", "ttyS", "console"})
            dev.node(n);
        dev.link("serial/by-id/usb-Corvanti_Printer-if00", "../../ttyACM0");
        dev.link("serial/by-id/usb-gone-if00", "../../ttyUSB9");
        const QString r = qs(dev.root());

        // The program's device root is PRINTERMGR_DEV; here the tree above.
        UpgradeDialogSetup setup = upgradeDialogSetup(Deliverable::QXLanMgr, Switches{}, false);
        setup.devRoot = dev.root();
        UpgradeDialog dialog(setup);
        QCOMPARE(comboItems(&dialog, "portCombo"),
                 (QStringList{r + "/ttyS0", r + "/ttyS1", r + "/ttyUSB0", r + "/ttyACM0",
                              r + "/serial/by-id/usb-Corvanti_Printer-if00 -> " + r + "/ttyACM0"}));
        QCOMPARE(child<QComboBox>(&dialog, "portCombo")->currentIndex(), 0);
        QCOMPARE(child<QLabel>(&dialog, "portLabel")->text(), QString("COM port:"));
        QVERIFY(child<QGroupBox>(&dialog, "passwordGroup")->isHidden());

        // A by-id link is handed on as the link, not as its label.
        child<QComboBox>(&dialog, "portCombo")->setCurrentIndex(4);
        QCOMPARE(dialog.portName(),
                 (dev.root() / "serial/by-id/usb-Corvanti_Printer-if00").string());
    }

    // In USB mode only ttyACM devices and by-id links to them are listed, sorted, under "USB
    // port:". ttyS0, ttyUSB0 and the FTDI link to ttyUSB0 are left out.
    void usbModeOffersThePrintersVirtualComDevices() {
        DevTree dev;
        for (const char* n : {"ttyS0", "ttyUSB0", "ttyACM1", "ttyACM0"}) dev.node(n);
        dev.link("serial/by-id/usb-Corvanti_Printer-if00", "../../ttyACM1");
        dev.link("serial/by-id/usb-FTDI_Adapter-if00", "../../ttyUSB0");
        const QString r = qs(dev.root());

        Switches usb;
        usb.usbMode = 1;
        // The Wi-Fi managers never ask for a password, whatever the table says.
        UpgradeDialogSetup setup = upgradeDialogSetup(Deliverable::KT41WMgr, usb, true);
        QVERIFY(!setup.askPassword);
        QVERIFY(!setup.requireMagic);
        QCOMPARE(setup.baud, 115200u);
        setup.devRoot = dev.root();
        UpgradeDialog dialog(setup);
        QCOMPARE(child<QLabel>(&dialog, "portLabel")->text(), QString("USB port:"));
        QCOMPARE(comboItems(&dialog, "portCombo"),
                 (QStringList{r + "/ttyACM0", r + "/ttyACM1",
                              r + "/serial/by-id/usb-Corvanti_Printer-if00 -> " + r + "/ttyACM1"}));
        QVERIFY(child<QGroupBox>(&dialog, "passwordGroup")->isHidden());

        // QXLanMgr knows no USB mode.
        QVERIFY(!upgradeDialogSetup(Deliverable::QXLanMgr, usb, false).usbMode);
    }

    // A queued path fills the file field, and a queued nullopt, like Cancel, leaves it unchanged.
    // Both clicks must log an Open request with the same title and a single *.aff filter.
    void browseTakesTheChosenFile() {
        UpgradeDialog dialog({});
        files_.queueAnswer(std::string("/srv/firmware/lan_108e.aff"));
        child<QPushButton>(&dialog, "browseButton")->click();
        QCOMPARE(child<QLineEdit>(&dialog, "fileEdit")->text(),
                 QString("/srv/firmware/lan_108e.aff"));
        files_.queueAnswer(std::nullopt);  // Cancel keeps what was there
        child<QPushButton>(&dialog, "browseButton")->click();
        QCOMPARE(child<QLineEdit>(&dialog, "fileEdit")->text(),
                 QString("/srv/firmware/lan_108e.aff"));
        const auto requests = files_.requests();
        QCOMPARE(requests.size(), std::size_t(2));
        QCOMPARE(requests[0].kind, FileDialogRequest::Kind::Open);
        QCOMPARE(requests[0].title, std::string("Open firmware file..."));
        QCOMPARE(requests[0].filters, (std::vector<FileFilter>{{"*.aff", "*.aff"}}));
    }

    // One screenshot without and one with the password group, from the third argument of
    // upgradeDialogSetup.
    void screenshotOfUpgradeDialogs() {
        // The machine's own serial devices, as the programs list them.
        for (bool askPassword : {false, true}) {
            UpgradeDialog dialog(
                upgradeDialogSetup(Deliverable::QXLanMgr, Switches{}, askPassword));
            child<QLineEdit>(&dialog, "fileEdit")->setText("/home/shop/firmware/lan_108e.aff");
            child<QLineEdit>(&dialog, "passwordEdit")->setText("till7");
            dialog.show();
            QVERIFY(QTest::qWaitForWindowExposed(&dialog));
            QVERIFY(
                !saveScreenshot(&dialog, askPassword ? "UpgradePasswordDialog" : "UpgradeDialog")
                     .isEmpty());
        }
    }
};

constexpr const char* kIp = "198.51.100.40";
constexpr const char* kMac = "00:90:E8:00:00:07";
constexpr const char* kPassword = "till7";

// A protected LAN module found by the search: its command port starts the
// loader on the pty when "$SYCS" comes, and the PC's side of the pty is
// ttyS0 of the program's device root.
struct UpgradeLab {
    // Sets up a module with a password in its own subnet and namespace, served on a spawned thread
    // that the loader-start hook wires to the fake loader. The 50 ms NAK delay is the loader's
    // pause before it asks for data. Setting PRINTERMGR_DEV makes the program list ports from this
    // tree, where ttyS0 is the pty's slave; the destructor unsets it again.
    explicit UpgradeLab(std::size_t imageSize)
        : loader(pty.master(), {.nakDelay = std::chrono::milliseconds(50)}) {
        devsim::SimulatedDevice d = lanDevice(kIp, 7);
        d.lan.passwordSet = true;
        fleet.addSubnet("h0", "198.51.100.1/24", {d});
        NetLab::Ns& ns = *fleet.subnets[0]->ns;
        fleet.lab.setMac(ns, "d0", kMac);
        const in_addr_t a = devsim::parseAddress(kIp);
        fleet.lab.runIn(ns, [&] {
            module = std::make_unique<devsim::LanModuleServer>(
                a, devsim::defaultLanStore(a, kMac, "LAN-7"), kPassword, siteSettings().loginKey);
        });
        module->setSerialLoaderStart([this] { loader.start(); });
        thread = fleet.lab.spawn(ns, [m = module.get()](std::stop_token st) { m->run(st); });
        port = dev.link("ttyS0", pty.slave());
        image = firmwareImage(imageSize);
        file = dev.file("lan_108e.aff", image);
        qputenv("PRINTERMGR_DEV", QByteArray::fromStdString(dev.root().string()));
    }
    ~UpgradeLab() { qunsetenv("PRINTERMGR_DEV"); }

    PtyPair pty;
    FakeLoader loader;  // before the module: its serving thread starts the loader
    FleetLab fleet;
    std::unique_ptr<devsim::LanModuleServer> module;
    // Members are destroyed in reverse order, so the jthread is destroyed before module. Its
    // destructor requests stop and joins, so the serving thread has finished before the module is
    // freed.
    std::jthread thread;
    DevTree dev;
    fs::path port, file;
    std::vector<std::uint8_t> image;
};

// Each test creates QXLanMgr's windows through start(), with a recorder catching every message box
// and a ModalWatcher answering the dialogs that open while clickTreeItem runs.
class UpgradeFromMainWindowTest : public QObject {
    Q_OBJECT

    ProgramContext program_ = testProgram(Deliverable::QXLanMgr);
    RecordingMessageBoxes boxes_;

    // QXLanMgr's windows after their first search, the module selected.
    ProgramWindows start(WindowSet& windows) {
        // program_ is re-created for each call, so every test starts from a fresh program context.
        // Timings are cut to a fraction of their defaults to keep the search and the transfer
        // short.
        ProgramWindows w =
            createProgramWindows(windows, program_ = testProgram(Deliverable::QXLanMgr));
        w.mainWindow->setSearchTiming(DiscoveryTiming{}.scaled(0.05));
        w.lanActions->setTiming(LanTiming{}.scaled(0.05));
        w.lanActions->setFirmwareTiming(FirmwareTiming{}.scaled(0.1));
        QSignalSpy searched(w.mainWindow, &MainWindow::searchFinished);
        w.mainWindow->show();
        // QVERIFY returns from the enclosing function, which must return void, so it sits in a
        // lambda here. On a timeout the failure is recorded, but start still goes on and returns
        // the windows.
        [&] { QVERIFY(searched.wait(10000)); }();
        w.mainWindow->findChild<QTableView*>("deviceList")->selectRow(0);
        return w;
    }

    // Answers the upgrade dialog once with the lab's port and file.
    static bool fillDialog(QWidget* modal, const UpgradeLab& lab, bool& done) {
        auto* dialog = qobject_cast<UpgradeDialog*>(modal);
        if (!dialog || done) return false;
        done = true;
        child<QLineEdit>(dialog, "fileEdit")->setText(qs(lab.file));
        child<QLineEdit>(dialog, "passwordEdit")->setText(kPassword);
        child<QPushButton>(dialog, "okButton")->click();
        return true;
    }

  private slots:
    void init() {
        boxes_.clear();
        installMessageBoxes(&boxes_);
    }
    void cleanup() { installMessageBoxes(nullptr); }

    // 300 bytes make three 128-byte blocks (300/128 rounded up), padded with kXmodemPad to 384.
    // The module must have received only SYCS, and the loader must have received every block
    // intact plus its final key. After the "Finished" Yes/No box, the queued Yes must start
    // exactly one new search within 10 s.
    void upgradeEndsOkAndOffersASearch() {
        UpgradeLab lab(300);
        QVERIFY(lab.pty.ok());
        WindowSet windows;
        ProgramWindows w = start(windows);

        bool answered = false, askedPassword = false;
        QStringList portsOffered;
        ModalWatcher watcher([&](QWidget* modal) {
            if (auto* dialog = qobject_cast<UpgradeDialog*>(modal); dialog && !answered) {
                askedPassword = child<QGroupBox>(dialog, "passwordGroup")->isVisible();
                portsOffered = comboItems(dialog, "portCombo");
            }
            fillDialog(modal, lab, answered);
        });
        boxes_.queueAnswer(BoxAnswer::Yes);  // search again
        QSignalSpy searched(w.mainWindow, &MainWindow::searchFinished);
        clickTreeItem(*w.mainWindow, "Upgrade");

        // The "Password" cell reads "Yes": the dialog asked for it.
        QVERIFY(askedPassword);
        QCOMPARE(portsOffered, QStringList{qs(lab.port)});
        const auto shown = boxes_.boxes();
        QCOMPARE(shown.size(), std::size_t(1));
        QCOMPARE(shown[0].caption, std::string("Finished"));
        QCOMPARE(shown[0].text, std::string("Upgrade firmware OK! \r\nDevice rebooting now! "
                                            "\r\nBroadcast search to refresh table?"));
        QCOMPARE(shown[0].buttons, BoxButtons::YesNo);
        // Yes starts a broadcast search.
        QTRY_COMPARE_WITH_TIMEOUT(searched.count(), 1, 10000);

        lab.loader.finish();
        const FakeLoader::Record rec = lab.loader.record();
        auto padded = lab.image;
        padded.resize(3 * 128, kXmodemPad);
        QVERIFY(rec.image == padded);
        QCOMPARE(rec.badBlocks, 0);
        QVERIFY(rec.gotFinalKey);
        QCOMPARE(lab.module->controls(), std::vector<std::string>{"SYCS"});
        QCOMPARE(child<QLabel>(w.upgradeProgress, "messageLabel")->text(),
                 QString("downloading...3/3 package"));
    }

    void cancelInTheDialogStartsNothingAndCancelInTheTransferStopsIt() {
        // 40*128 bytes fill exactly 40 blocks with no padding.
        UpgradeLab lab(40 * 128);
        QVERIFY(lab.pty.ok());
        WindowSet windows;
        ProgramWindows w = start(windows);

        {
            // The first watcher lives only in this block and presses Cancel in the dialog. The
            // checks after it prove that no box appeared and the module logged nothing.
            ModalWatcher watcher([&](QWidget* modal) {
                if (qobject_cast<UpgradeDialog*>(modal))
                    child<QPushButton>(modal, "cancelButton")->click();
            });
            clickTreeItem(*w.mainWindow, "Upgrade");
        }
        QVERIFY(boxes_.boxes().empty());
        QVERIFY(lab.module->log().empty());

        bool answered = false, cancelled = false;
        ModalWatcher watcher([&](QWidget* modal) {
            // Returns early when fillDialog has just answered the dialog, when the modal is not
            // the upgrade progress window, or when Cancel has already been pressed, so Cancel is
            // clicked at most once.
            if (fillDialog(modal, lab, answered) || modal != w.upgradeProgress || cancelled) return;
            // Some blocks are out: "downloading...N/40 package" with N >= 3.
            static const QRegularExpression progress("^downloading\\.\\.\\.(\\d+)/40 package$");
            const auto m = progress.match(child<QLabel>(modal, "messageLabel")->text());
            if (m.hasMatch() && m.captured(1).toInt() >= 3) {
                cancelled = true;
                child<QPushButton>(modal, "cancelButton")->click();
            }
        });
        clickTreeItem(*w.mainWindow, "Upgrade");

        // After a mid-transfer Cancel the only box is "user canceled", and no new search starts.
        // The loader must have seen at least three but fewer than 40 blocks and no EOT. The port
        // must be free to open again.
        QVERIFY(cancelled);
        QCOMPARE(boxes_.texts(), std::vector<std::string>{"user canceled"});
        QVERIFY(!w.mainWindow->searchRunning());
        lab.loader.finish();
        const FakeLoader::Record rec = lab.loader.record();
        QVERIFY(rec.blocks >= 3);
        QVERIFY(rec.blocks < 40);
        QVERIFY(!rec.gotEot);
        // The worker let the port go.
        QVERIFY(LoaderPort::open(lab.port.string(), 19200, "/dev"));
    }
};

class WifiUpgradeTest : public QObject {
    Q_OBJECT

    ProgramContext program_ = testProgram(Deliverable::KT41WMgr);
    RecordingMessageBoxes boxes_;

  private slots:
    // This test sets PRINTERMGR_DEV itself, without an UpgradeLab, so cleanup unsets it to keep it
    // from reaching later tests.
    void init() {
        boxes_.clear();
        installMessageBoxes(&boxes_);
    }
    void cleanup() {
        installMessageBoxes(nullptr);
        qunsetenv("PRINTERMGR_DEV");
    }

    // KT41WMgr runs in USB mode: its dialog offers the printer's virtual-COM
    // devices under "USB port:" and never a password; Cancel starts nothing.
    void kt41UpgradeOffersUsbPorts() {
        DevTree dev;
        for (const char* n : {"ttyS0", "ttyACM0"}) dev.node(n);
        // Set before the windows are created, so that the upgrade dialog lists ports from this
        // tree.
        qputenv("PRINTERMGR_DEV", QByteArray::fromStdString(dev.root().string()));
        FleetLab lab;
        lab.addSubnet("h0", "198.51.100.1/24",
                      {wifiDevice("198.51.100.20", devsim::Generation::VersionAndFramed,
                                  "KT_WIFI_PRINTER", "00:11:22:33:44:01", "1.4.0")});
        WindowSet windows;
        ProgramWindows w = createProgramWindows(windows, program_);
        w.mainWindow->setSearchTiming(DiscoveryTiming{}.scaled(0.05));
        QSignalSpy searched(w.mainWindow, &MainWindow::searchFinished);
        w.mainWindow->show();
        QVERIFY(searched.wait(10000));
        w.mainWindow->findChild<QTableView*>("deviceList")->selectRow(0);

        bool seen = false;
        QString label;
        QStringList ports;
        bool passwordShown = true;
        ModalWatcher watcher([&](QWidget* modal) {
            if (!qobject_cast<UpgradeDialog*>(modal)) return;
            seen = true;
            label = child<QLabel>(modal, "portLabel")->text();
            ports = comboItems(modal, "portCombo");
            passwordShown = child<QGroupBox>(modal, "passwordGroup")->isVisible();
            child<QPushButton>(modal, "cancelButton")->click();
        });
        clickTreeItem(*w.mainWindow, "Upgrade");
        QVERIFY(seen);
        QCOMPARE(label, QString("USB port:"));
        // ttyS0 exists in the tree but is left out in USB mode; only ttyACM0 is offered.
        QCOMPARE(ports, QStringList{qs(dev.root() / "ttyACM0")});
        QVERIFY(!passwordShown);
        QVERIFY(boxes_.boxes().empty());
    }
};

}  // namespace

PRINTERMGR_QTEST(UpgradeDialogTest);
PRINTERMGR_QTEST(UpgradeFromMainWindowTest);
PRINTERMGR_QTEST(WifiUpgradeTest);

#include "firmware_upgrade_qtest.moc"

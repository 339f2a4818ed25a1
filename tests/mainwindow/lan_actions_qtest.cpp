// QXLanMgr's main window opening and rebooting simulated LAN modules.
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTreeWidget>
#include <QtTest>
#include <functional>

#include "devsim/lan_module_server.h"
#include "lan/ui/lan_config_window.h"
#include "lan/ui/password_dialog.h"
#include "lan/ui/worker_progress_window.h"
#include "mainwindow/ui/lan_device_actions.h"
#include "mainwindow/ui/main_window.h"
#include "mainwindow/ui/program_windows.h"
#include "shell/message_boxes.h"
#include "shell/site_settings.h"
#include "tests/netlab/fleet_lab.h"
#include "tests/qtest_support.h"
#include "tests/test_program.h"

namespace {

// The module's address and MAC; kMac is also the key the main window's open marks are checked
// against below.
constexpr const char* kIp = "198.51.100.40";
constexpr const char* kMac = "00:90:E8:00:00:07";

// One LAN module that answers discovery and its command port.
struct LanFleet {
    // Members are destroyed in reverse order: the jthread, declared last, requests stop and joins
    // before the server it runs is freed, and the lab goes last.
    FleetLab fleet;
    std::unique_ptr<devsim::LanModuleServer> module;
    std::jthread thread;

    // An empty password gives an unprotected module, because passwordSet is false; a non-empty one
    // makes the module ask for it. The faults, such as slowRead's delay, are moved into the
    // server.
    LanFleet(const std::string& password, devsim::LanFaults faults = {}) {
        devsim::SimulatedDevice d = lanDevice(kIp, 7);
        d.lan.passwordSet = !password.empty();
        fleet.addSubnet("h0", "198.51.100.1/24", {d});
        NetLab::Ns& ns = *fleet.subnets[0]->ns;
        // The simulated device's link in the subnet's namespace gets kMac, so the address
        // discovery reports matches the server's store.
        fleet.lab.setMac(ns, "d0", kMac);
        const in_addr_t a = devsim::parseAddress(kIp);
        // The server is built inside the subnet's namespace through runIn; the lambda captures by
        // reference and fills `module` before the run thread below needs it.
        fleet.lab.runIn(ns, [&] {
            module = std::make_unique<devsim::LanModuleServer>(
                a, devsim::defaultLanStore(a, kMac, "LAN-7"), password, siteSettings().loginKey,
                std::move(faults));
        });
        // The run loop gets the raw pointer and the jthread's stop token, so stopping comes from
        // the jthread's own destruction.
        thread = fleet.lab.spawn(ns, [m = module.get()](std::stop_token st) { m->run(st); });
    }
};

// QVERIFY2 returns from this void helper and fails the test, naming the button, when no such child
// exists.
void click(QWidget* parent, const char* name) {
    auto* b = parent->findChild<QPushButton*>(name);
    QVERIFY2(b, name);
    b->click();
}

// Emits itemClicked for every child of the first top-level item whose text matches; a text that
// matches nothing does nothing.
void clickTreeItem(MainWindow& w, const QString& text) {
    auto* tree = w.findChild<QTreeWidget*>("functionTree");
    QTreeWidgetItem* root = tree->topLevelItem(0);
    for (int i = 0; i < root->childCount(); ++i)
        if (root->child(i)->text(0) == text) emit tree->itemClicked(root->child(i), 0);
}

// Top-level widgets are gathered first, then all widgets without the ones already listed, so each
// visible configuration window counts once whether or not it has a parent.
QList<LanConfigWindow*> openConfigWindows() {
    QList<LanConfigWindow*> out;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* f = qobject_cast<LanConfigWindow*>(w); f && f->isVisible()) out << f;
    for (QWidget* w : QApplication::allWidgets())
        if (auto* f = qobject_cast<LanConfigWindow*>(w); f && f->isVisible() && !out.contains(f))
            out << f;
    return out;
}

class LanActionsTest : public QObject {
    Q_OBJECT

    ProgramContext program_ = testProgram(Deliverable::mgr);

  private:
    // QXLanMgr's windows after their first search.
    ProgramWindows start(WindowSet& windows) {
        // program_ is reassigned to the QXLanMgr context and that member is what is passed on, so
        // it lives as long as the test object.
        ProgramWindows w =
            createProgramWindows(windows, program_ = testProgram(Deliverable::QXLanMgr));
        // Both timings are shrunk so the first search and the module exchanges end well inside the
        // waits below.
        w.mainWindow->setSearchTiming(DiscoveryTiming{}.scaled(0.05));
        w.lanActions->setTiming(LanTiming{}.scaled(0.05));
        QSignalSpy searched(w.mainWindow, &MainWindow::searchFinished);
        w.mainWindow->show();
        // QVERIFY returns from its enclosing function, which must return void; the lambda called
        // at once gives it one inside a function that returns ProgramWindows. A timeout is still
        // recorded as a failure, but start carries on.
        [&] { QVERIFY(searched.wait(10000)); }();
        // Row 0 is the one module; it is selected so that Reboot and opening act on it.
        w.mainWindow->findChild<QTableView*>("deviceList")->selectRow(0);
        return w;
    }

    // The module holds up its answer to "GLI", so the reading of its settings
    // is still under way when Cancel comes.
    static devsim::LanFaults slowRead() {
        devsim::LanFaults slow;
        // Faults are keyed by reply code, so only the GLI answer is held up, for 3000 ms.
        slow.byCode["GLI"] = {devsim::ReplyFault::Kind::Delay, std::chrono::milliseconds(3000)};
        return slow;
    }
    // Opens the first device and presses Cancel in the progress window once
    // the reading has got that far; `beforeCancel` sees the window first.
    // Whether Cancel was pressed.
    static bool openAndCancelTheRead(LanFleet& fleet, ProgramWindows& w,
                                     const std::function<void(QWidget*)>& beforeCancel) {
        bool cancelled = false;
        // Called for each modal that shows; it passes over other modals and the progress window
        // until the module's log holds eight lines. The watcher lives until this function returns.
        ModalWatcher cancel([&](QWidget* modal) {
            if (modal != w.settingsProgress || fleet.module->log().size() < 8) return;
            beforeCancel(modal);
            cancelled = true;
            click(modal, "cancelButton");
        });
        // Opening runs modally, so this returns only after the progress window and its worker have
        // ended.
        emit w.mainWindow->openDeviceRequested(0);
        return cancelled;
    }

  private slots:
    void init() {
        // A fresh recorder is installed for each test, so the boxes are recorded and answered
        // instead of blocking.
        boxes_.clear();
        installMessageBoxes(&boxes_);
    }
    void cleanup() { installMessageBoxes(nullptr); }

    void rebootWithAWrongPasswordIsRefusedAndSendsNothing() {
        LanFleet fleet("till7");
        WindowSet windows;
        ProgramWindows w = start(windows);
        QString typed = "wrong";
        // `typed` is read by reference when the prompt comes, so setting it further down changes
        // what the second Reboot types.
        ModalWatcher answer([&](QWidget* modal) {
            if (auto* dlg = qobject_cast<PasswordDialog*>(modal)) {
                dlg->findChild<QLineEdit*>("passwordEdit")->setText(typed);
                click(dlg, "okButton");
            }
        });
        clickTreeItem(*w.mainWindow, "Reboot");
        // The confirmation comes first, then the failed login.
        QCOMPARE(boxes_.texts(), (std::vector<std::string>{"Are you sure to reboot device?",
                                                           "login to device failed"}));
        // No line of the module's log is the reboot command.
        for (const auto& line : fleet.module->log()) QVERIFY(line != "$SYCR\r\n");

        // The right password reboots, and a new search is offered.
        boxes_.clear();
        typed = "till7";
        // Yes confirms the reboot and No declines the new search offered afterwards.
        boxes_.queueAnswer(BoxAnswer::Yes);
        boxes_.queueAnswer(BoxAnswer::No);
        clickTreeItem(*w.mainWindow, "Reboot");
        // The reboot is the only control command the module received.
        QCOMPARE(fleet.module->controls(), std::vector<std::string>{"SYCR"});
        QCOMPARE(boxes_.texts().back(),
                 std::string("Device rebooting now! \r\nBroadcast search to refresh table?"));
    }

    void openingShowsTheConfigurationWindowOnce() {
        // With no password, opening meets no prompt.
        LanFleet fleet("");
        WindowSet windows;
        ProgramWindows w = start(windows);
        emit w.mainWindow->openDeviceRequested(0);
        QCOMPARE(openConfigWindows().size(), 1);
        QVERIFY(w.mainWindow->isOpen(kMac));
        // A complete opening ends with $GCN as the module's last logged request.
        QCOMPARE(fleet.module->log().back(), std::string("$GCN\r\n"));
        // A second open while the first window is marked open is refused with a box and opens
        // nothing.
        emit w.mainWindow->openDeviceRequested(0);
        QCOMPARE(boxes_.texts(), std::vector<std::string>{"already selected"});
        QCOMPARE(openConfigWindows().size(), 1);
        openConfigWindows().first()->close();
        // Closing the window clears the open mark for kMac.
        QVERIFY(!w.mainWindow->isOpen(kMac));
    }

    void cancelDuringTheReadOpensNothing() {
        LanFleet fleet("", slowRead());
        WindowSet windows;
        ProgramWindows w = start(windows);
        const bool cancelled = openAndCancelTheRead(fleet, w, [](QWidget*) {});
        // Back here only after the worker has ended.
        QVERIFY(openConfigWindows().isEmpty());
        QVERIFY(!w.mainWindow->isOpen(kMac));
        QVERIFY(boxes_.texts().empty());
        const auto log = fleet.module->log();
        // $GCN, the request a complete opening ends with, was never sent.
        QVERIFY(std::find(log.begin(), log.end(), "$GCN\r\n") == log.end());
        QVERIFY(cancelled);
    }

    void screenshotOfSettingsProgress() {
        LanFleet fleet("", slowRead());
        WindowSet windows;
        ProgramWindows w = start(windows);
        bool shot = false;
        openAndCancelTheRead(fleet, w, [&](QWidget* progress) {
            // saveScreenshot returns an empty path on failure; the window is captured while the
            // read is stalled, just before Cancel.
            shot = !saveScreenshot(progress, "SettingsProgressWindow").isEmpty();
        });
        QVERIFY(shot);
    }

    void screenshotOfUpgradeProgress() {
        LanFleet fleet("");
        WindowSet windows;
        ProgramWindows w = start(windows);
        boxes_.queueAnswer(BoxAnswer::Yes);  // reboot
        boxes_.queueAnswer(BoxAnswer::No);   // no new search
        clickTreeItem(*w.mainWindow, "Reboot");
        // The window is captured after the reboot run, confirmed and then declined, has returned.
        QVERIFY(!saveScreenshot(w.upgradeProgress, "UpgradeProgressWindow").isEmpty());
    }

  private:
    RecordingMessageBoxes boxes_;
};

}  // namespace

PRINTERMGR_QTEST(LanActionsTest);

#include "lan_actions_qtest.moc"

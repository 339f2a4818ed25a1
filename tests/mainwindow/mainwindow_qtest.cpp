// The main windows of the four programs against simulated fleets in the lab.
#include <QComboBox>
#include <QDir>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

#include "launcher/launcher.h"
#include "launcher/ui/model_selector_window.h"
#include "mainwindow/ui/main_window.h"
#include "mainwindow/ui/program_windows.h"
#include "mainwindow/ui/search_by_ip_dialog.h"
#include "shell/message_boxes.h"
#include "shell/switches.h"
#include "shell/ui/standard_progress_window.h"
#include "tests/netlab/fleet_lab.h"
#include "tests/qtest_support.h"
#include "tests/test_program.h"
#include "widgets/ip_address_edit.h"
#include "wifi/ui/adhoc_dialog.h"

using devsim::Generation;

namespace {

// One shortened search timing shared by every test in this file, so each first search ends inside
// the 10 s waits.
const DiscoveryTiming kFastSearch = DiscoveryTiming{}.scaled(0.05);

// Gives the texts of the first top-level item's children in order, or an empty list when the tree
// has no top-level item, as before a first search.
QStringList treeItems(MainWindow& w) {
    auto* tree = w.findChild<QTreeWidget*>("functionTree");
    QStringList items;
    if (tree->topLevelItemCount() == 0) return items;
    QTreeWidgetItem* root = tree->topLevelItem(0);
    for (int i = 0; i < root->childCount(); ++i) items << root->child(i)->text(0);
    return items;
}

// Clicks only the first child whose text matches, then stops; if no child matches, QFAIL ends the
// test and names the text.
void clickTreeItem(MainWindow& w, const QString& text) {
    auto* tree = w.findChild<QTreeWidget*>("functionTree");
    QTreeWidgetItem* root = tree->topLevelItem(0);
    for (int i = 0; i < root->childCount(); ++i)
        if (root->child(i)->text(0) == text) {
            emit tree->itemClicked(root->child(i), 0);
            return;
        }
    QFAIL(qPrintable("no tree item " + text));
}

// Collects one field from every row of the device table into a set, so row order and duplicate
// values do not affect comparisons.
QSet<QString> column(MainWindow& w, ColumnField field) {
    QSet<QString> out;
    const DeviceTable& t = w.deviceTable();
    for (int r = 0; r < t.rowCount(); ++r)
        out << QString::fromStdString(t.cell(r, t.columnOf(field)));
    return out;
}

// Answers the search dialog with an address, then OK.
ModalWatcher answerSearchDialog(quint32 address) {
    // The watcher ignores every modal that is not a SearchByIpDialog. It sets the address and
    // presses each button labelled "OK". The caller must keep the returned watcher alive while the
    // dialog can show.
    return ModalWatcher([address](QWidget* w) {
        auto* dlg = qobject_cast<SearchByIpDialog*>(w);
        if (!dlg) return;
        dlg->findChild<IpAddressEdit*>()->setAddress(address);
        for (auto* b : dlg->findChildren<QPushButton*>())
            if (b->text() == "OK") b->click();
    });
}

std::vector<devsim::SimulatedDevice> mixedFleet() {
    // Three Wi-Fi devices, one for each generation, plus two LAN modules. Which of them a program
    // lists depends on the requests it sends: mgr lists the three Wi-Fi MACs, KT41WMgr lists the
    // first and third, and QX41WMgr lists only the third.
    return {wifiDevice("198.51.100.20", Generation::VersionAndFramed, "KT_WIFI_PRINTER",
                       "00:11:22:33:44:01", "1.4.0"),
            wifiDevice("198.51.100.21", Generation::FramedOnly, "QX5300 WI-FI", "00:11:22:33:44:02",
                       "1.3.3"),
            wifiDevice("198.51.100.22", Generation::BareOld, "QX_WIFI_IFBOARD", "00:11:22:33:44:03",
                       ""),
            lanDevice("198.51.100.40", 1), lanDevice("198.51.100.41", 2)};
}

class MainWindowTest : public QObject {
    Q_OBJECT

    ProgramContext program_ = testProgram(Deliverable::mgr);

  private slots:
    // Each test runs in the shared temporary directory and starts without a modelno.dat left there
    // by an earlier test.
    void init() {
        boxes_.clear();
        installMessageBoxes(&boxes_);
        QVERIFY(workDir_.isValid());
        QDir::setCurrent(workDir_.path());
        QFile::remove("modelno.dat");
    }
    // The message boxes are uninstalled and program_ goes back to mgr, so the next test starts
    // from the same state.
    void cleanup() {
        installMessageBoxes(nullptr);
        program_ = testProgram(Deliverable::mgr);
    }

    void mgrOpensThroughTheSelectorAndSearchesByItself() {
        FleetLab lab;
        lab.addSubnet("h0", "198.51.100.1/24", mixedFleet());
        WindowSet windows;
        RecordingProcessStarter starter;
        // mgr's windows take a process starter; the recorder records launches instead of running
        // them.
        ProgramWindows w =
            createMgrWindows(windows, program_ = testProgram(Deliverable::mgr), starter);
        w.mainWindow->setSearchTiming(kFastSearch);
        QSignalSpy searched(w.mainWindow, &MainWindow::searchFinished);
        bool pendingAtStartup = false;
        // The lambda records whether a search was only scheduled, not yet run, at the moment
        // start-up finished.
        connect(w.mainWindow, &MainWindow::startupDone, w.mainWindow,
                [&] { pendingAtStartup = w.mainWindow->searchStartPending(); });
        w.selector->show();
        auto* models = w.selector->findChild<QComboBox*>("modelList");
        models->setCurrentIndex(models->findText("QX4200"));
        // Choosing Wi-Fi keeps mgr in its own window, so no launch is recorded.
        w.selector->findChild<QPushButton*>("wifiButton")->click();  // Wi-Fi: mgr's own window

        QVERIFY(w.mainWindow->isVisible());
        QVERIFY(!w.selector->isVisible());
        QCOMPARE(w.mainWindow->windowTitle(),
                 QString("Corvanti LAN / Wi-Fi Printer Manager v2.02b"));
        QCOMPARE(w.mainWindow->selectedModel(), QString("QX4200"));
        QCOMPARE(w.mainWindow->crossNetMode(), 0);
        // Picking Wi-Fi started no other program.
        QVERIFY(starter.calls.empty());

        QVERIFY(searched.wait(10000));
        // The search came from the timer the start-up step set, now run out.
        QVERIFY(pendingAtStartup);
        QVERIFY(!w.mainWindow->searchStartPending());
        // The two LAN modules are absent: mgr's search lists only the Wi-Fi devices.
        QCOMPARE(column(*w.mainWindow, ColumnField::MacAddress),
                 (QSet<QString>{"00:11:22:33:44:01", "00:11:22:33:44:02", "00:11:22:33:44:03"}));
        QCOMPARE(w.mainWindow->findChild<QTableView*>("deviceList")->model()->rowCount(), 3);

        // Search By IP lists only the device at that address.
        auto answer = answerSearchDialog(0xC6336416);  // 198.51.100.22
        w.mainWindow->findChild<QPushButton*>("searchByIpButton")->click();
        // The dialog runs modally, so by the time the click returns the second search has
        // finished.
        QCOMPARE(searched.count(), 2);
        QCOMPARE(column(*w.mainWindow, ColumnField::MacAddress),
                 QSet<QString>{"00:11:22:33:44:03"});

        // Closing the main window closes the hidden selector too.
        QSignalSpy selectorGone(w.selector, &QObject::destroyed);
        w.mainWindow->close();
        QVERIFY(!w.selector->isVisible());
        QVERIFY(boxes_.boxes().empty());
    }

    void lanManagerOffersUpgradeAndRebootOnlyAfterFindingDevices() {
        FleetLab lab;
        lab.addSubnet("h0", "198.51.100.1/24", {lanDevice("198.51.100.40", 1)});
        // The empty second subnet adds a host address on which nothing answers.
        lab.addSubnet("h1", "203.0.113.1/24", {});
        WindowSet windows;
        ProgramWindows w =
            createProgramWindows(windows, program_ = testProgram(Deliverable::QXLanMgr));
        w.mainWindow->setSearchTiming(kFastSearch);
        QSignalSpy searched(w.mainWindow, &MainWindow::searchFinished);
        w.mainWindow->show();
        QVERIFY(searched.wait(10000));
        QCOMPARE(treeItems(*w.mainWindow),
                 (QStringList{"Broadcast", "Search by IP", "Upgrade", "Reboot"}));
        // The leading and doubled spaces in the expected title are part of the compared text.
        QCOMPARE(w.mainWindow->windowTitle(), QString(" Corvanti LAN POS Printer Manager  v1.08e"));

        // Two clicks on "Broadcast" are two searches; the items stay single.
        clickTreeItem(*w.mainWindow, "Broadcast");
        clickTreeItem(*w.mainWindow, "Broadcast");
        // One search at start-up plus one for each click.
        QCOMPARE(searched.count(), 3);
        QCOMPARE(treeItems(*w.mainWindow),
                 (QStringList{"Broadcast", "Search by IP", "Upgrade", "Reboot"}));
        auto* tree = w.mainWindow->findChild<QTreeWidget*>("functionTree");
        // After a click on a child, the root item is the current item again.
        QCOMPARE(tree->currentItem(), tree->topLevelItem(0));

        // Upgrade and Reboot want a device, and one without an open configuration window.
        clickTreeItem(*w.mainWindow, "Reboot");
        // Reboot with nothing selected is refused before any prompt.
        QCOMPARE(boxes_.texts(), std::vector<std::string>{"please select a device first"});
        auto* view = w.mainWindow->findChild<QTableView*>("deviceList");
        view->selectRow(0);
        QVERIFY(w.mainWindow->findChild<QPushButton*>("changeSettingsButton")->isEnabled());
        QSignalSpy reboot(w.mainWindow, &MainWindow::rebootRequested);
        // markOpen succeeds only when the MAC is not already marked.
        QVERIFY(w.mainWindow->markOpen("00:90:E8:00:00:01"));
        // A second mark fails: the caller then says "already selected".
        QVERIFY(!w.mainWindow->markOpen("00:90:E8:00:00:01"));
        // While marked, column 1 of the device's row is painted blue.
        QCOMPARE(view->model()
                     ->data(view->model()->index(0, 1), Qt::ForegroundRole)
                     .value<QBrush>()
                     .color(),
                 QColor(Qt::blue));
        clickTreeItem(*w.mainWindow, "Upgrade");
        QCOMPARE(boxes_.texts().back(), std::string("please exit from configuration utility"));
        w.mainWindow->markClosed("00:90:E8:00:00:01");
        // Once the mark is cleared, the row has no foreground role at all, not merely a default
        // colour.
        QVERIFY(!view->model()->data(view->model()->index(0, 1), Qt::ForegroundRole).isValid());
        {
            // The module is protected: its password prompt comes up, and is cancelled.
            ModalWatcher cancelPrompt([](QWidget* modal) {
                // Every QDialog that shows while this watcher lives is rejected; the watcher's
                // scope ends right after the Reboot click.
                if (auto* dlg = qobject_cast<QDialog*>(modal)) dlg->reject();
            });
            clickTreeItem(*w.mainWindow, "Reboot");
        }
        // rebootRequested was emitted once, for row 0, even though the password prompt was
        // cancelled.
        QCOMPARE(reboot.count(), 1);
        QCOMPARE(reboot.first().first().toInt(), 0);

        // A search that finds nothing takes both away again.
        lab.subnets[0]->thread.request_stop();
        lab.subnets[0]->thread.join();
        clickTreeItem(*w.mainWindow, "Broadcast");
        QCOMPARE(searched.count(), 4);
        // An empty result empties the table, removes Upgrade and Reboot, and disables changing
        // settings.
        QCOMPARE(w.mainWindow->deviceTable().rowCount(), 0);
        QCOMPARE(treeItems(*w.mainWindow), (QStringList{"Broadcast", "Search by IP"}));
        QVERIFY(!w.mainWindow->findChild<QPushButton*>("changeSettingsButton")->isEnabled());
    }

    void wifiManagersListTheirDevices() {
        FleetLab lab;
        lab.addSubnet("h0", "198.51.100.1/24", mixedFleet());
        struct Case {
            Deliverable program;
            QSet<QString> macs;
            QStringList tree;
            const char* caption;
        };
        // Each case pairs a program with the MACs it should list from mixedFleet, its function
        // tree and its title.
        const Case cases[] = {
            {Deliverable::KT41WMgr,
             {"00:11:22:33:44:01", "00:11:22:33:44:03"},
             {"Broadcast", "Search by IP", "Adhoc Connection", "ChangeSettingByUSB", "Upgrade"},
             "Corvanti WI-FI Printer Manager v1.23"},
            // QX41WMgr asks with the old request only: the old module.
            {Deliverable::QX41WMgr,
             {"00:11:22:33:44:03"},
             {"Broadcast", "Search by IP", "ChangeSettingByUSB", "Upgrade"},
             "Corvanti LAN / WI-FI POS Printer Manager  v1.13"},
        };
        for (const Case& c : cases) {
            // WindowSet is declared inside the loop, so each program's windows are gone before the
            // next case builds its own.
            WindowSet windows;
            ProgramWindows w = createProgramWindows(windows, program_ = testProgram(c.program));
            w.mainWindow->setSearchTiming(kFastSearch);
            QSignalSpy searched(w.mainWindow, &MainWindow::searchFinished);
            w.mainWindow->show();
            QVERIFY(searched.wait(10000));
            QCOMPARE(column(*w.mainWindow, ColumnField::MacAddress), c.macs);
            QCOMPARE(treeItems(*w.mainWindow), c.tree);
            QCOMPARE(w.mainWindow->windowTitle(), QString(c.caption));
            // Both Wi-Fi programs leave the usbMode switch at 1.
            QCOMPARE(program_.switches.usbMode, 1);
            w.mainWindow->close();
        }
    }

    void screenshotOfEachProgram() {
        struct Case {
            Deliverable program;
            std::vector<devsim::SimulatedDevice> fleet;
            bool emptySecondSubnet;
        };
        // QXLanMgr gets a single LAN module and an empty second subnet, as in the LAN test above;
        // the others share mixedFleet.
        const Case cases[] = {
            {Deliverable::mgr, mixedFleet(), false},
            {Deliverable::KT41WMgr, mixedFleet(), false},
            {Deliverable::QX41WMgr, mixedFleet(), false},
            {Deliverable::QXLanMgr, {lanDevice("198.51.100.40", 1)}, true},
        };
        for (const Case& c : cases) {
            // A fresh lab for each case, so no program sees devices from an earlier one.
            FleetLab lab;
            lab.addSubnet("h0", "198.51.100.1/24", c.fleet);
            if (c.emptySecondSubnet) lab.addSubnet("h1", "203.0.113.1/24", {});
            WindowSet windows;
            ProgramWindows w = createProgramWindows(windows, program_ = testProgram(c.program));
            w.mainWindow->setSearchTiming(kFastSearch);
            QSignalSpy searched(w.mainWindow, &MainWindow::searchFinished);
            w.mainWindow->show();
            QVERIFY(searched.wait(10000));
            // Each screenshot is named after its program, so the four files stay apart.
            const QString name = "MainWindow-" + QString(deliverableName(c.program).data());
            QVERIFY2(!saveScreenshot(w.mainWindow, name).isEmpty(), qPrintable(name));
            w.mainWindow->close();
        }
    }

    void mgrOffersANewSearchOnceAfterSettingsWereWritten() {
        FleetLab lab;
        lab.addSubnet("h0", "198.51.100.1/24", mixedFleet());
        WindowSet windows;
        ProgramWindows w = createProgramWindows(windows, program_ = testProgram(Deliverable::mgr));
        w.mainWindow->setSearchTiming(kFastSearch);
        QSignalSpy searched(w.mainWindow, &MainWindow::searchFinished);
        w.mainWindow->show();
        QVERIFY(searched.wait(10000));

        // Sends WindowActivate straight to the main window, the event that makes it ask about a
        // new search.
        auto activate = [&] {
            QEvent e(QEvent::WindowActivate);
            QApplication::sendEvent(w.mainWindow, &e);
        };
        // Arming the question. The first activation asks and uses it up, so the second asks
        // nothing.
        w.mainWindow->setAskRebroadcast(true);
        boxes_.queueAnswer(BoxAnswer::Cancel);
        activate();
        activate();  // asked once only
        QCOMPARE(boxes_.boxes().size(), std::size_t{1});
        QCOMPARE(boxes_.boxes()[0].caption, std::string("Broadcast"));
        QCOMPARE(boxes_.boxes()[0].text, std::string("Do the broadcating again?"));
        // One box, titled "Broadcast", with OK and Cancel; the queued Cancel answers it.
        QCOMPARE(boxes_.boxes()[0].buttons, BoxButtons::OkCancel);
        // The search an OK asks for is queued behind the activation: running
        // what is queued shows whether one was asked for (the OK below).
        QCoreApplication::sendPostedEvents();
        QCOMPARE(searched.count(), 1);

        w.mainWindow->setAskRebroadcast(true);
        // With no answer queued this time, the box's answer leads to a search, which appears once
        // the posted events run.
        activate();  // answered OK
        QCoreApplication::sendPostedEvents();
        QCOMPARE(searched.count(), 2);
    }

    void kt41RereadsHostAddressesAfterTheAdhocDialogChangedTheNetwork() {
        FleetLab lab;
        lab.addSubnet("h0", "198.51.100.1/24", {});
        WindowSet windows;
        ProgramWindows w =
            createProgramWindows(windows, program_ = testProgram(Deliverable::KT41WMgr));
        w.mainWindow->setSearchTiming(kFastSearch);
        QVERIFY(w.adhocDialog);
        // The dialog keeps its files under the test's temporary directory.
        w.adhocDialog->setDocumentsDir(workDir_.path().toStdString() + "/printermgr");
        // The query returns default adapter settings with nothing more, and joining and restoring
        // both report success, so the dialog changes no real network.
        w.adhocDialog->setNetworkCalls({[] {
                                            return WifiAdapterQuery{WifiAdapterSettings{}, {}};
                                        },
                                        [](const AdhocJoinRequest&) {
                                            return NetworkChangeResult{true, {}};
                                        },
                                        [](const WifiAdapterSettings&) {
                                            return NetworkChangeResult{true, {}};
                                        }});
        QSignalSpy searched(w.mainWindow, &MainWindow::searchFinished);
        w.mainWindow->show();
        QVERIFY(searched.wait(10000));
        // At start-up the host had one address, on h0.
        QCOMPARE(w.mainWindow->hostIp().total, 1);

        // The PC's addresses change behind the window's back: nothing reads
        // them again until the dialog says it changed the network.
        lab.lab.addAddress(lab.lab.host(), "h0", "192.168.1.33/24");
        clickTreeItem(*w.mainWindow, "Broadcast");
        QCOMPARE(w.mainWindow->hostIp().total, 1);

        {
            // "Adhoc Connection" shows the dialog modally; its "OK" (here
            // "Access Point") sets the mark, then Cancel closes it.
            bool pressed = false;
            // The first time the dialog shows, it picks access point and presses OK. On later
            // calls, once the dialog is no longer switching, it presses Cancel. `pressed` tells
            // the two apart.
            ModalWatcher answer([&pressed](QWidget* modal) {
                auto* dialog = qobject_cast<AdhocDialog*>(modal);
                if (!dialog) return;
                if (!pressed) {
                    pressed = true;
                    dialog->findChild<QRadioButton*>("accessPointRadio")->setChecked(true);
                    dialog->findChild<QPushButton*>("okButton")->click();
                } else if (!dialog->switching()) {
                    dialog->findChild<QPushButton*>("cancelButton")->click();
                }
            });
            clickTreeItem(*w.mainWindow, "Adhoc Connection");
            QVERIFY(pressed);
        }
        // The dialog reports a network change and an "OK" status, and that is what makes the next
        // broadcast reread the host addresses.
        QVERIFY(w.adhocDialog->networkChanged());
        QCOMPARE(w.adhocDialog->statusText(), QString("OK"));
        clickTreeItem(*w.mainWindow, "Broadcast");
        // After the reread both addresses are counted.
        QCOMPARE(w.mainWindow->hostIp().total, 2);

        // No address left when it reads them: the network part is down.
        lab.lab.check(lab.lab.host(), {"ip", "addr", "flush", "dev", "h0"});
        const int before = searched.count();
        clickTreeItem(*w.mainWindow, "Broadcast");
        QCOMPARE(boxes_.texts().back(), std::string("get local ip failed"));
        QVERIFY(!w.mainWindow->networkReady());
        // The failed reread started no search.
        QCOMPARE(searched.count(), before);
        clickTreeItem(*w.mainWindow, "Broadcast");
        // Once the network part is down, a later broadcast gets the start-up error instead of
        // another reread.
        QCOMPARE(boxes_.texts().back(), std::string("some error occur during network startup"));
    }

    void withoutHostAddressesEveryActionIsRefused() {
        // A lab with no subnets; the host has only loopback.
        FleetLab lab;  // no interface but loopback
        WindowSet windows;
        ProgramWindows w =
            createProgramWindows(windows, program_ = testProgram(Deliverable::QXLanMgr));
        QSignalSpy searched(w.mainWindow, &MainWindow::searchFinished);
        QSignalSpy startup(w.mainWindow, &MainWindow::startupDone);
        w.mainWindow->show();
        // Start-up runs from the event loop after show, so the box is polled for instead of
        // checked at once.
        QTRY_COMPARE(boxes_.texts(), std::vector<std::string>{"get local ip failed"});
        QCOMPARE(startup.count(), 1);
        QVERIFY(!w.mainWindow->networkReady());
        clickTreeItem(*w.mainWindow, "Broadcast");
        QCOMPARE(boxes_.texts().back(), std::string("some error occur during network startup"));
        // The start-up step has run and left no automatic search to come.
        QVERIFY(!w.mainWindow->searchStartPending());
        QCOMPARE(searched.count(), 0);
        // The failure is also written to the message list.
        QVERIFY(w.mainWindow->findChild<QPlainTextEdit*>("messageList")
                    ->toPlainText()
                    .contains("no valid host ip"));
    }

  private:
    RecordingMessageBoxes boxes_;
    // Shared by every test through init; it is removed when the test object is destroyed.
    QTemporaryDir workDir_;
};

}  // namespace

PRINTERMGR_QTEST(MainWindowTest);

#include "mainwindow_qtest.moc"

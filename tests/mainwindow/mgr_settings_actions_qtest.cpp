// mgr's main window opening its settings window: one network-mode window per
// double-click on a listed device, one USB window for the run, and a new
// search offered after a window that saved closes.
#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QtTest>
#include <filesystem>

#include "devsim/discovery_server.h"
#include "mainwindow/ui/main_window.h"
#include "mainwindow/ui/mgr_settings_actions.h"
#include "mainwindow/ui/program_windows.h"
#include "shell/message_boxes.h"
#include "shell/ui/standard_progress_window.h"
#include "tests/netlab/fleet_lab.h"
#include "tests/qtest_support.h"
#include "tests/test_program.h"
#include "usb/ui/settings_window.h"
#include "usb/usb_settings_read.h"

using devsim::Generation;

namespace {

namespace fs = std::filesystem;

// The title that start gives the main window; the settings windows are expected to carry it too.
constexpr const char* kCaption = "Corvanti LAN / Wi-Fi Printer Manager";
constexpr const char* kFramedMac = "00:11:22:33:44:01";
constexpr const char* kOldMac = "00:11:22:33:44:03";

// Gathers every visible SettingsWindow, so a USB window that was closed, and so hidden, drops out
// of the list.
QList<SettingsWindow*> settingsWindows() {
    QList<SettingsWindow*> out;
    for (QWidget* w : QApplication::allWidgets())
        if (auto* s = qobject_cast<SettingsWindow*>(w); s && s->isVisible()) out << s;
    return out;
}

// Gives the row of the device with that MAC, or -1 if it is not listed. Rows are found by MAC
// rather than assumed from the order of the fleet.
int rowOf(const DeviceTable& table, const std::string& mac) {
    for (int row = 0; row < table.rowCount(); ++row)
        if (table.cell(row, table.columnOf(ColumnField::MacAddress)) == mac) return row;
    return -1;
}

class MgrSettingsActionsTest : public QObject {
    Q_OBJECT

    ProgramContext program_ = testProgram(Deliverable::mgr);
    RecordingMessageBoxes boxes_;
    // A fresh directory for each test, made in init and removed in cleanup.
    fs::path root_;

    // mgr's windows as the selector leaves them for a KT410 on Wi-Fi, after
    // their first search; USB printers are looked for in an empty tree.
    ProgramWindows start(WindowSet& windows) {
        // program_ is reassigned to mgr and that member is passed on.
        ProgramWindows w = createProgramWindows(windows, program_ = testProgram(Deliverable::mgr));
        w.mainWindow->setSearchTiming(DiscoveryTiming{}.scaled(0.05));
        // Title, model and cross-net mode are set by hand to what the selector would leave for a
        // KT410 on Wi-Fi.
        w.mainWindow->setWindowTitle(kCaption);
        w.mainWindow->setSelectedModel("KT410");
        w.mainWindow->setCrossNetMode(0);
        UsbChannelOptions usb = usbChannelOptions(Deliverable::mgr, {}, program_.site, false);
        // Both USB roots lie in the still empty temporary directory, so no printer is found and
        // each USB read ends in "Read USB config error !".
        usb.tree = {root_ / "sys", root_ / "dev"};
        w.mgrSettingsActions->setUsbOptions(usb);
        QSignalSpy searched(w.mainWindow, &MainWindow::searchFinished);
        w.mainWindow->show();
        // The lambda gives QVERIFY the void function it has to return from.
        [&] { QVERIFY(searched.wait(10000)); }();
        return w;
    }
    static void doubleClick(const ProgramWindows& w, int row) {
        auto* view = w.mainWindow->findChild<QTableView*>("deviceList");
        view->selectRow(row);
        // The row is selected first, then a double-click on its column 1 cell is emitted.
        emit view->doubleClicked(view->model()->index(row, 1));
    }
    static int linesSaying(const ProgramWindows& w, const QString& line) {
        const QString all = w.mainWindow->findChild<QPlainTextEdit*>("messageList")->toPlainText();
        // Counts lines of the message list that equal `line` exactly.
        return static_cast<int>(all.split('\n').count(line));
    }
    // What the main window does when it becomes active again.
    static void activate(const ProgramWindows& w) {
        QEvent e(QEvent::WindowActivate);
        QApplication::sendEvent(w.mainWindow, &e);
    }

  private slots:
    void init() {
        boxes_.clear();
        installMessageBoxes(&boxes_);
        // mkdtemp rewrites the trailing X's in place, so the template has to be a writable array;
        // a null result fails init.
        char tmpl[] = "/tmp/mgr_settings_XXXXXX";
        QVERIFY(mkdtemp(tmpl));
        root_ = tmpl;
    }
    void cleanup() {
        // Lets queued events run before the directory they may look in is removed.
        QTest::qWait(0);
        fs::remove_all(root_);
        installMessageBoxes(nullptr);
    }

    void doubleClickOpensANetworkWindowPerClick() {
        FleetLab lab;
        lab.addSubnet(
            "h0", "198.51.100.1/24",
            {wifiDevice("198.51.100.20", Generation::VersionAndFramed, "KT_WIFI_PRINTER",
                        kFramedMac, "1.4.0"),
             wifiDevice("198.51.100.22", Generation::BareOld, "QX_WIFI_IFBOARD", kOldMac, "")});
        WindowSet windows;
        ProgramWindows w = start(windows);
        const DeviceTable& table = w.mainWindow->deviceTable();
        const int framed = rowOf(table, kFramedMac);
        const int old = rowOf(table, kOldMac);
        QVERIFY(framed >= 0 && old >= 0);

        doubleClick(w, framed);
        // Each double-click opens its window before emit returns.
        QCOMPARE(settingsWindows().size(), 1);
        SettingsWindow* first = settingsWindows().first();
        QCOMPARE(first->mode(), SettingsMode::Network);
        QCOMPARE(first->windowTitle(), QString(kCaption));
        // The window is given the table's record for the row, and the protocol and model it should
        // use.
        QVERIFY(first->setup().record == table.record(framed));
        // The reply came from there: the address a save goes to.
        QCOMPARE(first->setup().sourceIp, std::string("198.51.100.20"));
        QVERIFY(first->setup().framedProtocol);
        QCOMPARE(first->setup().selectedModel, std::string("KT410"));
        QCOMPARE(first->findChild<QLineEdit*>("macAddressEdit")->text(), QString(kFramedMac));
        QCOMPARE(first->findChild<QLineEdit*>("messageLine")->text(), QString("Read setting OK"));

        // The same device again, and a device of the old protocol: windows of their own.
        doubleClick(w, framed);
        w.mainWindow->findChild<QTableView*>("deviceList")->selectRow(old);
        w.mainWindow->findChild<QPushButton*>("changeSettingsButton")->click();
        const QList<SettingsWindow*> open = settingsWindows();
        // The second double-click on the same device and the button for the old device each add a
        // window: three in all.
        QCOMPARE(open.size(), 3);
        int oldWindows = 0;
        for (SettingsWindow* s : open)
            if (s->setup().record == table.record(old)) {
                ++oldWindows;
                // The old device's window is set up without the framed protocol.
                QVERIFY(!s->setup().framedProtocol);
            }
        QCOMPARE(oldWindows, 1);
        QVERIFY(boxes_.texts().empty());
    }

    void usbButtonShowsTheOneUsbWindow() {
        FleetLab lab;
        lab.addSubnet("h0", "198.51.100.1/24", {});
        WindowSet windows;
        ProgramWindows w = start(windows);
        auto* usbButton = w.mainWindow->findChild<QPushButton*>("usbSettingsButton");
        const QString line("Read settings by usb , please wait for a while...");

        usbButton->click();
        // The USB window is created on the first click and kept by the actions object.
        SettingsWindow* usb = w.mgrSettingsActions->usbWindow();
        QVERIFY(usb);
        QCOMPARE(settingsWindows(), QList<SettingsWindow*>{usb});
        QCOMPARE(usb->mode(), SettingsMode::Usb);
        QCOMPARE(usb->windowTitle(), QString(kCaption) + "(by USB Printer Class)");
        QCOMPARE(usb->setup().usb.selectedModel, std::string("KT410"));
        // The read runs in the background, so the test polls until it ends.
        QTRY_VERIFY_WITH_TIMEOUT(!usb->reading(), 10000);
        QCOMPARE(boxes_.texts(), std::vector<std::string>{"Read USB config error !"});

        // Pressed while the window is open: the same window, no new read.
        usbButton->click();
        QCOMPARE(w.mgrSettingsActions->usbWindow(), usb);
        QCOMPARE(settingsWindows().size(), 1);
        // The click is logged again even though no new read starts.
        QCOMPARE(linesSaying(w, line), 2);
        QVERIFY(!usb->reading());

        // Closed, it is only hidden; showing it again reads again.
        usb->close();
        QTest::qWait(0);
        QVERIFY(settingsWindows().isEmpty());
        usbButton->click();
        QCOMPARE(w.mgrSettingsActions->usbWindow(), usb);
        QVERIFY(usb->reading());
        QTRY_VERIFY_WITH_TIMEOUT(!usb->reading(), 10000);
        QCOMPARE(boxes_.texts().size(), std::size_t(2));
        // The reopened window read again: a second error box and a third logged line.
        QCOMPARE(linesSaying(w, line), 3);
    }

    void aWindowThatSavedOffersANewSearch() {
        FleetLab lab;
        lab.addSubnet("h0", "198.51.100.1/24",
                      {wifiDevice("198.51.100.20", Generation::VersionAndFramed, "KT_WIFI_PRINTER",
                                  kFramedMac, "1.4.0")});
        WindowSet windows;
        ProgramWindows w = start(windows);
        const std::vector<std::string> asked{"Do the broadcating again?"};

        // Closed without a save: nothing to offer.
        doubleClick(w, 0);
        settingsWindows().first()->close();
        activate(w);
        // A window closed without saving leaves nothing to ask about.
        QVERIFY(boxes_.texts().empty());

        // A real save through the window, its progress window let go.
        w.mgrSettingsActions->setSaveTiming(SettingsSaveTiming{}.scaled(0.02));
        doubleClick(w, 0);
        SettingsWindow* saved = settingsWindows().first();
        saved->findChild<QPushButton*>("writeSettingButton")->click();
        QTRY_VERIFY_WITH_TIMEOUT(!saved->saving(), 10000);
        QVERIFY(saved->saveSucceeded());
        // The only box during the save is the wait notice.
        QCOMPARE(boxes_.texts(), std::vector<std::string>{std::string(kSaveWaitNotice)});
        saved->progressWindow().close();
        saved->close();
        boxes_.clear();
        boxes_.queueAnswer(BoxAnswer::Cancel);
        // The queued Cancel answers the one question this activation asks.
        activate(w);
        QCOMPARE(boxes_.texts(), asked);

        // The USB window reports a save once: closed again without one, it
        // offers nothing.
        w.mgrSettingsActions->openUsbSettings();
        SettingsWindow* usb = w.mgrSettingsActions->usbWindow();
        QTRY_VERIFY_WITH_TIMEOUT(!usb->reading(), 10000);
        boxes_.clear();
        // A save is reported through the flag instead of a real USB write.
        usb->setSaveSucceeded(true);
        usb->close();
        boxes_.queueAnswer(BoxAnswer::Cancel);
        activate(w);
        QCOMPARE(boxes_.texts(), asked);
        w.mgrSettingsActions->openUsbSettings();
        QTRY_VERIFY_WITH_TIMEOUT(!usb->reading(), 10000);
        boxes_.clear();
        // The earlier save is not counted again after this open and close.
        usb->close();
        activate(w);
        QVERIFY(boxes_.texts().empty());
    }
};

}  // namespace

PRINTERMGR_QTEST(MgrSettingsActionsTest);

#include "mgr_settings_actions_qtest.moc"

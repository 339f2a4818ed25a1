// KT41WMgr's and QX41WMgr's main windows opening simulated Wi-Fi modules.
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableView>
#include <QtTest>

#include "devsim/discovery_server.h"
#include "mainwindow/ui/main_window.h"
#include "mainwindow/ui/program_windows.h"
#include "mainwindow/ui/wifi_device_actions.h"
#include "shell/message_boxes.h"
#include "tests/netlab/fleet_lab.h"
#include "tests/qtest_support.h"
#include "tests/test_program.h"
#include "wifi/ui/wifi_config_window.h"

using devsim::Generation;

namespace {

// Address and MAC of the KT module in the first test; the MAC is the key isOpen is asked about.
constexpr const char* kKtIp = "198.51.100.20";
constexpr const char* kKtMac = "00:11:22:33:44:01";

// Searches all widgets, not just top-level ones, and keeps the visible WifiConfigWindow instances.
QList<WifiConfigWindow*> openConfigWindows() {
    QList<WifiConfigWindow*> out;
    for (QWidget* w : QApplication::allWidgets())
        if (auto* f = qobject_cast<WifiConfigWindow*>(w); f && f->isVisible()) out << f;
    return out;
}

// A KT module record with address, mode, SSID and version but no MacAddress field, served as a
// Wi-Fi device at that address.
devsim::SimulatedDevice moduleWithoutMac(const std::string& address) {
    const auto record = devsim::buildRecord(LayoutKind::New, {{"ModelName", "KT_WIFI_PRINTER"},
                                                              {"IPAddress", address},
                                                              {"IPMode", "STATIC"},
                                                              {"WifiMode", "Infra"},
                                                              {"SSID", "shopnet"},
                                                              {"ModuleVersion", "1.4.0"}});
    return devsim::makeWifi(devsim::parseAddress(address), Generation::VersionAndFramed, record);
}

class WifiActionsTest : public QObject {
    Q_OBJECT

    ProgramContext program_ = testProgram(Deliverable::KT41WMgr);
    RecordingMessageBoxes boxes_;

    // The program's windows after their first search.
    ProgramWindows start(WindowSet& windows, Deliverable program) {
        // Also stores the chosen program's context in program_, replacing the KT41WMgr one set at
        // construction.
        ProgramWindows w = createProgramWindows(windows, program_ = testProgram(program));
        // Search and Wi-Fi timings both run at a twentieth of their defaults.
        w.mainWindow->setSearchTiming(DiscoveryTiming{}.scaled(0.05));
        w.wifiActions->setTiming(WifiTiming{}.scaled(0.05));
        QSignalSpy searched(w.mainWindow, &MainWindow::searchFinished);
        w.mainWindow->show();
        // QVERIFY expands to a bare return on failure, which a function returning ProgramWindows
        // cannot use, so it runs inside a void lambda and start() still returns the windows.
        [&] { QVERIFY(searched.wait(10000)); }();
        return w;
    }
    static QTableView* deviceList(const ProgramWindows& w) {
        return w.mainWindow->findChild<QTableView*>("deviceList");
    }
    // Selects the row first, then emits doubleClicked for its column 1 index, reaching the view's
    // handler without mouse events.
    static void doubleClick(const ProgramWindows& w, int row) {
        QTableView* view = deviceList(w);
        view->selectRow(row);
        emit view->doubleClicked(view->model()->index(row, 1));
    }

  private slots:
    void init() {
        boxes_.clear();
        installMessageBoxes(&boxes_);
    }
    void cleanup() {
        for (WifiConfigWindow* f : openConfigWindows()) f->close();
        QTest::qWait(0);
        installMessageBoxes(nullptr);
    }

    void kt41OpensAModuleOnceSavesItAndFindsItAgain() {
        FleetLab lab;
        lab.addSubnet(
            "h0", "198.51.100.1/24",
            {wifiDevice(kKtIp, Generation::VersionAndFramed, "KT_WIFI_PRINTER", kKtMac, "1.4.0")});
        WindowSet windows;
        ProgramWindows w = start(windows, Deliverable::KT41WMgr);
        // The first search listed the one module at row 0; changeSettingsButton acts on the
        // selected row.
        deviceList(w)->selectRow(0);
        child<QPushButton>(w.mainWindow, "changeSettingsButton")->click();
        QCOMPARE(openConfigWindows().size(), 1);
        WifiConfigWindow* config = openConfigWindows().first();
        QCOMPARE(config->windowTitle(),
                 QString("Corvanti WI-FI Printer Manager v1.23 - Configuration Utility"));
        // The main window now records the module's MAC as open.
        QVERIFY(w.mainWindow->isOpen(kKtMac));
        QCOMPARE(child<QLineEdit>(config, "ssidEdit")->text(), QString("shopnet"));

        // A second opening is refused while the window is open.
        doubleClick(w, 0);
        // Double-clicking the same row while its window is open shows one message box and opens no
        // second window.
        QCOMPARE(boxes_.texts(), std::vector<std::string>{"already selected"});
        QCOMPARE(openConfigWindows().size(), 1);

        child<QLineEdit>(config, "ssidEdit")->setText("backoffice");
        // Saving writes the new SSID to the simulated module; the message line reports success
        // once the write is done.
        child<QPushButton>(config, "saveButton")->click();
        QTRY_COMPARE_WITH_TIMEOUT(child<QLineEdit>(config, "messageLine")->text(),
                                  QString("Save to Module OK"), 10000);
        child<QPushButton>(config, "abortButton")->click();  // "Exit"
        // The open mark is already cleared right after Exit; the window's removal is checked only
        // after the zero wait.
        QVERIFY(!w.mainWindow->isOpen(kKtMac));
        QTest::qWait(0);
        QVERIFY(openConfigWindows().isEmpty());

        // The next search lists the module with what was written, and it opens again.
        w.mainWindow->startSearch(true, {});
        const DeviceTable& table = w.mainWindow->deviceTable();
        QCOMPARE(table.rowCount(), 1);
        // The SSID column shows the value saved above, so the search read the module again.
        QCOMPARE(table.cell(0, table.columnOf(ColumnField::SSID)), std::string("backoffice"));
        doubleClick(w, 0);
        QCOMPARE(openConfigWindows().size(), 1);
        QCOMPARE(child<QLineEdit>(openConfigWindows().first(), "ssidEdit")->text(),
                 QString("backoffice"));
        // Still only the box from the refused double-click: reopening after Exit was not refused.
        QCOMPARE(boxes_.texts().size(), std::size_t(1));
    }

    // A QX41WMgr program opens a BareOld module, whose MAC is dash-separated, by double-click.
    void qx41OpensItsEarlierForm() {
        FleetLab lab;
        lab.addSubnet("h0", "198.51.100.1/24",
                      {wifiDevice("198.51.100.22", Generation::BareOld, "QX_WIFI_IFBOARD",
                                  "00-11-22-33-44-03", "")});
        WindowSet windows;
        ProgramWindows w = start(windows, Deliverable::QX41WMgr);
        doubleClick(w, 0);
        QCOMPARE(openConfigWindows().size(), 1);
        WifiConfigWindow* config = openConfigWindows().first();
        QCOMPARE(config->windowTitle(), QString("Corvanti LAN / WI-FI POS Printer Manager  v1.13 - "
                                                "Configuration Utility"));
        // The QX form's first page is titled Basic Settings.
        QCOMPARE(child<QTabWidget>(config, "pages")->tabText(0), QString("Basic Settings"));
        // The open mark uses the MAC as the module reported it, dashes included.
        QVERIFY(w.mainWindow->isOpen("00-11-22-33-44-03"));
        config->close();
        // Closing the window directly, not through Exit, also clears the mark.
        QVERIFY(!w.mainWindow->isOpen("00-11-22-33-44-03"));
    }

    void aRowWithoutMacOpensNothing() {
        // The address cell is the reply's sender and never empty; a module
        // may still report no MAC.
        FleetLab lab;
        // The module's row is still listed although it has no MAC.
        lab.addSubnet("h0", "198.51.100.1/24", {moduleWithoutMac("198.51.100.31")});
        WindowSet windows;
        ProgramWindows w = start(windows, Deliverable::KT41WMgr);
        QCOMPARE(w.mainWindow->deviceTable().rowCount(), 1);
        doubleClick(w, 0);
        QVERIFY(openConfigWindows().isEmpty());
        // No empty key was marked open for the row without MAC.
        QVERIFY(!w.mainWindow->isOpen(""));
        // Nothing opens and no message is shown either.
        QVERIFY(boxes_.texts().empty());
    }
};

}  // namespace

PRINTERMGR_QTEST(WifiActionsTest);

#include "wifi_actions_qtest.moc"

// KT41WMgr's and QX41WMgr's tree item "ChangeSettingByUSB": each click opens
// a new USB settings window that reads the printer attached by USB.
#include <QApplication>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>
#include <memory>

#include "devsim/simulated_device.h"
#include "devsim/usb_printer.h"
#include "mainwindow/ui/main_window.h"
#include "mainwindow/ui/program_windows.h"
#include "mainwindow/ui/usb_window_actions.h"
#include "shell/message_boxes.h"
#include "tests/netlab/fleet_lab.h"
#include "tests/qtest_support.h"
#include "tests/test_program.h"
#include "usb/ui/wifi_manager_usb_window.h"

namespace {

// Collects the visible top-level ManagerUsbWindow widgets, so closed ones drop out and the count
// is the number of windows still shown.
QList<ManagerUsbWindow*> usbWindows() {
    QList<ManagerUsbWindow*> out;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* u = qobject_cast<ManagerUsbWindow*>(w); u && u->isVisible()) out << u;
    return out;
}

// Emits itemClicked directly on the named child of the functionTree's first top-level item, so no
// geometry or mouse events are involved; QFAIL reports a missing item and returns.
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

class UsbWindowActionsTest : public QObject {
    Q_OBJECT

    RecordingMessageBoxes boxes_;

  private slots:
    void init() {
        boxes_.clear();
        installMessageBoxes(&boxes_);
    }
    void cleanup() {
        for (ManagerUsbWindow* w : usbWindows()) w->close();
        // A zero wait runs the event loop, so closed windows with WA_DeleteOnClose are deleted
        // before the next test starts.
        QTest::qWait(0);
        installMessageBoxes(nullptr);
    }

    void everyClickOpensANewWindowThatReadsThePrinter() {
        struct Case {
            Deliverable program;
            std::size_t printerRow;  // in kUsbModels
            QString caption;
        };
        const Case cases[] = {
            {Deliverable::KT41WMgr, 3,
             "Corvanti WI-FI Printer Manager v1.23(by USB Printer Class)"},
            {Deliverable::QX41WMgr, 0,
             "Corvanti LAN / WI-FI POS Printer Manager  v1.13(by USB Printer Class)"},
        };
        for (const Case& c : cases) {
            // Used as the QVERIFY2 message, so a failure names the program of the case.
            const QByteArray name(deliverableName(c.program).data());
            QTemporaryDir dir;
            QVERIFY(dir.isValid());
            // The temporary directory is the root of the simulated device tree: the printer is
            // created under it and the channel options aim the USB search at its sys and dev
            // subdirectories.
            const std::filesystem::path root = dir.path().toStdString();
            const SiteSettings site = defaultSiteSettings();
            devsim::UsbPrinterSetup setup;
            // Model and product id come from the same printerRow, together with the site's vendor
            // id, so the simulated printer is described by one matching row.
            setup.model = std::string(kUsbModels[c.printerRow]);
            setup.vendorId = site.usbVendorId;
            setup.productId = site.usbProductIds[c.printerRow];
            // The settings record the printer answers with; its DeviceName is what each window
            // must show after reading.
            setup.record = devsim::buildRecord(LayoutKind::Old, {{"ModelName", "QX_WIFI_IFBOARD"},
                                                                 {"DeviceName", "Till 1"},
                                                                 {"IPMode", "STATIC"},
                                                                 {"WifiMode", "Infra"},
                                                                 {"SSID", "shopnet"}});
            devsim::UsbPrinter printer(root, setup);

            // One subnet with no devices, so the main window's network search finds nothing.
            FleetLab lab;
            lab.addSubnet("h0", "198.51.100.1/24", {});
            WindowSet windows;
            ProgramContext context = testProgram(c.program);
            ProgramWindows w = createProgramWindows(windows, context);
            QVERIFY2(w.usbActions, name);
            UsbChannelOptions options = usbChannelOptions(c.program, {}, site, false);
            options.tree = {root / "sys", root / "dev"};
            w.usbActions->setChannelOptions(options);
            // Both the search and everything after it run at a twentieth of the default timing.
            w.mainWindow->setSearchTiming(DiscoveryTiming{}.scaled(0.05));
            // After the search every opening starts with.
            QSignalSpy searched(w.mainWindow, &MainWindow::searchFinished);
            w.mainWindow->show();
            QVERIFY2(searched.wait(10000), name);

            // Two clicks in a row, without waiting for the first window to read; each must open a
            // window of its own.
            clickTreeItem(*w.mainWindow, "ChangeSettingByUSB");
            clickTreeItem(*w.mainWindow, "ChangeSettingByUSB");
            const QList<ManagerUsbWindow*> opened = usbWindows();
            QCOMPARE(opened.size(), 2);
            QVERIFY2(opened[0] != opened[1], name);
            for (ManagerUsbWindow* u : opened) {
                QCOMPARE(u->windowTitle(), c.caption);
                QVERIFY2(!u->isModal(), name);
                // WA_DeleteOnClose is what lets cleanup and the closes below free the windows.
                QVERIFY2(u->testAttribute(Qt::WA_DeleteOnClose), name);
                // Each window reads the printer by itself; QTRY polls up to 15 s for that read to
                // finish.
                QTRY_COMPARE_WITH_TIMEOUT(u->findChild<QLineEdit*>("messageLine")->text(),
                                          QString("Read setting OK"), 15000);
                QCOMPARE(u->findChild<QLineEdit*>("deviceNameEdit")->text(), QString("Till 1"));
            }
            // Two windows, two reads: the simulated printer counted one read command per window.
            QCOMPARE(printer.readCommands(), 2);
            // No message box was shown during either opening or read.
            QVERIFY(boxes_.texts().empty());
            for (ManagerUsbWindow* u : opened) u->close();
            QTest::qWait(0);
            // After the zero wait no visible USB window remains.
            QVERIFY(usbWindows().isEmpty());
        }
    }
};

}  // namespace

PRINTERMGR_QTEST(UsbWindowActionsTest);

#include "usb_window_actions_qtest.moc"

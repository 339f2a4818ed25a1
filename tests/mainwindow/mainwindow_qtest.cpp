// The main windows of the four programs against simulated fleets in the lab.
#include <QComboBox>
#include <QDir>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

#include "mainwindow/ui/program_windows.h"
#include "mainwindow/ui/main_window.h"
#include "mainwindow/ui/search_by_ip_dialog.h"
#include "mainwindow/ui/search_progress_window.h"
#include "launcher/launcher.h"
#include "shell/message_boxes.h"
#include "shell/switches.h"
#include "launcher/ui/model_selector_window.h"
#include "tests/netlab/fleet_lab.h"
#include "tests/qtest_support.h"
#include "tests/test_program.h"
#include "widgets/ip_address_edit.h"

using devsim::Generation;

namespace {

const DiscoveryTiming kFastSearch = DiscoveryTiming{}.scaled(0.05);

QStringList treeItems(MainWindow& w) {
    auto* tree = w.findChild<QTreeWidget*>("funcTreeView");
    QStringList items;
    if (tree->topLevelItemCount() == 0) return items;
    QTreeWidgetItem* root = tree->topLevelItem(0);
    for (int i = 0; i < root->childCount(); ++i) items << root->child(i)->text(0);
    return items;
}

void clickTreeItem(MainWindow& w, const QString& text) {
    auto* tree = w.findChild<QTreeWidget*>("funcTreeView");
    QTreeWidgetItem* root = tree->topLevelItem(0);
    for (int i = 0; i < root->childCount(); ++i)
        if (root->child(i)->text(0) == text) {
            emit tree->itemClicked(root->child(i), 0);
            return;
        }
    QFAIL(qPrintable("no tree item " + text));
}

QSet<QString> column(MainWindow& w, ColumnField field) {
    QSet<QString> out;
    const DeviceTable& t = w.deviceTable();
    for (int r = 0; r < t.rowCount(); ++r)
        out << QString::fromStdString(t.cell(r, t.columnOf(field)));
    return out;
}

// Answers the search dialog with an address, then OK.
ModalWatcher answerSearchDialog(quint32 address) {
    return ModalWatcher([address](QWidget* w) {
        auto* dlg = qobject_cast<SearchByIpDialog*>(w);
        if (!dlg) return;
        dlg->findChild<IpAddressEdit*>()->setAddress(address);
        for (auto* b : dlg->findChildren<QPushButton*>())
            if (b->text() == "OK") b->click();
    });
}

std::vector<devsim::SimulatedDevice> mixedFleet() {
    return {wifiDevice("198.51.100.20", Generation::VersionAndFramed, "KT_WIFI_PRINTER",
                       "00:11:22:33:44:01", "1.4.0"),
            wifiDevice("198.51.100.21", Generation::FramedOnly, "QX5300 WI-FI",
                       "00:11:22:33:44:02", "1.3.3"),
            wifiDevice("198.51.100.22", Generation::BareOld, "QX_WIFI_IFBOARD",
                       "00:11:22:33:44:03", ""),
            lanDevice("198.51.100.40", 1), lanDevice("198.51.100.41", 2)};
}

class MainWindowTest : public QObject {
    Q_OBJECT

    ProgramContext program_ = testProgram(Deliverable::mgr);

private slots:
    void init() {
        boxes_.clear();
        installMessageBoxes(&boxes_);
        QVERIFY(workDir_.isValid());
        QDir::setCurrent(workDir_.path());
        QFile::remove("modelno.dat");
    }
    void cleanup() {
        installMessageBoxes(nullptr);
        program_ = testProgram(Deliverable::mgr);
    }

    void mgrOpensThroughTheSelectorAndSearchesByItself() {
        FleetLab lab;
        lab.addSubnet("h0", "198.51.100.1/24", mixedFleet());
        WindowSet windows;
        RecordingProcessStarter starter;
        ProgramWindows w = createMgrWindows(windows, program_ = testProgram(Deliverable::mgr), starter);
        w.mainForm->setSearchTiming(kFastSearch);
        QSignalSpy searched(w.mainForm, &MainWindow::searchFinished);
        w.form3->show();
        auto* models = w.form3->findChild<QComboBox*>("CMB_DeviceList");
        models->setCurrentIndex(models->findText("QX4200"));
        w.form3->findChild<QPushButton*>("Button2")->click();  // Wi-Fi: mgr's own window

        QVERIFY(w.mainForm->isVisible());
        QVERIFY(!w.form3->isVisible());
        QCOMPARE(w.mainForm->windowTitle(), QString("Corvanti LAN / Wi-Fi Printer Manager v2.02b"));
        QCOMPARE(w.mainForm->selectedModel(), QString("QX4200"));
        QCOMPARE(w.mainForm->crossNetMode(), 0);
        QVERIFY(starter.calls.empty());

        QVERIFY(searched.wait(10000));
        QCOMPARE(column(*w.mainForm, ColumnField::MacAddress),
                 (QSet<QString>{"00:11:22:33:44:01", "00:11:22:33:44:02", "00:11:22:33:44:03"}));
        QCOMPARE(w.mainForm->findChild<QTableView*>("deviceListView")->model()->rowCount(), 3);
        QVERIFY(!saveScreenshot(w.mainForm, "TmainForm-mgr").isEmpty());

        // Search By IP lists only the device at that address.
        auto answer = answerSearchDialog(0xC6336416);  // 198.51.100.22
        w.mainForm->findChild<QPushButton*>("BTN_SearchByIP")->click();
        QCOMPARE(searched.count(), 2);
        QCOMPARE(column(*w.mainForm, ColumnField::MacAddress),
                 QSet<QString>{"00:11:22:33:44:03"});

        // Closing the main window closes the hidden selector too.
        QSignalSpy selectorGone(w.form3, &QObject::destroyed);
        w.mainForm->close();
        QVERIFY(!w.form3->isVisible());
        QVERIFY(boxes_.boxes().empty());
    }

    void lanManagerOffersUpgradeAndRebootOnlyAfterFindingDevices() {
        FleetLab lab;
        lab.addSubnet("h0", "198.51.100.1/24", {lanDevice("198.51.100.40", 1)});
        lab.addSubnet("h1", "203.0.113.1/24", {});
        WindowSet windows;
        ProgramWindows w = createProgramWindows(windows, program_ = testProgram(Deliverable::QXLanMgr));
        w.mainForm->setSearchTiming(kFastSearch);
        QSignalSpy searched(w.mainForm, &MainWindow::searchFinished);
        w.mainForm->show();
        QVERIFY(searched.wait(10000));
        QCOMPARE(treeItems(*w.mainForm),
                 (QStringList{"Broadcast", "Search by IP", "Upgrade", "Reboot"}));
        QCOMPARE(w.mainForm->windowTitle(), QString(" Corvanti LAN POS Printer Manager  v1.08e"));
        QVERIFY(!saveScreenshot(w.mainForm, "TmainForm-QXLanMgr").isEmpty());

        // Two clicks on "Broadcast" are two searches; the items stay single.
        clickTreeItem(*w.mainForm, "Broadcast");
        clickTreeItem(*w.mainForm, "Broadcast");
        QCOMPARE(searched.count(), 3);
        QCOMPARE(treeItems(*w.mainForm),
                 (QStringList{"Broadcast", "Search by IP", "Upgrade", "Reboot"}));
        auto* tree = w.mainForm->findChild<QTreeWidget*>("funcTreeView");
        QCOMPARE(tree->currentItem(), tree->topLevelItem(0));

        // Upgrade and Reboot want a device, and one without an open configuration window.
        clickTreeItem(*w.mainForm, "Reboot");
        QCOMPARE(boxes_.texts(), std::vector<std::string>{"please select a device first"});
        auto* view = w.mainForm->findChild<QTableView*>("deviceListView");
        view->selectRow(0);
        QVERIFY(w.mainForm->findChild<QPushButton*>("Button1")->isEnabled());
        QSignalSpy reboot(w.mainForm, &MainWindow::rebootRequested);
        QVERIFY(w.mainForm->markOpen("00:90:E8:00:00:01"));
        QVERIFY(!w.mainForm->markOpen("00:90:E8:00:00:01"));  // the caller says "already selected"
        QCOMPARE(view->model()->data(view->model()->index(0, 1), Qt::ForegroundRole).value<QBrush>().color(),
                 QColor(Qt::blue));
        clickTreeItem(*w.mainForm, "Upgrade");
        QCOMPARE(boxes_.texts().back(), std::string("please exit from configuration utility"));
        w.mainForm->markClosed("00:90:E8:00:00:01");
        QVERIFY(!view->model()->data(view->model()->index(0, 1), Qt::ForegroundRole).isValid());
        {
            // The module is protected: its password prompt comes up, and is cancelled.
            ModalWatcher cancelPrompt([](QWidget* modal) {
                if (auto* dlg = qobject_cast<QDialog*>(modal)) dlg->reject();
            });
            clickTreeItem(*w.mainForm, "Reboot");
        }
        QCOMPARE(reboot.count(), 1);
        QCOMPARE(reboot.first().first().toInt(), 0);

        // A search that finds nothing takes both away again.
        lab.subnets[0]->thread.request_stop();
        lab.subnets[0]->thread.join();
        clickTreeItem(*w.mainForm, "Broadcast");
        QCOMPARE(searched.count(), 4);
        QCOMPARE(w.mainForm->deviceTable().rowCount(), 0);
        QCOMPARE(treeItems(*w.mainForm), (QStringList{"Broadcast", "Search by IP"}));
        QVERIFY(!w.mainForm->findChild<QPushButton*>("Button1")->isEnabled());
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
            WindowSet windows;
            ProgramWindows w = createProgramWindows(windows, program_ = testProgram(c.program));
            w.mainForm->setSearchTiming(kFastSearch);
            QSignalSpy searched(w.mainForm, &MainWindow::searchFinished);
            w.mainForm->show();
            QVERIFY(searched.wait(10000));
            QCOMPARE(column(*w.mainForm, ColumnField::MacAddress), c.macs);
            QCOMPARE(treeItems(*w.mainForm), c.tree);
            QCOMPARE(w.mainForm->windowTitle(), QString(c.caption));
            QCOMPARE(program_.switches.usbMode, 1);
            QVERIFY(!saveScreenshot(w.mainForm,
                                    "TmainForm-" + QString(deliverableName(c.program).data()))
                         .isEmpty());
            w.mainForm->close();
        }
    }

    void mgrOffersANewSearchOnceAfterSettingsWereWritten() {
        FleetLab lab;
        lab.addSubnet("h0", "198.51.100.1/24", mixedFleet());
        WindowSet windows;
        ProgramWindows w = createProgramWindows(windows, program_ = testProgram(Deliverable::mgr));
        w.mainForm->setSearchTiming(kFastSearch);
        QSignalSpy searched(w.mainForm, &MainWindow::searchFinished);
        w.mainForm->show();
        QVERIFY(searched.wait(10000));

        auto activate = [&] {
            QEvent e(QEvent::WindowActivate);
            QApplication::sendEvent(w.mainForm, &e);
        };
        w.mainForm->setAskRebroadcast(true);
        boxes_.queueAnswer(BoxAnswer::Cancel);
        activate();
        activate();  // asked once only
        QCOMPARE(boxes_.boxes().size(), std::size_t{1});
        QCOMPARE(boxes_.boxes()[0].caption, std::string("Broadcast"));
        QCOMPARE(boxes_.boxes()[0].text, std::string("Do the broadcating again?"));
        QCOMPARE(boxes_.boxes()[0].buttons, BoxButtons::OkCancel);
        QTest::qWait(50);
        QCOMPARE(searched.count(), 1);

        w.mainForm->setAskRebroadcast(true);
        activate();  // answered OK
        QVERIFY(searched.wait(10000));
        QCOMPARE(searched.count(), 2);
    }

    void withoutHostAddressesEveryActionIsRefused() {
        FleetLab lab;  // no interface but loopback
        WindowSet windows;
        ProgramWindows w = createProgramWindows(windows, program_ = testProgram(Deliverable::QXLanMgr));
        QSignalSpy searched(w.mainForm, &MainWindow::searchFinished);
        w.mainForm->show();
        QTRY_COMPARE(boxes_.texts(), std::vector<std::string>{"get local ip failed"});
        QVERIFY(!w.mainForm->networkReady());
        clickTreeItem(*w.mainForm, "Broadcast");
        QCOMPARE(boxes_.texts().back(), std::string("some error occur during network startup"));
        QTest::qWait(700);  // past the moment the automatic search would have started
        QCOMPARE(searched.count(), 0);
        QVERIFY(w.mainForm->findChild<QPlainTextEdit*>("msgMemo")->toPlainText().contains(
            "no valid host ip"));
    }

private:
    RecordingMessageBoxes boxes_;
    QTemporaryDir workDir_;
};

}  // namespace

PRINTERMGR_QTEST(MainWindowTest);

#include "mainwindow_qtest.moc"

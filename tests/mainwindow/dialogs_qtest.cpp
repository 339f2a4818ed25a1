/*
 * Qt Test suites for the search-by-IP dialog, the standard progress window, and the WorkerRunner
 * that runs a worker under that window. Each test builds the widget, drives it with synthetic keys
 * and clicks, then checks visibility, the QDialog result code and any message boxes. While a
 * RecordedBoxes is alive, message boxes are captured by a recorder instead of shown, so tests can
 * read their caption, text and icon. Controls are looked up by object name through a helper that
 * aborts the run if a name is absent.
 */
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <condition_variable>
#include <mutex>
#include <stdexcept>

#include "mainwindow/ui/search_by_ip_dialog.h"
#include "shell/message_boxes.h"
#include "shell/ui/standard_progress_window.h"
#include "shell/ui/worker_runner.h"
#include "tests/qtest_support.h"

// Registers Deliverable with the meta-type system so it can be a QTest data column, as used by
// addColumn<Deliverable> and QFETCH below.
Q_DECLARE_METATYPE(Deliverable)

namespace {

// Looks a control up by object name. qFatal stops the whole run rather than failing one test, so a
// renamed control is reported at once instead of surfacing as a null dereference.
template <class T>
T* child(const QWidget& w, const char* name) {
    T* found = w.findChild<T*>(QString::fromLatin1(name));
    if (!found) qFatal("no control %s", name);
    return found;
}

// Builds the names octet0 to octet3 from the index, so only 0 to 3 name existing fields.
QLineEdit* octet(const QWidget& w, int i) {
    return child<QLineEdit>(w, QStringLiteral("octet%1").arg(i).toLatin1().constData());
}

// Returns true only once the window is active; the typing helpers send keys to the focus widget,
// which they can only reach in an active window.
bool showActive(QWidget& window) {
    window.show();
    window.activateWindow();
    return QTest::qWaitForWindowActive(&window);
}

// The focus widget is fetched again for every key, so if the dialog moves focus while a dotted
// address is typed, the next key follows it. Characters outside Latin-1 become 0.
void typeKeys(const QString& keys) {
    for (QChar c : keys) QTest::keyClick(QApplication::focusWidget(), c.toLatin1());
}

// Installs a recorder for the message boxes of one test.
struct RecordedBoxes {
    // RAII wrapper: the destructor uninstalls the recorder even when a failing QVERIFY returns
    // from the test early.
    RecordingMessageBoxes rec;
    RecordedBoxes() { installMessageBoxes(&rec); }
    ~RecordedBoxes() { installMessageBoxes(nullptr); }
};

class SearchByIpDialogTest : public QObject {
    Q_OBJECT
  private slots:
    void okChecksTheAddress_data() {
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("result");  // empty: refused, the dialog stays
        QTest::newRow("blank") << ""
                               << "";
        QTest::newRow("0.0.0.0") << "0.0.0.0"
                                 << "";
        QTest::newRow("255.255.255.255") << "255.255.255.255"
                                         << "";
        QTest::newRow("clamped to all ones") << "999.999.999.999"
                                             << "";
        QTest::newRow("device") << "192.0.2.7"
                                << "192.0.2.7";
        QTest::newRow("blank fields read as 0") << "10"
                                                << "10.0.0.0";
        QTest::newRow("leading zeros dropped") << "010.000.002.007"
                                               << "10.0.2.7";
    }
    // A refusal must show exactly one Warning box and leave the dialog open with no address. An
    // acceptance must show no box, hide the dialog and report the normalised address.
    void okChecksTheAddress() {
        QFETCH(QString, keys);
        QFETCH(QString, result);
        RecordedBoxes boxes;
        SearchByIpDialog dlg;
        QVERIFY(showActive(dlg));
        // Focus must start in the first octet, or the typed keys would land in another field.
        QCOMPARE(QApplication::focusWidget(), octet(dlg, 0));

        typeKeys(keys);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);  // OK is the default

        if (result.isEmpty()) {
            const auto shown = boxes.rec.boxes();
            QCOMPARE(shown.size(), std::size_t{1});
            QCOMPARE(shown[0].caption, std::string("Error"));
            QCOMPARE(shown[0].text, std::string("invalid IP address"));
            QCOMPARE(shown[0].icon, BoxIcon::Warning);
            QVERIFY(dlg.isVisible());
            QVERIFY(dlg.address().isEmpty());
        } else {
            QVERIFY(boxes.rec.boxes().empty());
            QVERIFY(!dlg.isVisible());
            QCOMPARE(dlg.result(), int(QDialog::Accepted));
            QCOMPARE(dlg.address(), result);
        }
    }

    // After a refusal the typed octets stay. Changing only the last field to 254 makes OK succeed,
    // and the box count stays at one, so the second OK shows nothing new.
    void refusedAddressCanBeCorrected() {
        RecordedBoxes boxes;
        SearchByIpDialog dlg;
        QVERIFY(showActive(dlg));
        typeKeys("255.255.255.255");
        QTest::mouseClick(child<QPushButton>(dlg, "okButton"), Qt::LeftButton);
        QVERIFY(dlg.isVisible());

        child<QLineEdit>(dlg, "octet3")->setText("254");
        QTest::mouseClick(child<QPushButton>(dlg, "okButton"), Qt::LeftButton);
        QVERIFY(!dlg.isVisible());
        QCOMPARE(dlg.address(), QStringLiteral("255.255.255.254"));
        QCOMPARE(boxes.rec.boxes().size(), std::size_t{1});
    }

    // The int selects the way out: 0 clicks Cancel, 1 calls close(), 2 presses Escape.
    void cancelAndCloseReject_data() {
        QTest::addColumn<int>("how");
        QTest::newRow("Cancel button") << 0;
        QTest::newRow("close box") << 1;
        QTest::newRow("Escape") << 2;
    }
    // A valid address is typed first, so the test shows that each way out discards it: the result
    // is Rejected, the address is empty and no box appears.
    void cancelAndCloseReject() {
        QFETCH(int, how);
        RecordedBoxes boxes;
        SearchByIpDialog dlg;
        QVERIFY(showActive(dlg));
        typeKeys("192.0.2.7");
        if (how == 0) QTest::mouseClick(child<QPushButton>(dlg, "cancelButton"), Qt::LeftButton);
        if (how == 1) dlg.close();
        if (how == 2) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QVERIFY(!dlg.isVisible());
        QCOMPARE(dlg.result(), int(QDialog::Rejected));
        QVERIFY(dlg.address().isEmpty());
        QVERIFY(boxes.rec.boxes().empty());
    }

    // The same dialog object is shown a second time after an accepted address. All four fields
    // must be empty again, focus back in octet0, and the earlier address cleared.
    void everyShowingStartsEmpty() {
        RecordedBoxes boxes;
        SearchByIpDialog dlg;
        QVERIFY(showActive(dlg));
        typeKeys("192.0.2.7");
        QTest::mouseClick(child<QPushButton>(dlg, "okButton"), Qt::LeftButton);
        QCOMPARE(dlg.address(), QStringLiteral("192.0.2.7"));

        QVERIFY(showActive(dlg));
        for (int i = 0; i < 4; ++i) QVERIFY(octet(dlg, i)->text().isEmpty());
        QCOMPARE(QApplication::focusWidget(), octet(dlg, 0));
        QVERIFY(dlg.address().isEmpty());
    }

    // Passes only if saveScreenshot returns a non-empty string for the filled-in dialog.
    void screenshot() {
        RecordedBoxes boxes;
        SearchByIpDialog dlg;
        QVERIFY(showActive(dlg));
        typeKeys("192.0.2.7");
        QVERIFY(!saveScreenshot(&dlg, "SearchByIpDialog").isEmpty());
    }
};

class StandardProgressWindowTest : public QObject {
    Q_OBJECT
  private slots:
    // Whether Cancel is still enabled after the close depends on the program: the KT41WMgr and
    // QX41WMgr rows expect it disabled, the mgr and QXLanMgr rows expect it enabled. For mgr,
    // setMayClose does not change this.
    void cancelRejectsInEveryProgram_data() {
        QTest::addColumn<Deliverable>("who");
        QTest::addColumn<bool>("mayClose");
        QTest::addColumn<bool>("enabledAfterClose");
        QTest::newRow("mgr") << Deliverable::mgr << false << true;
        QTest::newRow("mgr, may close") << Deliverable::mgr << true << true;
        QTest::newRow("KT41WMgr") << Deliverable::KT41WMgr << false << false;
        QTest::newRow("QX41WMgr") << Deliverable::QX41WMgr << false << false;
        QTest::newRow("QXLanMgr") << Deliverable::QXLanMgr << false << true;
    }
    // Cancel must hide the form with Rejected and set isClosed. Showing the form again must clear
    // isClosed.
    void cancelRejectsInEveryProgram() {
        QFETCH(Deliverable, who);
        QFETCH(bool, mayClose);
        QFETCH(bool, enabledAfterClose);
        StandardProgressWindow form(who);
        form.setMayClose(mayClose);
        form.show();
        QVERIFY(!form.isClosed());
        auto* cancel = child<QPushButton>(form, "cancelButton");
        QTest::mouseClick(cancel, Qt::LeftButton);
        QVERIFY(!form.isVisible());
        QCOMPARE(form.result(), int(QDialog::Rejected));
        QVERIFY(form.isClosed());
        QCOMPARE(cancel->isEnabled(), enabledAfterClose);

        form.show();
        QVERIFY(!form.isClosed());
    }

    // QTRY_VERIFY_WITH_TIMEOUT keeps spinning the event loop and polls for up to 5000 ms until
    // Cancel is enabled again.
    void wifiCancelComesBackAfterTheClose() {
        StandardProgressWindow form(Deliverable::KT41WMgr);
        form.show();
        auto* cancel = child<QPushButton>(form, "cancelButton");
        QTest::mouseClick(cancel, Qt::LeftButton);
        QVERIFY(!form.isVisible());
        QVERIFY(!cancel->isEnabled());
        // Not at once: only once the event loop has run the pause.
        QCoreApplication::processEvents();
        QVERIFY(!cancel->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(cancel->isEnabled(), 5000);
    }

    // setCloseTickInterval(1) shortens the tick so the ten ticks pass quickly. Nine true entries
    // followed by a false one show that the form stayed visible through ticks one to nine and was
    // hidden on the tenth. The second round proves that startCloseTimer counts from zero again and
    // that the timer is stopped after each close.
    void closeTimerClosesOnTheTenthTick() {
        StandardProgressWindow form(Deliverable::mgr);
        form.setCloseTickInterval(1);
        auto* timer = child<QTimer>(form, "closeTimer");
        QVERIFY(!timer->isActive());
        QList<bool> visibleAfterTick;
        connect(timer, &QTimer::timeout, &form, [&] { visibleAfterTick << form.isVisible(); });

        for (int round = 0; round < 2; ++round) {
            visibleAfterTick.clear();
            form.show();
            form.startCloseTimer();
            QTRY_VERIFY(!form.isVisible());
            QCOMPARE(visibleAfterTick.size(), 10);
            QCOMPARE(visibleAfterTick.count(true), 9);
            QVERIFY(!visibleAfterTick.last());
            QCOMPARE(form.result(), int(QDialog::Rejected));
            QVERIFY(form.isClosed());
            QVERIFY(!timer->isActive());
        }
    }

    // The default tick is 1000. A close through done() must stop a running close timer.
    void closingStopsTheCloseTimer() {
        StandardProgressWindow form(Deliverable::mgr);
        auto* timer = child<QTimer>(form, "closeTimer");
        QCOMPARE(timer->interval(), 1000);
        form.show();
        form.startCloseTimer();
        QVERIFY(timer->isActive());
        form.done(QDialog::Accepted);
        QVERIFY(!timer->isActive());
    }

    // The bar is clamped to 0..100. For example, 95 plus a step of 10 gives 100, not 105, and
    // stepBy(-70) from 20 gives 0, not -50.
    void barStaysInRange_data() {
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("stepSize");
        QTest::addColumn<QString>("op");
        QTest::addColumn<int>("arg");
        QTest::addColumn<int>("expected");
        QTest::newRow("step") << 30 << 10 << "step" << 0 << 40;
        QTest::newRow("step stops at 100") << 95 << 10 << "step" << 0 << 100;
        QTest::newRow("other step size") << 0 << 25 << "step" << 0 << 25;
        QTest::newRow("stepBy 1000 fills") << 20 << 10 << "stepBy" << 1000 << 100;
        QTest::newRow("stepBy below 0") << 20 << 10 << "stepBy" << -70 << 0;
        QTest::newRow("position") << 20 << 10 << "setPosition" << 25 << 25;
        QTest::newRow("position above 100") << 20 << 10 << "setPosition" << 150 << 100;
        QTest::newRow("position below 0") << 20 << 10 << "setPosition" << -5 << 0;
    }
    // The default step size of 10 is checked before the row's own step size replaces it.
    void barStaysInRange() {
        QFETCH(int, start);
        QFETCH(int, stepSize);
        QFETCH(QString, op);
        QFETCH(int, arg);
        QFETCH(int, expected);
        StandardProgressWindow form(Deliverable::mgr);
        auto* bar = child<QProgressBar>(form, "progressBar");
        QCOMPARE(bar->minimum(), 0);
        QCOMPARE(bar->maximum(), 100);
        QCOMPARE(form.stepSize(), 10);
        form.setPosition(start);
        form.setStepSize(stepSize);
        if (op == "step") form.step();
        if (op == "stepBy") form.stepBy(arg);
        if (op == "setPosition") form.setPosition(arg);
        QCOMPARE(bar->value(), expected);
    }

    // prepareForSearch must clear the message and set the bar to 20. It must also move the bar
    // only vertically, to the label's y plus a quarter of the form's height, keeping its x and
    // size.
    void prepareForSearch() {
        StandardProgressWindow form(Deliverable::QXLanMgr);
        auto* msg = child<QLabel>(form, "messageLabel");
        auto* bar = child<QProgressBar>(form, "progressBar");
        form.setMessage("left from the last search");
        form.setPosition(70);
        const QRect before = bar->geometry();

        form.prepareForSearch();

        QVERIFY(msg->text().isEmpty());
        QCOMPARE(bar->value(), 20);
        QCOMPARE(bar->y(), msg->y() + form.height() / 4);
        QCOMPARE(bar->x(), before.x());
        QCOMPARE(bar->size(), before.size());
    }

    // Waits until the form is exposed so the grab shows painted contents.
    void screenshot() {
        StandardProgressWindow form(Deliverable::mgr);
        form.setMessage("Broadcast search...2 found");
        form.setPosition(40);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QVERIFY(!saveScreenshot(&form, "StandardProgressWindow").isEmpty());
    }
};

// The form under the WorkerRunner, as the main window runs a search.
class SearchProgressRunnerTest : public QObject {
    Q_OBJECT
  private slots:
    // The zero-delay single shot fires once run's event loop is going and clicks Cancel. The
    // worker's own return value, -3, still comes back in the outcome, alongside cancelled.
    void cancelAsksTheWorkerToStop() {
        StandardProgressWindow form(Deliverable::mgr);
        QTimer::singleShot(0, &form, [&form] {
            QTest::mouseClick(child<QPushButton>(form, "cancelButton"), Qt::LeftButton);
        });
        bool sawStop = false;
        const auto outcome = WorkerRunner::run(form, "UDPsearchThread", [&](WorkerContext& ctx) {
            std::mutex m;
            std::condition_variable_any cv;
            std::unique_lock lock(m);
            // The predicate is never true, so this wait returns only when ctx.stop is requested,
            // and then it returns false. sawStop becomes true only if Cancel reached the worker's
            // stop token.
            sawStop = !cv.wait(lock, ctx.stop, [] { return false; });
            return -3;
        });
        QVERIFY(outcome.cancelled);
        QVERIFY(!outcome.threw);
        QVERIFY(sawStop);
        QCOMPARE(outcome.result, -3);
        QVERIFY(!form.isVisible());
    }

    // The worker's calls reach the form in order: message, position 25, then one step of the
    // default 10, giving 35. close() ends the run with Accepted.
    void workerClosesWithItsResult() {
        StandardProgressWindow form(Deliverable::KT41WMgr);
        form.prepareForSearch();
        const auto outcome = WorkerRunner::run(form, "UDPsearchThread", [](WorkerContext& ctx) {
            ctx.progress.message("Broadcast search...");
            ctx.progress.position(25);
            ctx.progress.step();
            ctx.progress.close();
            return 7;
        });
        QVERIFY(!outcome.cancelled);
        QVERIFY(!outcome.threw);
        QCOMPARE(outcome.result, 7);
        QCOMPARE(form.result(), int(QDialog::Accepted));
        QCOMPARE(child<QLabel>(form, "messageLabel")->text(),
                 QStringLiteral("Broadcast search..."));
        QCOMPARE(child<QProgressBar>(form, "progressBar")->value(), 35);
        // Closed by the worker, not by Cancel: the button was never greyed out.
        QVERIFY(child<QPushButton>(form, "cancelButton")->isEnabled());
    }

    // A throwing worker sets threw, leaves result at 0 and writes "<thread name> Exception" to the
    // memo callback. It also shows the exception text in one Error box and hides the form.
    void workerExceptionIsReported() {
        RecordedBoxes boxes;
        StandardProgressWindow form(Deliverable::mgr);
        QStringList memo;
        const auto outcome = WorkerRunner::run(
            form, "UDPsearchThread",
            [](WorkerContext&) -> int { throw std::runtime_error("boom"); },
            [&memo](const std::string& line) { memo << QString::fromStdString(line); });
        QVERIFY(outcome.threw);
        QVERIFY(!outcome.cancelled);
        QCOMPARE(outcome.result, 0);  // no result came back: value-initialised
        QCOMPARE(memo, QStringList{"UDPsearchThread Exception"});
        const auto shown = boxes.rec.boxes();
        QCOMPARE(shown.size(), std::size_t{1});
        QCOMPARE(shown[0].text, std::string("boom"));
        QCOMPARE(shown[0].icon, BoxIcon::Error);
        QVERIFY(!form.isVisible());
    }
};

}  // namespace

PRINTERMGR_QTEST(SearchByIpDialogTest);
PRINTERMGR_QTEST(StandardProgressWindowTest);
PRINTERMGR_QTEST(SearchProgressRunnerTest);

#include "dialogs_qtest.moc"

/*
 * Drives the model selector window through QtTest with recording fakes: a process starter that
 * records calls, message boxes installed globally, and a callback that logs requests for mgr's own
 * window. init() sets launcherPaths() to two temporary directories and installs the boxes.
 * cleanup() destroys the window, deletes the model file and resets each shared fake and setting,
 * so every test function starts with no model file. CloseCounter is installed as an event filter
 * on each new window. It tells starting a separate manager, which closes the selector, from
 * opening the own window, which only hides it.
 */
#include <QComboBox>
#include <QEvent>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "launcher/launcher.h"
#include "launcher/ui/model_selector_window.h"
#include "shell/message_boxes.h"
#include "shell/switches.h"
#include "tests/qtest_support.h"

namespace {

struct OwnWindowCall {
    QString caption;
    int crossNetMode;
    QString model;
};

// Tells a close (which ends mgr) from a mere hide (own main window open).
class CloseCounter : public QObject {
  public:
    int closes = 0;

  protected:
    // Counts Close events and passes every event on, so the window still handles its close.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Close) ++closes;
        return QObject::eventFilter(watched, event);
    }
};

class ModelSelectorWindowTest : public QObject {
    Q_OBJECT

  private:
    // Both temporary directories live as long as the test object and are shared by all test
    // functions.
    QTemporaryDir dataDir_;
    QTemporaryDir programDir_;
    RecordingMessageBoxes boxes_;
    RecordingProcessStarter starter_;
    Switches switches_;
    std::vector<OwnWindowCall> ownWindows_;
    CloseCounter closeCounter_;
    std::unique_ptr<ModelSelectorWindow> selector_;

    QString modelFile() const { return dataDir_.filePath("modelno.dat"); }
    void writeModelFile(const QByteArray& text) {
        QFile f(modelFile());
        // On failure QVERIFY returns only from this helper, so the failure is recorded but the
        // calling test continues.
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    }
    QByteArray readModelFile() const {
        QFile f(modelFile());
        // The sentinel tells a missing file from an empty one.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<absent>");
    }
    ModelSelectorWindow& showSelector() {
        // A fresh window is built for each call, so it reads the model file at construction. The
        // lambda captures this, so the window must be destroyed before the test object, which
        // cleanup does.
        selector_ = std::make_unique<ModelSelectorWindow>(
            starter_, switches_,
            [this](const QString& caption, int crossNetMode, const QString& model) {
                ownWindows_.push_back({caption, crossNetMode, model});
            });
        selector_->installEventFilter(&closeCounter_);
        selector_->show();
        return *selector_;
    }
    // These look widgets up by object name and return null if a name changes, which the first test
    // checks.
    QComboBox* list() const { return selector_->findChild<QComboBox*>("modelList"); }
    QPushButton* lan() const { return selector_->findChild<QPushButton*>("lanButton"); }
    QPushButton* wifi() const { return selector_->findChild<QPushButton*>("wifiButton"); }
    QLabel* remembered() const { return selector_->findChild<QLabel*>("rememberedModelLabel"); }

  private slots:
    void init() {
        QVERIFY(dataDir_.isValid());
        QVERIFY(programDir_.isValid());
        launcherPaths().modelFileDir = dataDir_.path().toStdString();
        launcherPaths().programDir = programDir_.path().toStdString();
        installMessageBoxes(&boxes_);
    }

    void cleanup() {
        selector_.reset();
        QFile::remove(modelFile());
        switches_ = Switches{};
        launcherPaths() = {};
        installMessageBoxes(nullptr);
        boxes_.clear();
        starter_.calls.clear();
        ownWindows_.clear();
        closeCounter_.closes = 0;
    }

    void firstRunSelectsQX3100AndRemembersAChange() {
        showSelector();
        QVERIFY(list());
        QVERIFY(lan());
        QVERIFY(wifi());
        QVERIFY(remembered());
        QCOMPARE(selector_->windowTitle(), QString("Corvanti LAN / Wi-Fi Printer Manager v2.02b"));
        QCOMPARE(list()->count(), 10);
        QCOMPARE(list()->itemText(0), QString("QX4100"));
        QCOMPARE(list()->itemText(9), QString("QX3100X"));
        QVERIFY(!list()->isEditable());
        // With no file the selection starts on default index 6.
        QCOMPARE(list()->currentText(), QString("QX3100"));
        QVERIFY(lan()->isEnabled());
        QVERIFY(wifi()->isEnabled());
        // With no stored file the remembered-model label stays hidden and empty.
        QVERIFY(!remembered()->isVisible());
        QVERIFY(remembered()->text().isEmpty());
        // Showing alone remembers nothing.
        QCOMPARE(readModelFile(), QByteArray("<absent>"));

        // Changing the selection writes "5" at once. That model is Wi-Fi-only, so the LAN button
        // turns off.
        list()->setCurrentIndex(5);
        QCOMPARE(list()->currentText(), QString("KT410"));
        QCOMPARE(readModelFile(), QByteArray("5"));
        QVERIFY(!lan()->isEnabled());
        QVERIFY(wifi()->isEnabled());
        QVERIFY(boxes_.boxes().empty());
    }

    void rememberedChoice_data() {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QString>("model");
        QTest::addColumn<bool>("lanEnabled");
        QTest::addColumn<bool>("wifiEnabled");
        QTest::addColumn<QByteArray>("storedAfter");
        QTest::newRow("8 is QX5400")
            << QByteArray("8") << "QX5400" << true << false << QByteArray("8");
        // Only the first byte is read, and the file is rewritten to just that byte.
        QTest::newRow("first character only")
            << QByteArray("7\n1") << "KT420" << false << true << QByteArray("7");
        // Not a digit: the default model, and the file is repaired.
        QTest::newRow("letter") << QByteArray("x") << "QX3100" << true << true << QByteArray("6");
    }

    void rememberedChoice() {
        QFETCH(QByteArray, stored);
        QFETCH(QString, model);
        QFETCH(bool, lanEnabled);
        QFETCH(bool, wifiEnabled);
        QFETCH(QByteArray, storedAfter);
        writeModelFile(stored);
        showSelector();
        QCOMPARE(list()->currentText(), model);
        QCOMPARE(lan()->isEnabled(), lanEnabled);
        QCOMPARE(wifi()->isEnabled(), wifiEnabled);
        // The label shows the first stored byte even when it is not a digit, while the list falls
        // back to the default model.
        QCOMPARE(remembered()->text(), QString(QChar::fromLatin1(stored.at(0))));
        QCOMPARE(readModelFile(), storedAfter);
    }

    void startsManager_data() {
        QTest::addColumn<int>("ipConfigEnabled");
        QTest::addColumn<int>("laEnabled");
        QTest::addColumn<int>("model");
        QTest::addColumn<bool>("lanButton");
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("args");
        // The model column is the index written to the file. The Wi-Fi row passes no arguments
        // despite -p and -o, because switches reach only LAN managers.
        QTest::newRow("-o, LAN, QX4100") << 0 << 0 << 0 << true << "QXLanMgr" << QStringList{"-o"};
        QTest::newRow("no switches, LAN, QX4100")
            << 0 << 1 << 0 << true << "QXLanMgr" << QStringList{};
        QTest::newRow("-p -o, LAN, QX5200")
            << 1 << 0 << 3 << true << "QX53LMgr" << QStringList{"-p", "-o"};
        QTest::newRow("-p -o, Wi-Fi, QX4100")
            << 1 << 0 << 0 << false << "QX41WMgr" << QStringList{};
    }

    void startsManager() {
        QFETCH(int, ipConfigEnabled);
        QFETCH(int, laEnabled);
        QFETCH(int, model);
        QFETCH(bool, lanButton);
        QFETCH(QString, program);
        QFETCH(QStringList, args);
        switches_.ipConfigEnabled = ipConfigEnabled;
        switches_.laEnabled = laEnabled;
        writeModelFile(QByteArray::number(model));
        showSelector();
        QTest::mouseClick(lanButton ? lan() : wifi(), Qt::LeftButton);

        QCOMPARE(starter_.calls.size(), std::size_t{1});
        QCOMPARE(QString::fromStdString(starter_.calls[0].path),
                 programDir_.path() + "/" + program);
        QStringList seen;
        for (const auto& a : starter_.calls[0].args) seen << QString::fromStdString(a);
        QCOMPARE(seen, args);
        // Starting a separate manager closes the selector exactly once instead of just hiding it.
        QCOMPARE(closeCounter_.closes, 1);
        QVERIFY(!selector_->isVisible());
        QVERIFY(ownWindows_.empty());
    }

    void wifiWithQX4200OpensOwnWindow() {
        // Index 1 with Wi-Fi opens the own window with crossNetMode 0, and the selector is hidden
        // without a Close event.
        writeModelFile("1");
        showSelector();
        QTest::mouseClick(wifi(), Qt::LeftButton);

        QCOMPARE(ownWindows_.size(), std::size_t{1});
        QCOMPARE(ownWindows_[0].caption, QString("Corvanti LAN / Wi-Fi Printer Manager v2.02b"));
        QCOMPARE(ownWindows_[0].crossNetMode, 0);
        QCOMPARE(ownWindows_[0].model, QString("QX4200"));
        QVERIFY(!selector_->isVisible());
        QCOMPARE(closeCounter_.closes, 0);
        QVERIFY(starter_.calls.empty());
    }

    void unwritableFileShowsErrorAndKeepsTheChoice() {
        // Because the directory is missing, every write fails. Showing the window writes nothing,
        // so no box appears until the selection changes.
        launcherPaths().modelFileDir = dataDir_.filePath("missing").toStdString();
        showSelector();
        QVERIFY(boxes_.boxes().empty());
        // Index 8 is LAN-only, so the Wi-Fi button turns off even though saving failed.
        list()->setCurrentIndex(8);

        const auto boxes = boxes_.boxes();
        QCOMPARE(boxes.size(), std::size_t{1});
        QCOMPARE(QString::fromStdString(boxes[0].caption), QString("Error"));
        QCOMPARE(QString::fromStdString(boxes[0].text),
                 QString("Can't save default com port setting !!"));
        QVERIFY(boxes[0].icon == BoxIcon::Error);
        QVERIFY(!wifi()->isEnabled());

        // The choice is kept despite the failed save, so the LAN button opens the own window for
        // that model with the LAN caption and crossNetMode 1.
        QTest::mouseClick(lan(), Qt::LeftButton);
        QCOMPARE(ownWindows_.size(), std::size_t{1});
        QCOMPARE(ownWindows_[0].caption, QString("Corvanti LAN Printer Manager v2.02b"));
        QCOMPARE(ownWindows_[0].crossNetMode, 1);
        QCOMPARE(ownWindows_[0].model, QString("QX5400"));
    }

    void screenshot() {
        writeModelFile("5");
        showSelector();
        // saveScreenshot is expected to return a non-empty result for the captured window.
        QVERIFY(!saveScreenshot(selector_.get(), "ModelSelectorWindow").isEmpty());
    }
};

PRINTERMGR_QTEST(ModelSelectorWindowTest);

}  // namespace

#include "model_selector_qtest.moc"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QMetaMethod>
#include <QPointer>
#include <QTimer>
#include <QtTest>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "tests/qtest_support.h"

namespace {
const char* runningClass = nullptr;

std::vector<std::pair<const char*, QtTestFactory>>& registry() {
    static std::vector<std::pair<const char*, QtTestFactory>> tests;
    return tests;
}
}  // namespace

int registerQtTest(const char* name, QtTestFactory factory) {
    registry().emplace_back(name, std::move(factory));
    return static_cast<int>(registry().size());
}

QStringList comboItems(QWidget* w, const char* combo) {
    auto* c = child<QComboBox>(w, combo);
    QStringList out;
    for (int i = 0; i < c->count(); ++i) out << c->itemText(i);
    return out;
}

bool isScreenshotTest(const char* function) {
    return function && std::strncmp(function, "screenshot", 10) == 0;
}

ScreenshotMode screenshotMode() {
    const QByteArray mode = qgetenv("PRINTERMGR_SCREENSHOTS");
    if (mode == "only") return ScreenshotMode::Only;
    if (mode == "skip") return ScreenshotMode::Skip;
    if (!mode.isEmpty())
        qFatal("PRINTERMGR_SCREENSHOTS=%s: expected \"only\" or \"skip\"", mode.constData());
    return ScreenshotMode::All;
}

namespace {
// The test functions QTest::qExec would run on the object: private void slots
// without arguments, apart from the init/cleanup hooks and the _data tables.
QStringList testFunctions(const QObject& test) {
    static const QStringList hooks{"initTestCase", "cleanupTestCase", "init", "cleanup"};
    QStringList names;
    const QMetaObject* meta = test.metaObject();
    for (int i = 0; i < meta->methodCount(); ++i) {
        const QMetaMethod m = meta->method(i);
        const QString name = QString::fromLatin1(m.name());
        if (m.methodType() != QMetaMethod::Slot || m.access() != QMetaMethod::Private ||
            m.parameterCount() != 0 || m.returnType() != QMetaType::Void || hooks.contains(name) ||
            name.endsWith("_data"))
            continue;
        names << name;
    }
    return names;
}

// Exit code for "nothing to run in this mode": ctest shows the entry as
// skipped (SKIP_RETURN_CODE) instead of passing it without a single check.
constexpr int kNothingToRun = 77;
}  // namespace

QString saveScreenshot(QWidget* widget, const QString& name) {
    // Pictures belong to the screenshot* functions, so that the screenshot
    // entries hold all of them and the other entries none.
    if (!isScreenshotTest(QTest::currentTestFunction()))
        qWarning(
            "saveScreenshot(\"%s\") in %s::%s(): take screenshots in a test function whose "
            "name starts with \"screenshot\"",
            qPrintable(name), runningClass ? runningClass : "?",
            QTest::currentTestFunction() ? QTest::currentTestFunction() : "?");
    QString dir = qEnvironmentVariable("PRINTERMGR_SHOTS");
    if (dir.isEmpty()) dir = QDir::temp().filePath("printermgr-screenshots");
    QDir().mkpath(dir);
    const QString path = QDir(dir).filePath(name + ".png");
    return widget->grab().save(path) ? path : QString();
}

struct ModalWatcher::Impl {
    QTimer timer;
    QPointer<QWidget> last;
};

ModalWatcher::ModalWatcher(std::function<void(QWidget*)> answer) : impl_(std::make_unique<Impl>()) {
    impl_->timer.setInterval(20);
    QObject::connect(&impl_->timer, &QTimer::timeout, [this, answer] {
        QWidget* w = QApplication::activeModalWidget();
        if (w && w->isVisible()) answer(w);
    });
    impl_->timer.start();
}

ModalWatcher::~ModalWatcher() = default;

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Arguments name test classes to run (all when none is given).
    QStringList wanted;
    for (int i = 1; i < argc; ++i)
        if (argv[i][0] != '-') wanted << argv[i];
    // PRINTERMGR_SCREENSHOTS=only runs just the test functions named
    // screenshot*, =skip all the others; ctest has one entry for each.
    const ScreenshotMode mode = screenshotMode();
    int failed = 0;
    int ran = 0;
    for (auto& [name, make] : registry()) {
        if (!wanted.isEmpty() && !wanted.contains(name)) continue;
        auto test = make();
        QStringList args{argv[0]};
        if (mode != ScreenshotMode::All) {
            QStringList chosen;
            for (const QString& function : testFunctions(*test)) {
                const bool shot = isScreenshotTest(function.toLatin1().constData());
                if (shot == (mode == ScreenshotMode::Only))
                    chosen << function;
                else
                    qInfo("SKIP   : %s::%s() (PRINTERMGR_SCREENSHOTS=%s)", name,
                          qPrintable(function), mode == ScreenshotMode::Only ? "only" : "skip");
            }
            // qExec runs every function when given none: leave the class out.
            if (chosen.isEmpty()) continue;
            args << chosen;
        }
        ++ran;
        runningClass = name;
        failed += QTest::qExec(test.get(), args);
    }
    if (ran == 0) return kNothingToRun;
    return failed == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
}

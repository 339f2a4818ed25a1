#include <QApplication>
#include <QDir>
#include <QPointer>
#include <QTimer>
#include <QtTest>
#include <cstdlib>
#include <utility>
#include <vector>

#include "tests/qtest_support.h"

namespace {
std::vector<std::pair<const char*, QtTestFactory>>& registry() {
    static std::vector<std::pair<const char*, QtTestFactory>> tests;
    return tests;
}
}  // namespace

int registerQtTest(const char* name, QtTestFactory factory) {
    registry().emplace_back(name, std::move(factory));
    return static_cast<int>(registry().size());
}

QString saveScreenshot(QWidget* widget, const QString& name) {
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
    int failed = 0;
    for (auto& [name, make] : registry()) {
        if (!wanted.isEmpty() && !wanted.contains(name)) continue;
        auto test = make();
        failed += QTest::qExec(test.get(), QStringList{argv[0]});
    }
    return failed == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
}

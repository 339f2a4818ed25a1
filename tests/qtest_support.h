#pragma once
// Qt Test support shared by the window tests: every *_qtest.cpp of a tests/
// folder registers its test classes, and one executable per folder runs them
// all under the offscreen platform (tests/qtest_main.cpp).

#include <QObject>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

using QtTestFactory = std::function<std::unique_ptr<QObject>()>;
int registerQtTest(const char* name, QtTestFactory factory);

#define PRINTERMGR_QTEST(Class)                                 \
    [[maybe_unused]] static const int qtestRegistered_##Class = \
        registerQtTest(#Class, [] { return std::unique_ptr<QObject>(new Class); })

// Screenshot tests are the test functions whose name starts with
// "screenshot". PRINTERMGR_SCREENSHOTS=only runs just them, =skip all the
// others (ctest's <folder>_screenshots entry, labelled "screenshot", and the
// folder's main entry); unset runs everything.
enum class ScreenshotMode { All, Only, Skip };
ScreenshotMode screenshotMode();
bool isScreenshotTest(const char* function);

// Saves a picture of the widget as <build>/screenshots/<name>.png for review.
// Returns the file path (empty when it could not be written). Called from a
// test function not named screenshot*, it says so on the test's output.
QString saveScreenshot(QWidget* widget, const QString& name);

// Calls `answer` for every modal widget that comes up until the returned guard
// is destroyed (polls activeModalWidget from a timer).
class ModalWatcher {
  public:
    explicit ModalWatcher(std::function<void(QWidget*)> answer);
    ~ModalWatcher();
    ModalWatcher(const ModalWatcher&) = delete;
    ModalWatcher& operator=(const ModalWatcher&) = delete;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The control `name` under `w`; a missing one ends the test function with an
// exception that names it.
template <class T>
T* child(QWidget* w, const char* name) {
    auto* c = w->findChild<T*>(name);
    if (!c) throw std::runtime_error(std::string("no control ") + name);
    return c;
}

// The items of the combo box `combo` under `w`, in order.
QStringList comboItems(QWidget* w, const char* combo);

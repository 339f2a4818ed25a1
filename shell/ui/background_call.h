#pragma once
// Runs a device exchange off the GUI thread and hands its result back to the
// GUI thread, for windows that stay usable (with their buttons disabled)
// while they talk to a device.
//
// The body must own copies of everything it uses. A window closed while its
// exchange runs is not waited for and never receives the result; an exchange
// whose window is gone before the exchange started is skipped. Device
// exchanges are bounded, so a body always ends.
//
// Exchanges run on pools of their own: they block for seconds, and Qt draws
// some images on the global pool, which a blocked exchange must not hold up.
// The USB printer lane runs one exchange at a time: the printer-class driver
// lets one opener at a time have the printer, so the windows of a program
// take turns instead of refusing each other with a busy node.

#include <QFutureWatcher>
#include <QObject>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <atomic>
#include <memory>
#include <type_traits>
#include <utility>

enum class ExchangeLane {
    Network,     // any number at once
    UsbPrinter,  // one at a time, in the order asked
};

// The pool of a lane; it lives until the program ends.
QThreadPool& exchangePool(ExchangeLane lane);

template <class Body, class Done>
void runInBackground(QObject& owner, Body body, Done done,
                     ExchangeLane lane = ExchangeLane::Network) {
    using Result = std::invoke_result_t<Body&>;
    static_assert(!std::is_void_v<Result>, "the body returns what the window shows");
    static_assert(std::is_default_constructible_v<Result>, "a skipped exchange returns Result{}");
    auto* watcher = new QFutureWatcher<Result>(&owner);
    // Cleared on the GUI thread when the window (and with it the watcher) goes.
    auto wanted = std::make_shared<std::atomic<bool>>(true);
    QObject::connect(watcher, &QObject::destroyed, [wanted] { *wanted = false; });
    QObject::connect(watcher, &QFutureWatcherBase::finished, &owner,
                     [watcher, done = std::move(done)]() mutable {
                         done(watcher->result());
                         watcher->deleteLater();
                     });
    watcher->setFuture(QtConcurrent::run(&exchangePool(lane),
                                         [wanted, body = std::move(body)]() mutable -> Result {
                                             if (!*wanted) return Result{};
                                             return body();
                                         }));
}

#include "shell/ui/background_call.h"

namespace {

// Enough for every window of a program to wait for its device at once.
constexpr int kNetworkThreads = 8;

struct ExchangePool : QThreadPool {
    explicit ExchangePool(int threads) { setMaxThreadCount(threads); }
};

}  // namespace

QThreadPool& exchangePool(ExchangeLane lane) {
    // Destroyed at exit, after waiting for an exchange still running (each
    // is bounded).
    static ExchangePool network(kNetworkThreads);
    static ExchangePool usbPrinter(1);
    return lane == ExchangeLane::UsbPrinter ? usbPrinter : network;
}

/*
 * Tests the TCP printer transport against a simulated printer in its own network namespace, which
 * NetLab links to the host on a /24 with one address on each side. RawPortPrinter runs a listener
 * on the raw port in that namespace on a separate thread, can answer the first command, and keeps
 * every byte it receives. Each test drives readPrinterSettings or writePrinterSettings through a
 * fresh transport, then compares the result, the log and the captured bytes with what is expected.
 * A RawPortPrinter constructor returns only once the port is listening, so the client never
 * connects too early.
 */
#include "printer/tcp_printer_transport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <future>
#include <stdexcept>
#include <vector>

#include "net/ipv4_text.h"
#include "net/unique_fd.h"
#include "printer/printer_sequences.h"
#include "tests/netlab/netlab.h"

using ::testing::ElementsAreArray;

namespace {

constexpr const char* kPrinterAddress = "198.51.100.40";
// Every wait uses 5% of the normal timing, so a printer that never answers costs little test time.
const PrinterTiming kTiming = PrinterTiming{}.scaled(0.05);

// The module's raw port in a device namespace: takes one connection, answers
// the first command with `firstAnswer` (if any) and keeps everything it got
// until the client closes.
class RawPortPrinter {
  public:
    RawPortPrinter(NetLab& lab, NetLab::Ns& ns, std::vector<std::uint8_t> firstAnswer) {
        // The promise lives on this stack frame and the thread holds it by reference; that is
        // valid because ready.get() below waits until serve has set it and stopped using it.
        std::promise<void> listening;
        auto ready = listening.get_future();
        thread_ =
            lab.spawn(ns, [this, &listening, answer = std::move(firstAnswer)](
                              std::stop_token stop) mutable { serve(stop, listening, answer); });
        // Blocks until the port listens, and rethrows the runtime_error that serve stores when
        // bind or listen fails.
        ready.get();
    }
    // What the client sent; valid after the client closed.
    std::vector<std::uint8_t> received() {
        // Blocks until serve returns, which happens when recv reports the client closed or failed,
        // or when a stop is requested.
        thread_.join();
        return received_;
    }

  private:
    void serve(std::stop_token stop, std::promise<void>& listening,
               const std::vector<std::uint8_t>& answer) {
        UniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        const int on = 1;
        ::setsockopt(listener.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        // Zeroed, so the address is INADDR_ANY and the listener takes connections on every address
        // in the namespace.
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_port = htons(kRawPrinterPort);
        if (::bind(listener.get(), reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 ||
            ::listen(listener.get(), 1) != 0) {
            listening.set_exception(std::make_exception_ptr(std::runtime_error("listen 9100")));
            return;
        }
        listening.set_value();
        UniqueFd conn;
        // Polls in 50 ms steps so that a stop request ends the wait for a client.
        while (!stop.stop_requested() && !conn) {
            pollfd p{listener.get(), POLLIN, 0};
            if (::poll(&p, 1, 50) == 1)
                conn.reset(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
        }
        // An empty answer counts as already sent, so a silent printer never writes anything.
        bool answered = answer.empty();
        while (!stop.stop_requested() && conn) {
            pollfd p{conn.get(), POLLIN, 0};
            if (::poll(&p, 1, 50) != 1) continue;
            std::uint8_t buf[512];
            const ssize_t n = ::recv(conn.get(), buf, sizeof buf, 0);
            // Zero is an orderly close by the client and a negative value is an error; either ends
            // the session.
            if (n <= 0) break;
            received_.insert(received_.end(), buf, buf + n);
            // Waits until at least 4 bytes have arrived, over as many recv calls as needed, and
            // then sends the answer only once.
            if (!answered && received_.size() >= 4) {
                ::send(conn.get(), answer.data(), answer.size(), MSG_NOSIGNAL);
                answered = true;
            }
        }
    }

    std::jthread thread_;
    std::vector<std::uint8_t> received_;
};

class TcpPrinterTest : public ::testing::Test {
  protected:
    // printer_ refers into lab_, so lab_ has to be declared before printer_ for this initialiser
    // to work.
    TcpPrinterTest() : printer_(lab_.addDevice("printer")) {
        lab_.link(lab_.host(), "h0", printer_, "p0");
        lab_.addAddress(lab_.host(), "h0", "198.51.100.1/24");
        lab_.addAddress(printer_, "p0", std::string(kPrinterAddress) + "/24");
    }
    TcpPrinterTransport transport() {
        return TcpPrinterTransport(
            {*parseIpv4(kPrinterAddress), kRawPrinterPort, kTiming.connectTimeout, {}});
    }

    NetLab lab_;
    NetLab::Ns& printer_;
};

// Nothing listens on the printer's port, so the connect is refused. Both read and write report
// OpenFailed, and the system error and the address text are kept for the message.
TEST_F(TcpPrinterTest, RefusedConnectionFailsReadAndWriteWithTheSystemError) {
    auto t = transport();
    PrinterSettings s;
    EXPECT_EQ(readPrinterSettings(t, PrinterCarrier::Kt41Network, kTiming, s),
              PrinterReadResult::OpenFailed);
    EXPECT_EQ(t.connectResult().status, TcpConnectStatus::ConnectFailed);
    EXPECT_EQ(t.connectResult().number, ECONNREFUSED);
    EXPECT_THAT(t.openMessage(), ::testing::HasSubstr("198.51.100.40:9100"));
    EXPECT_EQ(writePrinterSettings(t, PrinterCarrier::Kt41Network, kTiming, s.choices),
              PrinterWriteResult::OpenFailed);
    EXPECT_EQ(readStatusLine(PrinterCarrier::Kt41Network, PrinterReadResult::OpenFailed),
              "Read software switch FAIL!");
}

// Every command as the network read sends it, in order.
std::vector<std::uint8_t> networkReadStream() {
    // Concatenates the Kt41Network form of every read step, in the order of kReadSteps.
    std::vector<std::uint8_t> all;
    for (const ReadStep& step : kReadSteps) {
        const auto c = step.commandFor(PrinterCarrier::Kt41Network);
        all.insert(all.end(), c.begin(), c.end());
    }
    return all;
}

TEST_F(TcpPrinterTest, SilentPrinterReadGoesOnWithEmptyAnswers) {
    // An empty answer makes every read wait out its timeout. The read still succeeds, the preset
    // banks stay as they were, and each of the 17 log lines carries an empty value.
    RawPortPrinter printer(lab_, printer_, {});
    auto t = transport();
    PrinterSettings s;
    s.choices.banks = {1, 2, 3, 4};
    EXPECT_EQ(readPrinterSettings(t, PrinterCarrier::Kt41Network, kTiming, s),
              PrinterReadResult::Ok);
    EXPECT_EQ(s.choices.banks, (SwitchBanks{1, 2, 3, 4}));
    ASSERT_EQ(s.log.size(), 17u);
    EXPECT_EQ(s.log[0], "Read Software Switch 1 = \r\n");
    EXPECT_THAT(printer.received(), ElementsAreArray(networkReadStream()));
}

TEST_F(TcpPrinterTest, AnsweredSwitch1SetsTheBankAndWriteReachesThePort) {
    {
        // The answer to the first command sets bank 0 to 5 and appears in the first log line.
        RawPortPrinter printer(lab_, printer_, {'_', '5', 0});
        auto t = transport();
        PrinterSettings s;
        ASSERT_EQ(readPrinterSettings(t, PrinterCarrier::Kt41Network, kTiming, s),
                  PrinterReadResult::Ok);
        EXPECT_EQ(s.choices.banks[0], 5);
        EXPECT_EQ(s.log[0], "Read Software Switch 1 = 5\r\n");
        // Joins the serving thread, so the first listener is gone before the second one binds the
        // same port.
        printer.received();
    }
    RawPortPrinter printer(lab_, printer_, {});
    auto t = transport();
    PrinterChoices c;
    c.banks = {5, 0, 0, 0};
    ASSERT_EQ(writePrinterSettings(t, PrinterCarrier::Kt41Network, kTiming, c),
              PrinterWriteResult::Ok);
    // Expected bytes: writeCommand for each item of each block, in the order of kWriteBlocks.
    std::vector<std::uint8_t> expected;
    for (const WriteBlock& b : kWriteBlocks)
        for (WriteItem item : b.items) {
            const auto bytes = writeCommand(item, c);
            expected.insert(expected.end(), bytes.begin(), bytes.end());
        }
    EXPECT_THAT(printer.received(), ElementsAreArray(expected));
}

}  // namespace

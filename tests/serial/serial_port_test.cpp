// The serial port on a pty pair: the port opens the slave, the test plays the
// device on the master and reads the slave's settings back with tcgetattr.
#include <gtest/gtest.h>

#include <sys/ioctl.h>
#include <termios.h>

#include <deque>
#include <fstream>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "serial/line_speed.h"
#include "serial/serial_port.h"
#include "tests/serial/pty_pair.h"

namespace {

namespace fs = std::filesystem;

// Each test gets a fresh pty pair and a temporary directory used as the port's device root, so
// COMn names resolve to ttyS links made inside it. Message boxes go to a recorder and not to the
// screen.
class SerialPortOnPty : public ::testing::Test {
  protected:
    void SetUp() override {
        // Without a working pty every later step would fail in confusing ways, so the test stops
        // here.
        ASSERT_TRUE(pty_.ok());
        char tmpl[] = "/tmp/serial_port_XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        root_ = tmpl;
    }
    void TearDown() override { fs::remove_all(root_); }

    SerialPortOptions options() {
        // Only the device root and the box recorder are set; every other option keeps its default.
        SerialPortOptions o;
        o.devRoot = root_;
        o.boxes = &boxes_;
        return o;
    }
    // A port on the pty's slave, opened.
    std::unique_ptr<SerialPort> openPort(SerialPortOptions o) {
        // The name is set before opening, because a name set while the port is open only takes
        // effect at the next open.
        auto port = std::make_unique<SerialPort>(std::move(o));
        port->setPortName(pty_.slave());
        port->setPortOpen(true);
        return port;
    }
    std::unique_ptr<SerialPort> openPort() { return openPort(options()); }

    PtyPair pty_;
    fs::path root_;
    RecordingMessageBoxes boxes_;
};

// A second open of an open port raises an "Error" box but keeps the descriptor. Closing has to
// release the exclusive hold, or the reopen would be refused as in use.
TEST_F(SerialPortOnPty, OpensClosesAndOpensAgain) {
    SerialPort port(options());
    port.setPortName(pty_.slave());
    port.setPortOpen(true);
    ASSERT_TRUE(port.isOpen()) << port.openMessage();
    EXPECT_EQ(port.devicePath(), fs::path(pty_.slave()));

    // Opening an open port changes nothing but the message.
    port.setPortOpen(true);
    EXPECT_TRUE(port.isOpen());
    // Only the repeated open made a box; the first, successful open showed none.
    EXPECT_EQ(boxes_.texts(), std::vector<std::string>{"COM Port has been opened!"});
    EXPECT_EQ(boxes_.boxes()[0].caption, "Error");

    port.setPortOpen(false);
    EXPECT_FALSE(port.isOpen());
    // Closing gave the exclusive hold back: the port opens again.
    port.setPortOpen(true);
    EXPECT_TRUE(port.isOpen()) << port.openMessage();
}

// Each of the five calls on a never-opened port returns 0, an empty count or an empty string, and
// raises the same box once, so five boxes in total.
TEST_F(SerialPortOnPty, OperationsOnAClosedPortAreRefused) {
    SerialPort port(options());
    const std::vector<std::uint8_t> bytes{1, 2};
    EXPECT_EQ(port.outputString("x"), 0);
    EXPECT_EQ(port.outputByte(bytes), 0);
    EXPECT_EQ(port.readInDataCount(), 0u);
    EXPECT_EQ(port.readInputData(), "");
    port.setInDataCount(0);
    EXPECT_EQ(boxes_.texts(), std::vector<std::string>(5, "COM Port is not opened yet!"));
    // Modem line states are only stored until the port opens.
    port.setDtrStatus(true);
    EXPECT_TRUE(port.dtrStatus());
    // Still five boxes: storing DTR while closed is not refused.
    EXPECT_EQ(boxes_.texts().size(), 5u);
}

// A symlink named ttyS10 in the device root points at the pty slave, so COM11 resolves through
// ttyS10 to the slave. outputString returns 1 on success, and the device receives the nine bytes.
TEST_F(SerialPortOnPty, ComElevenOpensTtyS10) {
    fs::create_symlink(pty_.slave(), root_ / "ttyS10");
    SerialPort port(options());
    port.setPortName("COM11");
    port.setPortOpen(true);
    ASSERT_TRUE(port.isOpen()) << port.openMessage();
    EXPECT_EQ(port.devicePath(), root_ / "ttyS10");
    EXPECT_EQ(port.outputString("on ttyS10"), 1);
    EXPECT_EQ(pty_.receive(9), "on ttyS10");
}

// Three ways an open can fail: no node for COM5 (ttyS4), a name that is not a port, and a plain
// file at ttyS3 that opens but rejects the terminal ioctl. Each message gives the COM name, the
// resolved path and the system's error text.
TEST_F(SerialPortOnPty, FailedOpensLeaveThePortClosedWithTheirMessage) {
    // A regular file at ttyS3 lets COM4 get past open() and fail later, at the buffer setup.
    std::ofstream(root_ / "ttyS3") << "a plain file";
    const std::string r = root_.string();
    const std::vector<std::pair<std::string, std::string>> cases{
        {"COM5", "Error opening serial port\nCOM5 (" + r + "/ttyS4): No such file or directory"},
        {"COM0", "Error opening serial port\nCOM0 is not a serial port name"},
        {"COM4",
         "Cannot setup comm buffer\nCOM4 (" + r + "/ttyS3): Inappropriate ioctl for device"},
    };
    for (const auto& [name, message] : cases) {
        SCOPED_TRACE(name);
        // The recorder is cleared so each case sees only its own box.
        boxes_.clear();
        SerialPort port(options());
        port.setPortName(name);
        port.setPortOpen(true);
        EXPECT_FALSE(port.isOpen());
        EXPECT_EQ(port.openMessage(), message);
        EXPECT_EQ(boxes_.texts(), std::vector<std::string>{message});
        // Nothing was left half open.
        port.outputString("x");
        // After a failed open, output is refused just as on a port that was never opened.
        EXPECT_EQ(boxes_.texts().back(), "COM Port is not opened yet!");
    }
}

// Exclusive use is checked two ways: against a foreign descriptor holding TIOCEXCL, and against a
// second SerialPort of this process on the same slave. Both are refused with the same "in use"
// message, which names the slave path.
TEST_F(SerialPortOnPty, APortHeldByAnotherOpenerIsRefusedByName) {
    const std::string busy =
        "Error opening serial port\n" + pty_.slave() + " is in use by another program";
    {
        // Another program holding the port exclusively.
        UniqueFd holder(::open(pty_.slave().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
        ASSERT_TRUE(holder.valid());
        // With TIOCEXCL set on the holder, further opens of the slave are refused while holder
        // keeps it open.
        ASSERT_EQ(::ioctl(holder.get(), TIOCEXCL), 0);
        auto port = openPort();
        EXPECT_FALSE(port->isOpen());
        EXPECT_EQ(port->openMessage(), busy);
        ::ioctl(holder.get(), TIOCNXCL);
    }
    {
        // A second port of this program.
        auto first = openPort();
        ASSERT_TRUE(first->isOpen()) << first->openMessage();
        boxes_.clear();
        auto second = openPort();
        EXPECT_FALSE(second->isOpen());
        // The refused second port raises its box exactly once.
        EXPECT_EQ(boxes_.texts(), std::vector<std::string>{busy});
        // The refused open did not disturb the holder.
        EXPECT_EQ(first->outputString("still mine"), 1);
        EXPECT_EQ(pty_.receive(10), "still mine");
    }
}

// The slave's settings as any other opener sees them.
struct SlaveView {
    // This descriptor belongs to the test, not the port, and is opened before the port takes its
    // exclusive hold.
    UniqueFd fd;
    // Reads the slave's current termios through the test's own descriptor, so it shows what the
    // port actually applied rather than what the port stores.
    termios get() const {
        termios t{};
        ::tcgetattr(fd.get(), &t);
        return t;
    }
};

// change runs the setter or setters and returns their combined success. applied checks the slave's
// termios, or the descriptor for speeds with no B-constant, and must be false on the defaults so
// that the case proves a change.
struct LineCase {
    const char* name;
    std::function<bool(SerialPort&)> change;
    std::function<bool(const termios&, int fd)> applied;
};

// A pty keeps the speed, stop bits and flow control but forces eight bits
// without parity; those are checked on the composed settings.
TEST_F(SerialPortOnPty, LineSettingsChangedWhileOpenAreAppliedAtOnce) {
    const std::vector<LineCase> cases{
        {"baud 115200", [](SerialPort& p) { return p.setBaudRate(115200); },
         [](const termios& t, int) { return cfgetospeed(&t) == B115200; }},
        {"baud 250000 (no B-constant)", [](SerialPort& p) { return p.setBaudRate(250000); },
         [](const termios&, int fd) { return lineSpeed(fd) == 250000u; }},
        {"baud 250000, then 19200",
         [](SerialPort& p) { return p.setBaudRate(250000) && p.setBaudRate(19200); },
         [](const termios& t, int) {
             // Coming back from a non-standard rate to a standard one must leave both the input
             // and the output speed at 19200.
             return cfgetospeed(&t) == B19200 && cfgetispeed(&t) == B19200;
         }},
        {"two stop bits", [](SerialPort& p) { return p.setStopBits(StopBits::Two); },
         [](const termios& t, int) { return (t.c_cflag & CSTOPB) != 0; }},
        {"XON/XOFF", [](SerialPort& p) { return p.setSwHandshaking(SwHandshaking::XonXoff); },
         [](const termios& t, int) { return (t.c_iflag & (IXON | IXOFF)) == (IXON | IXOFF); }},
        {"RTS/CTS", [](SerialPort& p) { return p.setHwHandshaking(HwHandshaking::RtsCts); },
         [](const termios& t, int) { return (t.c_cflag & CRTSCTS) != 0; }},
    };
    // Each case opens a fresh port and view, so it starts from the defaults and not from the
    // previous case's change. Both close when they go out of scope at the end of the iteration.
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.name);
        SlaveView slave{UniqueFd(::open(pty_.slave().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC))};
        ASSERT_TRUE(slave.fd.valid());
        auto port = openPort();
        ASSERT_TRUE(port->isOpen()) << port->openMessage();
        // Opened with the defaults: 9600, one stop bit, raw, no flow control.
        const termios opened = slave.get();
        EXPECT_EQ(cfgetospeed(&opened), B9600);
        EXPECT_EQ(opened.c_cflag & (CSTOPB | CRTSCTS), 0u);
        EXPECT_EQ(opened.c_iflag & (IXON | IXOFF | ICRNL), 0u);
        EXPECT_EQ(opened.c_lflag & (ICANON | ECHO), 0u);
        // If the check already held on the defaults, passing after the change would prove nothing.
        EXPECT_FALSE(c.applied(opened, slave.fd.get()));

        EXPECT_TRUE(c.change(*port));
        const termios changed = slave.get();
        EXPECT_TRUE(c.applied(changed, slave.fd.get()));
        // A setting change must not bring back canonical mode or echo; the line stays raw.
        EXPECT_EQ(changed.c_lflag & (ICANON | ECHO), 0u);
    }
}

// Setters on a closed port report success and are kept. They are all applied together when the
// port opens.
TEST_F(SerialPortOnPty, SettingsMadeWhileClosedApplyAtOpen) {
    SlaveView slave{UniqueFd(::open(pty_.slave().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC))};
    ASSERT_TRUE(slave.fd.valid());
    SerialPort port(options());
    port.setPortName(pty_.slave());
    EXPECT_TRUE(port.setBaudRate(19200));
    EXPECT_TRUE(port.setStopBits(StopBits::Two));
    EXPECT_TRUE(port.setSwHandshaking(SwHandshaking::XonXoff));
    port.setPortOpen(true);
    ASSERT_TRUE(port.isOpen()) << port.openMessage();
    const termios t = slave.get();
    EXPECT_EQ(cfgetospeed(&t), B19200);
    EXPECT_TRUE(t.c_cflag & CSTOPB);
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF), tcflag_t{IXON | IXOFF});
}

// A name set while the port is open is stored, but output still goes to the first pty. Only a
// close and reopen switches the port to the second pty.
TEST_F(SerialPortOnPty, PortNameChangedWhileOpenWaitsForTheNextOpen) {
    PtyPair other;
    ASSERT_TRUE(other.ok());
    auto port = openPort();
    ASSERT_TRUE(port->isOpen());
    port->setPortName(other.slave());
    EXPECT_EQ(port->outputString("first"), 1);
    EXPECT_EQ(pty_.receive(5), "first");

    port->setPortOpen(false);
    port->setPortOpen(true);
    ASSERT_TRUE(port->isOpen());
    EXPECT_EQ(port->outputString("second"), 1);
    EXPECT_EQ(other.receive(6), "second");
}

// CR, LF, NUL, bytes with the XON and XOFF values, DEL and 0xFF arrive and leave unchanged in both
// directions. So neither the port nor the line translates line endings or acts on flow-control
// characters.
TEST_F(SerialPortOnPty, BytesTravelBothWaysUntouched) {
    auto port = openPort();
    ASSERT_TRUE(port->isOpen());
    // The explicit length keeps the embedded NUL; without it the string would end after two bytes.
    const std::string binary("\r\n\x00\x11\x13\x7f\xff end", 12);
    ASSERT_TRUE(pty_.send(binary));
    // The bytes reach the slave through the kernel, so the test waits until all 12 are counted.
    ASSERT_TRUE(eventually([&] { return port->readInDataCount() == binary.size(); }));
    EXPECT_EQ(port->readInputData(), binary);
    // inputBytes gives the same last input as bytes.
    EXPECT_EQ(port->inputBytes(), std::vector<std::uint8_t>(binary.begin(), binary.end()));
    // A read that finds nothing leaves the last input in place.
    EXPECT_EQ(port->readInputData(), binary);

    EXPECT_EQ(port->outputString(binary), 1);
    EXPECT_EQ(pty_.receive(binary.size()), binary);
    // Ends in a zero byte, so the test shows that a byte vector is sent whole, trailing zero
    // included.
    const std::vector<std::uint8_t> command{0x1D, 0x67, 0x75, 0x6E, 0x6C, 0x00};
    EXPECT_EQ(port->outputByte(command), 1);
    EXPECT_EQ(pty_.receive(command.size()), std::string(command.begin(), command.end()));
}

// With an input length of 4, each read takes at most four bytes. Ten waiting bytes give "abcd",
// then "efgh", then the last two, leaving a count of 0.
TEST_F(SerialPortOnPty, InputLengthTakesThatManyBytesPerRead) {
    auto port = openPort();
    ASSERT_TRUE(port->isOpen());
    port->setInputLength(4);
    ASSERT_TRUE(pty_.send("abcdefghij"));
    ASSERT_TRUE(eventually([&] { return port->readInDataCount() == 10; }));
    EXPECT_EQ(port->readInputData(), "abcd");
    EXPECT_EQ(port->readInputData(), "efgh");
    const std::vector<std::uint8_t> rest{'i', 'j'};
    EXPECT_EQ(port->readInputByte(), rest);
    EXPECT_EQ(port->readInDataCount(), 0u);
}

// Once more than kReceiveQueueSize bytes are waiting, the next read discards them all, returns
// nothing new and keeps the previous input ("kept"). A queue holding exactly kReceiveQueueSize
// bytes is read normally.
TEST_F(SerialPortOnPty, MoreThanAQueueOfWaitingBytesIsDiscardedByTheNextRead) {
    auto port = openPort();
    ASSERT_TRUE(port->isOpen());
    ASSERT_TRUE(pty_.send("kept"));
    ASSERT_TRUE(eventually([&] { return port->readInDataCount() == 4; }));
    ASSERT_EQ(port->readInputData(), "kept");

    ASSERT_TRUE(pty_.send(std::string(5000, 'x')));
    // The pty may deliver the 5000 bytes in pieces, so the test waits only until the count passes
    // the queue size.
    ASSERT_TRUE(eventually([&] { return port->readInDataCount() > kReceiveQueueSize; }));
    // The read drops everything and reads nothing.
    EXPECT_EQ(port->readInputData(), "kept");
    ASSERT_TRUE(pty_.send("next"));
    ASSERT_TRUE(eventually([&] { return port->readInDataCount() >= 4; }));
    // Reading works normally again after the discard.
    EXPECT_EQ(port->readInputData(), "next");

    // A full queue is still read.
    ASSERT_TRUE(pty_.send(std::string(kReceiveQueueSize, 'y')));
    ASSERT_TRUE(eventually([&] { return port->readInDataCount() == kReceiveQueueSize; }));
    EXPECT_EQ(port->readInputData(), std::string(kReceiveQueueSize, 'y'));
}

// setInDataCount with a nonzero value leaves the waiting bytes alone. Only 0 flushes them, after
// which new bytes are read on their own.
TEST_F(SerialPortOnPty, ZeroInDataCountDropsTheWaitingBytes) {
    auto port = openPort();
    ASSERT_TRUE(port->isOpen());
    ASSERT_TRUE(pty_.send("stale"));
    ASSERT_TRUE(eventually([&] { return port->readInDataCount() == 5; }));
    port->setInDataCount(3);
    EXPECT_EQ(port->readInDataCount(), 5u);
    port->setInDataCount(0);
    EXPECT_EQ(port->readInDataCount(), 0u);
    ASSERT_TRUE(pty_.send("fresh"));
    ASSERT_TRUE(eventually([&] { return port->readInDataCount() == 5; }));
    EXPECT_EQ(port->readInputData(), "fresh");
}

using Raised = std::vector<std::pair<SerialPort*, std::uint32_t>>;

// poll raises onReceiveData with the waiting count only once a nonzero threshold is set and
// reached. Two bytes raise nothing, with no threshold or with a threshold of 3; the third byte
// raises it once, with 3. Raising the event does not consume the bytes.
TEST_F(SerialPortOnPty, PollReportsDataOnceTheThresholdIsReached) {
    auto port = openPort();
    ASSERT_TRUE(port->isOpen());
    Raised raised;
    port->setOnReceiveData([&](SerialPort& p, std::uint32_t n) { raised.emplace_back(&p, n); });

    ASSERT_TRUE(pty_.send("ab"));
    ASSERT_TRUE(eventually([&] { return port->readInDataCount() == 2; }));
    port->poll();  // no threshold set
    port->setReceiveThreshold(3);
    port->poll();
    EXPECT_TRUE(raised.empty());

    ASSERT_TRUE(pty_.send("c"));
    ASSERT_TRUE(eventually([&] { return port->readInDataCount() == 3; }));
    port->poll();
    EXPECT_EQ(raised, (Raised{{port.get(), 3}}));
    EXPECT_EQ(port->readInputData(), "abc");
}

// The modem-line reader is replaced by a queue of scripted readings, and each poll takes one. The
// handler is raised on every tick where any line is on, even when nothing changed, so the two
// identical first ticks both raise it. The all-off fourth tick raises nothing, and the mask
// changes once DSR goes off.
TEST_F(SerialPortOnPty, PollReportsModemLinesOnEveryTickWhileAnyIsOn) {
    // CD, DSR, RI, CTS as a UART would report them tick by tick.
    std::deque<ModemLines> readings{
        {false, true, false, true},
        {false, true, false, true},
        {false, false, false, true},
        {false, false, false, false},
    };
    SerialPortOptions o = options();
    // Each call pops one reading, and the test polls exactly four times to match the four entries.
    o.readModemLines = [&](int) -> std::optional<ModemLines> {
        const ModemLines l = readings.front();
        readings.pop_front();
        return l;
    };
    auto port = openPort(std::move(o));
    ASSERT_TRUE(port->isOpen());
    Raised raised;
    port->setOnModemStateChange(
        [&](SerialPort& p, std::uint32_t mask) { raised.emplace_back(&p, mask); });

    // The holding getters reflect the reading taken by the latest poll.
    port->poll();
    EXPECT_TRUE(port->dsrHolding());
    EXPECT_TRUE(port->ctsHolding());
    EXPECT_FALSE(port->cdHolding());
    port->poll();
    port->poll();
    EXPECT_FALSE(port->dsrHolding());
    port->poll();
    EXPECT_EQ(raised, (Raised{{port.get(), 24}, {port.get(), 24}, {port.get(), 8}}));
    EXPECT_EQ(port->commEvent(), 0u);
}

// The data handler closes the port during poll, and poll stops there: the modem reader is never
// called and no modem event fires. A later poll on the closed port does nothing and raises no "not
// opened" box.
TEST_F(SerialPortOnPty, AHandlerMayCloseThePortInsidePoll) {
    SerialPortOptions o = options();
    int modemReads = 0;
    o.readModemLines = [&](int) -> std::optional<ModemLines> {
        ++modemReads;
        // CD is on, so any tick that reached the modem step would raise an event.
        return ModemLines{true, false, false, false};
    };
    auto port = openPort(std::move(o));
    ASSERT_TRUE(port->isOpen());
    // A threshold of 1 makes the three waiting bytes trigger the data handler on the first poll.
    port->setReceiveThreshold(1);
    port->setOnReceiveData([](SerialPort& p, std::uint32_t) { p.setPortOpen(false); });
    int modemEvents = 0;
    port->setOnModemStateChange([&](SerialPort&, std::uint32_t) { ++modemEvents; });

    ASSERT_TRUE(pty_.send("bye"));
    ASSERT_TRUE(eventually([&] { return port->readInDataCount() == 3; }));
    port->poll();
    EXPECT_FALSE(port->isOpen());
    EXPECT_EQ(modemReads, 0);
    EXPECT_EQ(modemEvents, 0);
    port->poll();  // a closed port's tick does nothing
    EXPECT_EQ(modemReads, 0);
    EXPECT_TRUE(boxes_.texts().empty());
}

}  // namespace

// Line settings written into the terminal settings read from a device. A pty
// keeps only some of them (it forces eight bits without parity), so what it
// drops is checked here on the composed settings.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "serial/line_settings.h"

namespace {

// What a freshly opened terminal reports: cooked, echoing, parity checked.
termios cookedTerminal() {
    // Sets flags that composeTermios has to clear (ICRNL, IXON, BRKINT, OPOST, ICANON and others)
    // and INPCK, which the defaults keep. B38400 shows when a rate without a speed code leaves the
    // speed unchanged.
    termios t{};
    t.c_iflag = ICRNL | IXON | INPCK | BRKINT;
    t.c_oflag = OPOST | ONLCR;
    t.c_cflag = CS8 | CREAD | HUPCL;
    t.c_lflag = ICANON | ECHO | ISIG | IEXTEN;
    t.c_cc[VMIN] = 1;
    ::cfsetispeed(&t, B38400);
    ::cfsetospeed(&t, B38400);
    return t;
}

// name labels the trace, set changes the default LineSettings, and holds checks the composed
// termios.
struct ComposeCase {
    const char* name;
    std::function<void(LineSettings&)> set;
    std::function<bool(const termios&)> holds;
};

TEST(ComposeTermios, EachSettingLandsInItsFlags) {
    // All three parity bits, so each parity case checks the whole group: mark is
    // PARENB|PARODD|CMSPAR and space is PARENB|CMSPAR.
    const tcflag_t parityBits = PARENB | PARODD | CMSPAR;
    const std::vector<ComposeCase> cases{
        {"defaults: 9600 8N1, raw, parity check left as read", [](LineSettings&) {},
         [&](const termios& t) {
             // The defaults keep HUPCL and INPCK from the read settings, add CLOCAL, and set VMIN
             // and VTIME to 0, so a read returns at once.
             return cfgetospeed(&t) == B9600 && cfgetispeed(&t) == B9600 &&
                    (t.c_cflag & (CSIZE | parityBits | CSTOPB | CRTSCTS)) == CS8 &&
                    (t.c_cflag & (CREAD | CLOCAL)) == (CREAD | CLOCAL) && (t.c_cflag & HUPCL) &&
                    (t.c_iflag & INPCK) && !(t.c_iflag & (ICRNL | IXON | IXOFF | BRKINT)) &&
                    !(t.c_oflag & OPOST) && !(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN)) &&
                    t.c_cc[VMIN] == 0 && t.c_cc[VTIME] == 0;
         }},
        {"five bits", [](LineSettings& s) { s.dataBits = DataBits::Five; },
         [](const termios& t) { return (t.c_cflag & CSIZE) == CS5; }},
        {"six bits", [](LineSettings& s) { s.dataBits = DataBits::Six; },
         [](const termios& t) { return (t.c_cflag & CSIZE) == CS6; }},
        {"seven bits", [](LineSettings& s) { s.dataBits = DataBits::Seven; },
         [](const termios& t) { return (t.c_cflag & CSIZE) == CS7; }},
        {"odd parity, unchecked", [](LineSettings& s) { s.parity = Parity::Odd; },
         [&](const termios& t) {
             // Odd parity clears INPCK even though the cooked terminal had it set.
             return (t.c_cflag & parityBits) == (PARENB | PARODD) && !(t.c_iflag & INPCK);
         }},
        {"even parity", [](LineSettings& s) { s.parity = Parity::Even; },
         [&](const termios& t) { return (t.c_cflag & parityBits) == PARENB; }},
        {"mark parity", [](LineSettings& s) { s.parity = Parity::Mark; },
         [&](const termios& t) { return (t.c_cflag & parityBits) == parityBits; }},
        {"space parity", [](LineSettings& s) { s.parity = Parity::Space; },
         [&](const termios& t) { return (t.c_cflag & parityBits) == (PARENB | CMSPAR); }},
        {"one and a half stop bits", [](LineSettings& s) { s.stopBits = StopBits::OneAndHalf; },
         [](const termios& t) { return (t.c_cflag & CSTOPB) != 0; }},
        {"two stop bits", [](LineSettings& s) { s.stopBits = StopBits::Two; },
         [](const termios& t) { return (t.c_cflag & CSTOPB) != 0; }},
        {"RTS/CTS", [](LineSettings& s) { s.hwHandshaking = HwHandshaking::RtsCts; },
         [](const termios& t) { return (t.c_cflag & CRTSCTS) != 0; }},
        {"RTS on is no flow control",
         [](LineSettings& s) { s.hwHandshaking = HwHandshaking::NoneRtsOn; },
         [](const termios& t) { return (t.c_cflag & CRTSCTS) == 0; }},
        {"XON/XOFF both ways", [](LineSettings& s) { s.swHandshaking = SwHandshaking::XonXoff; },
         [](const termios& t) { return (t.c_iflag & (IXON | IXOFF)) == (IXON | IXOFF); }},
        {"115200", [](LineSettings& s) { s.baudRate = 115200; },
         [](const termios& t) { return cfgetospeed(&t) == B115200 && cfgetispeed(&t) == B115200; }},
        {"250000 leaves the speed to the custom path", [](LineSettings& s) { s.baudRate = 250000; },
         [](const termios& t) { return cfgetospeed(&t) == B38400; }},
    };
    // Each case starts from default LineSettings and a fresh cooked terminal, so no case sees
    // another's changes.
    for (const ComposeCase& c : cases) {
        SCOPED_TRACE(c.name);
        LineSettings s;
        c.set(s);
        termios t = cookedTerminal();
        composeTermios(t, s);
        EXPECT_TRUE(c.holds(t));
    }
}

TEST(ComposeTermios, ANewSettingReplacesTheOldOne) {
    LineSettings s;
    s.parity = Parity::Mark;
    s.stopBits = StopBits::Two;
    s.hwHandshaking = HwHandshaking::RtsCts;
    s.dataBits = DataBits::Five;
    termios t = cookedTerminal();
    composeTermios(t, s);
    // A second compose with defaults must clear every bit the first one set, not add to it: the
    // result is CS8 alone.
    composeTermios(t, LineSettings{});
    EXPECT_EQ(t.c_cflag & (CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS), tcflag_t{CS8});
    // The speed of an input-speed field left over from a custom rate goes too.
    t.c_cflag |= CIBAUD;
    composeTermios(t, LineSettings{});
    EXPECT_EQ(t.c_cflag & CIBAUD, 0u);
}

TEST(SpeedCode, OnlySpeedsTermiosNames) {
    EXPECT_EQ(speedCode(9600), B9600);
    EXPECT_EQ(speedCode(4000000), B4000000);
    EXPECT_EQ(speedCode(0), std::nullopt);
    // 250000 has no speed code, which is why composing it leaves the read speed B38400 in place.
    EXPECT_EQ(speedCode(250000), std::nullopt);
}

}  // namespace

/*
 * Runs scanSwitches over a table of command-line texts and programs and checks the four flags it
 * returns, then checks that joinArguments rebuilds that text from argv. The table shows that a
 * switch counts wherever a dash meets its lower-case letter, even inside a path, that upper-case
 * letters count for nothing, and that -u counts only for some programs.
 */
#include "shell/switches.h"

#include <gtest/gtest.h>

namespace {

// One row of the table: the joined argument text, the program it is scanned for, and the four
// flags expected back.
struct SwitchCase {
    const char* line;
    Deliverable who;
    Switches expected;
};

class SwitchScan : public ::testing::TestWithParam<SwitchCase> {};

TEST_P(SwitchScan, SetsExactlyTheFlagsSeen) {
    const auto& c = GetParam();
    const Switches s = scanSwitches(c.line, c.who);
    EXPECT_EQ(s.debugFlag, c.expected.debugFlag) << c.line;
    EXPECT_EQ(s.laEnabled, c.expected.laEnabled) << c.line;
    EXPECT_EQ(s.ipConfigEnabled, c.expected.ipConfigEnabled) << c.line;
    EXPECT_EQ(s.usbMode, c.expected.usbMode) << c.line;
}

// {debugFlag, laEnabled, ipConfigEnabled, usbMode}
INSTANTIATE_TEST_SUITE_P(
    Table, SwitchScan,
    ::testing::Values(SwitchCase{"", Deliverable::mgr, {0, 1, 0, 0}},
                      SwitchCase{"-p -o", Deliverable::QXLanMgr, {0, 0, 1, 0}},
                      SwitchCase{"-o -p", Deliverable::QXLanMgr, {0, 0, 1, 0}},
                      // The o of "-po" has no dash before it.
                      SwitchCase{"-po", Deliverable::QXLanMgr, {0, 1, 1, 0}},
                      SwitchCase{"/home/tech/x-dir/file", Deliverable::mgr, {1, 1, 0, 0}},
                      SwitchCase{"-P -O -D -U", Deliverable::mgr, {0, 1, 0, 0}},
                      SwitchCase{"-u", Deliverable::QXLanMgr, {0, 1, 0, 0}},
                      SwitchCase{"-u", Deliverable::KT41WMgr, {0, 1, 0, 1}},
                      SwitchCase{"-dextra-uthing", Deliverable::QX41WMgr, {1, 1, 0, 1}},
                      SwitchCase{"-x -", Deliverable::mgr, {0, 1, 0, 0}},
                      SwitchCase{"--p", Deliverable::mgr, {0, 1, 1, 0}}));

TEST(JoinArguments, JoinsWithBlanksAfterTheProgramName) {
    const char* argv[] = {"QXLanMgr", "-p", "x-o"};
    EXPECT_EQ(joinArguments(3, argv), "-p x-o");
    // The o of "x-o" follows a dash, so laEnabled is cleared even though "x-o" is not a switch of
    // its own.
    EXPECT_EQ(scanSwitches(joinArguments(3, argv), Deliverable::QXLanMgr).laEnabled, 0);
    EXPECT_EQ(joinArguments(1, argv), "");
}

}  // namespace

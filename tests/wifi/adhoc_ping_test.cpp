// The ad-hoc dialog's ping, echo by echo.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "wifi/adhoc_ping.h"

namespace {

// Maps a step to the text the dialog would show, or to "<unchanged>" when the step leaves the
// current text in place, so one list of strings can describe every echo.
std::string shown(const AdhocPing::Step& s) {
    return s.changesText ? std::string(s.text) : "<unchanged>";
}

TEST(AdhocPing, SilentPrinterGivesGrowingWaitThenNgAfterTheEleventhPing) {
    AdhocPing ping;
    // The dots run two, three, unchanged, one and then repeat. Only the eleventh silent echo gives
    // "NG", and it alone is red and stops asking for another ping.
    const std::vector<std::string> expected{"WAIT..", "WAIT...", "<unchanged>", "WAIT.",
                                            "WAIT..", "WAIT...", "<unchanged>", "WAIT.",
                                            "WAIT..", "WAIT...", "NG"};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const AdhocPing::Step s = ping.onEcho(false);
        EXPECT_EQ(shown(s), expected[i]) << "ping " << i + 1;
        const bool last = i + 1 == expected.size();
        EXPECT_EQ(s.again, !last) << "ping " << i + 1;
        EXPECT_EQ(s.colour, last ? AdhocStatusColour::Red : AdhocStatusColour::Black);
    }
    // "NG" starts the count afresh.
    EXPECT_EQ(ping.failures(), 0);
    // With the count back at zero, the twelfth failure shows the same two dots as the first did.
    EXPECT_EQ(shown(ping.onEcho(false)), "WAIT..");
}

TEST(AdhocPing, AnAnswerShowsOkAndResetsTheCount) {
    AdhocPing ping;
    // Seven failures stay below the eleven that would give "NG", so the answer arrives while the
    // count is still running.
    for (int i = 0; i < 7; ++i) ping.onEcho(false);
    EXPECT_EQ(ping.failures(), 7);
    const AdhocPing::Step ok = ping.onEcho(true);
    EXPECT_EQ(shown(ok), "OK");
    EXPECT_EQ(ok.colour, AdhocStatusColour::Green);
    EXPECT_FALSE(ok.again);
    EXPECT_EQ(ping.failures(), 0);
}

}  // namespace

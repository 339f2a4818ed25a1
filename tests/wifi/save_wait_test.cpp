// The save waits of both programs, tick by tick.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "wifi/save_wait.h"
#include "wifi/wifi_record.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A five-byte reply whose last byte is the save status. Only replies of exactly this length are
// accepted, as the six-byte and four-byte datagrams below show.
Bytes reply(std::uint8_t status) {
    return {0x06, 0x00, 0x00, 0x00, status};
}

// A step with no message leaves the shown text as it was. Mapping that to "<unchanged>" lets a
// single EXPECT_EQ cover both cases.
std::string messageOf(const SaveWaitStep& s) {
    return s.message.value_or("<unchanged>");
}

// While waiting, every button and Abort are disabled and the timer keeps running.
void expectWaiting(const SaveWaitStep& s) {
    EXPECT_FALSE(s.buttonsEnabled);
    EXPECT_FALSE(s.abortEnabled);
    EXPECT_EQ(s.abortCaption, "Abort");
    EXPECT_TRUE(s.timerRunning);
}

// After the end only Exit is offered: Abort is re-enabled with the caption Exit, the other buttons
// stay off, and the timer stops.
void expectExitOnly(const SaveWaitStep& s) {
    EXPECT_FALSE(s.buttonsEnabled);
    EXPECT_TRUE(s.abortEnabled);
    EXPECT_EQ(s.abortCaption, "Exit");
    EXPECT_FALSE(s.timerRunning);
}

TEST(SaveWaitKT41, StartShowsSendingWithEveryButtonDisabled) {
    SaveWait w(saveWaitKindFor(Deliverable::KT41WMgr));
    const SaveWaitStep s = w.start();
    EXPECT_EQ(messageOf(s), "Sending...");
    expectWaiting(s);
    EXPECT_EQ(w.state(), SaveWaitState::WaitingForReply);
    EXPECT_EQ(w.saveNumber(), 1u);
}

TEST(SaveWaitKT41, AcceptedBeforeTheFirstTickGivesDotsThenOkOnTick31) {
    SaveWait w(SaveWaitKind::FramedReply);
    w.start();
    EXPECT_TRUE(w.onDatagram(reply(0x00)));
    const std::vector<std::string> dots{"Waiting.", "Waiting..", "Waiting...", "Waiting...."};
    // The dots follow tick % 4: tick 1 shows "Waiting..", tick 3 "Waiting....", tick 4 "Waiting.",
    // and tick 30 ends on "Waiting...". The OK comes on tick 31 and resets the counter to 0.
    for (int tick = 1; tick <= 30; ++tick) {
        const SaveWaitStep s = w.onTick();
        EXPECT_EQ(messageOf(s), dots[static_cast<std::size_t>(tick % 4)]) << tick;
        expectWaiting(s);
    }
    const SaveWaitStep ok = w.onTick();
    EXPECT_EQ(messageOf(ok), "Save to Module OK");
    expectExitOnly(ok);
    EXPECT_EQ(w.state(), SaveWaitState::Finished);
    EXPECT_EQ(w.counter(), 0);
    // Nothing more happens after the end.
    EXPECT_FALSE(w.onTick().message.has_value());
    EXPECT_FALSE(w.onDatagram(reply(0xFE)));
}

TEST(SaveWaitKT41, RepliesOfOtherLengthsAreIgnoredAndTick5SaysNoResponse) {
    SaveWait w(SaveWaitKind::FramedReply);
    w.start();
    EXPECT_FALSE(w.onDatagram(Bytes{0x06, 0x00, 0x00, 0x00, 0x00, 0x00}));
    EXPECT_FALSE(w.onDatagram(Bytes{0x06, 0x00, 0x00, 0x00}));
    // Four silent ticks leave the message alone. Tick 5 gives up and returns to Idle with the
    // buttons and Abort enabled, so the user can save again, unlike a finished wait, which offers
    // only Exit.
    for (int tick = 1; tick <= 4; ++tick) {
        const SaveWaitStep s = w.onTick();
        EXPECT_FALSE(s.message.has_value()) << tick;  // "Sending..." stays
        expectWaiting(s);
    }
    const SaveWaitStep s = w.onTick();
    EXPECT_EQ(messageOf(s), "Save to Module FAILED, NO RESPONSE, please try again!");
    EXPECT_TRUE(s.buttonsEnabled);
    EXPECT_TRUE(s.abortEnabled);
    EXPECT_EQ(s.abortCaption, "Abort");
    EXPECT_FALSE(s.timerRunning);
    EXPECT_EQ(w.state(), SaveWaitState::Idle);
    EXPECT_EQ(w.counter(), 0);
}

struct FailureCase {
    std::uint8_t status;
    const char* message;
};

TEST(SaveWaitKT41, FailureStatusEndsOnTheNextTickWithOnlyExit) {
    // The four statuses 0xFF to 0xFC each have their own text. A status outside them, here 0x7E,
    // gets the lower-case unknown error.
    const std::vector<FailureCase> cases{
        {0xFF, "Save to Module FAILED, INCORRECT DATA LENGTH"},
        {0xFE, "Save to Module FAILED, UNSUPPORTED COMMAND"},
        {0xFD, "Save to Module FAILED, INCORRECT DATA CONTENT"},
        {0xFC, "Save to Module FAILED, UNKNOWN ERROR"},
        {0x7E, "Save to Module FAILED, unknown error"},
    };
    for (const FailureCase& c : cases) {
        SaveWait w(SaveWaitKind::FramedReply);
        w.start();
        // A reply that comes after one silent tick is still accepted. Its failure shows on the
        // very next tick, and the wait ends there instead of counting on.
        w.onTick();  // one tick without a reply
        EXPECT_TRUE(w.onDatagram(reply(c.status)));
        const SaveWaitStep s = w.onTick();
        EXPECT_EQ(messageOf(s), c.message);
        expectExitOnly(s);
        EXPECT_EQ(w.state(), SaveWaitState::Finished);
        EXPECT_EQ(w.lastMessage(), c.message);
    }
}

TEST(SaveWaitKT41, SecondSaveAfterNoResponseIgnoresALateReplyToTheFirst) {
    SaveWait w(SaveWaitKind::FramedReply);
    w.start();
    // Five silent ticks end the first save on no response.
    for (int tick = 1; tick <= 5; ++tick) w.onTick();
    ASSERT_EQ(w.state(), SaveWaitState::Idle);
    // The first save's reply comes late, while no save waits.
    EXPECT_FALSE(w.onDatagram(reply(0x00)));

    const SaveWaitStep again = w.start();
    EXPECT_EQ(w.saveNumber(), 2u);
    EXPECT_EQ(messageOf(again), "Sending...");
    // The second save counts from zero again, so it too fails on its fifth silent tick.
    for (int tick = 1; tick <= 4; ++tick) EXPECT_FALSE(w.onTick().message.has_value());
    EXPECT_EQ(messageOf(w.onTick()), "Save to Module FAILED, NO RESPONSE, please try again!");
}

TEST(SaveWaitKT41, OnlyTheFirstReplyOfASaveCounts) {
    SaveWait w(SaveWaitKind::FramedReply);
    w.start();
    EXPECT_TRUE(w.onDatagram(reply(0x00)));
    // The second reply is refused, so the accepted status stands and the next tick shows the
    // counting dots.
    EXPECT_FALSE(w.onDatagram(reply(0xFE)));
    EXPECT_EQ(messageOf(w.onTick()), "Waiting..");
}

TEST(SaveWaitKT41, AcceptedAfterTwoSilentTicksCountsOnFromThere) {
    SaveWait w(SaveWaitKind::FramedReply);
    w.start();
    w.onTick();
    w.onTick();
    w.onDatagram(reply(0x00));
    int ticks = 0;
    SaveWaitStep s;
    do {
        s = w.onTick();
        ++ticks;
    } while (s.timerRunning && ticks < 100);
    EXPECT_EQ(messageOf(s), "Save to Module OK");
    EXPECT_EQ(ticks, 29);  // counter 2 -> 30 on 28 ticks, OK on the next
}

TEST(SaveWaitKT41, SendFailure) {
    SaveWait w(SaveWaitKind::FramedReply);
    w.start();
    // sendFailed ends the wait at once, back in Idle with the buttons enabled, as in the
    // no-response case.
    const SaveWaitStep s = w.sendFailed();
    EXPECT_EQ(messageOf(s), "Save to module FAIL!");
    EXPECT_TRUE(s.buttonsEnabled);
    EXPECT_TRUE(s.abortEnabled);
    EXPECT_FALSE(s.timerRunning);
    EXPECT_EQ(w.state(), SaveWaitState::Idle);
}

// A record in the kQX41RecordLayouts layout with only a model name and an SSID set, used as the
// module's read-back answer.
ModuleRecord qxRecord() {
    DeviceInfo d;
    d.ModelName = "QX4100 WI-FI";
    d.SSID = "Office";
    return writeModuleRecord(d, kQX41RecordLayouts[0]);
}

TEST(SaveWaitQX41, ReadBackOnTick19AndOkOnTick31EitherWay) {
    for (const bool answers : {false, true}) {
        // This kind takes no status reply. At tick 19 the step asks for the record to be read
        // back, and the OK on tick 31 comes whether or not the record arrives; moduleAnswered only
        // reports whether it did.
        SaveWait w(saveWaitKindFor(Deliverable::QX41WMgr));
        ASSERT_EQ(w.kind(), SaveWaitKind::LegacyReadBack);
        const SaveWaitStep first = w.start();
        EXPECT_EQ(messageOf(first), "Waiting...");
        expectWaiting(first);
        // A record before the read-back was asked for is not its answer.
        EXPECT_FALSE(w.onDatagram(qxRecord()));
        for (int tick = 1; tick <= 30; ++tick) {
            const SaveWaitStep s = w.onTick();
            EXPECT_EQ(s.sendReadBack, tick == 19) << tick;
            EXPECT_EQ(messageOf(s), std::string(waitingText(tick))) << tick;
            expectWaiting(s);
            if (tick == 19 && answers) {
                // Even after the read-back is requested, a five-byte framed reply is refused, and
                // only the record is taken.
                EXPECT_FALSE(w.onDatagram(Bytes{0x06, 0, 0, 0, 0}));
                EXPECT_TRUE(w.onDatagram(qxRecord()));
            }
        }
        EXPECT_EQ(w.moduleAnswered(), answers);
        const SaveWaitStep ok = w.onTick();
        EXPECT_EQ(messageOf(ok), "Save to Module OK");
        expectExitOnly(ok);
    }
}

// Before start the wait is idle: a tick changes nothing and leaves the buttons enabled, and a
// reply is refused.
TEST(SaveWait, IdleTicksChangeNothing) {
    SaveWait w(SaveWaitKind::FramedReply);
    const SaveWaitStep s = w.onTick();
    EXPECT_FALSE(s.message.has_value());
    EXPECT_TRUE(s.buttonsEnabled);
    EXPECT_FALSE(s.timerRunning);
    EXPECT_FALSE(w.onDatagram(reply(0)));
}

}  // namespace

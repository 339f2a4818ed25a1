// The settings window's save as a machine: the documented time lines of each
// path, the reply statuses, and a save cut short by closing its progress window.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "usb/settings_save.h"

namespace {

// The end of one run of runTicks, kept for comparison with a case's expected values.
struct Ending {
    int tick = 0;  // the tick on which the save ended (0: not by a tick)
    std::string message;
    // The progress bar value reported on the ending step, if that step reported one.
    std::optional<int> bar;
    bool succeeded = false;
    std::vector<SaveRequest> requests;  // in the order the machine asked
    // Parallel to `requests`: the tick on which each request was raised.
    std::vector<int> requestTicks;
};

// Runs ticks until the save ends, answering the machine's requests with the
// given results.
Ending runTicks(SettingsSave& save, UsbCheckResult validation = UsbCheckResult::Ok,
                UsbCheckResult link = UsbCheckResult::Ok, int closeAtTick = 0) {
    Ending e;
    // At most 60 ticks. If the save has not ended by then, the test fails through ADD_FAILURE
    // below.
    for (int tick = 1; tick <= 60; ++tick) {
        // closeAtTick 0 means the progress window is never closed. Otherwise every tick from
        // closeAtTick on reports it closed.
        SaveStep s = save.onTick(closeAtTick != 0 && tick >= closeAtTick);
        // The answer to a request is itself a step and may carry a further request. The loop keeps
        // answering until none is pending.
        while (s.request != SaveRequest::None) {
            e.requests.push_back(s.request);
            e.requestTicks.push_back(tick);
            // Ticks that come while the check runs on its worker change nothing.
            const SaveStep waiting = save.onTick(false);
            EXPECT_FALSE(waiting.ended);
            EXPECT_EQ(waiting.request, SaveRequest::None);
            // Validate is answered with `validation`; any other request with `link`.
            s = s.request == SaveRequest::Validate ? save.validationDone(validation)
                                                   : save.linkCheckDone(link);
        }
        // Every ending step must leave the buttons and the progress button enabled and the timer
        // stopped.
        if (s.ended) {
            e.tick = tick;
            e.message = s.message.value_or("");
            e.bar = s.progressBar;
            e.succeeded = save.succeeded();
            EXPECT_TRUE(s.buttonsEnabled);
            EXPECT_TRUE(s.progressButtonEnabled);
            EXPECT_FALSE(s.timerRunning);
            return e;
        }
        // While the save runs, the timer stays on and the buttons stay disabled.
        EXPECT_TRUE(s.timerRunning);
        EXPECT_FALSE(s.buttonsEnabled);
    }
    ADD_FAILURE() << "the save never ended";
    return e;
}

// Worked numbers: with writeOnly 25 the validation is asked for on tick 25 and the link check on
// tick 33. With 15 they come on ticks 15 and 23. A failed validation ends on the validation tick
// at bar 50. Link results end on the link tick at bar 100, or at 66 for an exchange error.
TEST(SettingsSave, UsbTimeLines) {
    struct Case {
        const char* name;
        int writeOnly;
        UsbCheckResult validation;
        UsbCheckResult link;
        int endTick;
        const char* message;
        std::optional<int> bar;
        bool succeeded;
        std::vector<int> requestTicks;
    };
    const std::array cases{
        Case{"Wi-Fi printer",
             25,
             UsbCheckResult::Ok,
             UsbCheckResult::Ok,
             33,
             "Write setting OK.",
             100,
             true,
             {25, 33}},
        Case{"LanPRT printer",
             15,
             UsbCheckResult::Ok,
             UsbCheckResult::Ok,
             23,
             "Write setting OK.",
             100,
             true,
             {15, 23}},
        Case{"record differs",
             25,
             UsbCheckResult::RecordDiffers,
             UsbCheckResult::Ok,
             25,
             "Write setting FAILED, DATA VALIDATION WRONG.",
             50,
             false,
             {25}},
        Case{"record unreadable",
             25,
             UsbCheckResult::NotOpened,
             UsbCheckResult::Ok,
             25,
             "Write setting FAILED, USB CONNECTED FAILED.",
             50,
             false,
             {25}},
        Case{"link down",
             25,
             UsbCheckResult::Ok,
             UsbCheckResult::Disconnected,
             33,
             "Link status is DISCONNECT, please check your setting.",
             100,
             false,
             {25, 33}},
        Case{"link check failed",
             25,
             UsbCheckResult::Ok,
             UsbCheckResult::ExchangeError,
             33,
             "Write setting FAILED, UNKNOWN EXCEPTION.",
             66,
             false,
             {25, 33}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SettingsSave save(SavePath::Usb, c.writeOnly);
        const SaveStep started = save.start();
        EXPECT_EQ(started.progressText, "Please wait for a while...");
        // start() yields three trace lines. The first names writeOnly and the fixed interval of
        // 15.
        ASSERT_EQ(started.trace.size(), 3u);
        EXPECT_EQ(started.trace[0], "(WriteSetting) Start timer, WriteOnlyPrtSetting = " +
                                        std::to_string(c.writeOnly) +
                                        ", WritingProcessInterval = 15");
        // Once the USB write is done, the progress window shows and both the buttons and READ are
        // disabled until the save ends.
        const SaveStep written = save.usbWritten();
        EXPECT_TRUE(written.showProgress);
        EXPECT_FALSE(written.buttonsEnabled);
        EXPECT_FALSE(written.readEnabled);
        const Ending e = runTicks(save, c.validation, c.link);
        EXPECT_EQ(e.tick, c.endTick);
        EXPECT_EQ(e.message, c.message);
        EXPECT_EQ(e.bar, c.bar);
        EXPECT_EQ(e.succeeded, c.succeeded);
        EXPECT_EQ(e.requestTicks, c.requestTicks);
    }
}

TEST(SettingsSave, UsbPrinterAbsentEndsAtTheNextTick) {
    SettingsSave save(SavePath::Usb, 25);
    save.start();
    // A failed open re-enables the buttons and READ and hides the progress at once. The failure
    // message itself comes only with the next tick.
    const SaveStep failed = save.usbOpenFailed();
    EXPECT_TRUE(failed.buttonsEnabled);
    EXPECT_TRUE(failed.readEnabled);
    EXPECT_FALSE(failed.showProgress);
    const SaveStep next = save.onTick(false);
    EXPECT_TRUE(next.ended);
    EXPECT_EQ(next.message, "Write setting FAILED, USB CONNECTED FAILED.");
    EXPECT_TRUE(next.readEnabled);
    EXPECT_FALSE(save.succeeded());
}

TEST(SettingsSave, AFailedUsbWriteIsNeverReportedAsWritten) {
    SettingsSave save(SavePath::Usb, 25);
    save.start();
    // The failure is recorded before any tick. The close on the next tick must then report that
    // failure, not the reboot message.
    save.usbWriteFailed();
    // Even with the progress window closed at once, which ends a written
    // save with "please wait a while for rebooting".
    const SaveStep next = save.onTick(true);
    EXPECT_EQ(next.message, "Write setting FAILED, USB CONNECTED FAILED.");
    EXPECT_FALSE(save.succeeded());
}

TEST(SettingsSave, ClosingTheProgressWindowEndsAtTheNextTick) {
    SettingsSave save(SavePath::Usb, 25);
    save.start();
    save.usbWritten();
    // Closing on tick 10 ends the save before tick 25, when validation would be asked for. No
    // request is raised, yet the save counts as succeeded.
    const Ending e = runTicks(save, UsbCheckResult::Ok, UsbCheckResult::Ok, 10);
    EXPECT_EQ(e.tick, 10);
    EXPECT_EQ(e.message, "Write setting OK, please wait a while for rebooting.");
    EXPECT_TRUE(e.succeeded);
    EXPECT_TRUE(e.requests.empty());
}

TEST(SettingsSave, NetworkTimeLines) {
    // A five-byte reply whose last byte is 0; the last byte is the status the save reads.
    const std::array<std::uint8_t, 5> accepted{0x06, 0, 0, 0, 0x00};
    {
        SCOPED_TRACE("framed, accepted");
        SettingsSave save(SavePath::Network, 25);
        save.start();
        // Before any reply arrives, the result is WithoutResponse.
        EXPECT_EQ(save.result(), WriteResult::WithoutResponse);
        save.networkSent(true);
        // One tick runs before the reply. runTicks counts again from 1, so the end at its tick 24
        // is the 25th tick overall.
        save.onTick(false);
        ASSERT_TRUE(save.onReply(accepted));
        EXPECT_TRUE(save.sawFramedReply());
        const Ending e = runTicks(save);
        EXPECT_EQ(e.tick, 24);  // 25 ticks in all: one ran before the reply
        EXPECT_EQ(e.message, "Write setting OK.");
        EXPECT_EQ(e.bar, 100);
        EXPECT_TRUE(e.succeeded);
        EXPECT_TRUE(e.requests.empty());
    }
    {
        SCOPED_TRACE("LanPRT, legacy write");
        SettingsSave save(SavePath::Network, 15);
        save.start();
        // Sent without framing, the save waits for no reply and ends at its writeOnly count, 15.
        save.networkSent(false);
        const Ending e = runTicks(save);
        EXPECT_EQ(e.tick, 15);
        EXPECT_EQ(e.message, "Write setting OK.");
    }
    {
        SCOPED_TRACE("framed, no reply");
        SettingsSave save(SavePath::Network, 25);
        save.start();
        save.networkSent(true);
        // Framed but with no reply, the save gives up on tick 6 with the bar at 12.
        const Ending e = runTicks(save);
        EXPECT_EQ(e.tick, 6);
        EXPECT_EQ(e.message, "Write setting FAILED, WITHOUT RESPONSE");
        EXPECT_EQ(e.bar, 12);
        EXPECT_FALSE(e.succeeded);
    }
}

TEST(SettingsSave, ReplyStatusesEndAtOnce) {
    struct Case {
        std::uint8_t status;
        const char* message;
        int number;
    };
    // Any non-zero status ends the save inside onReply itself. The unlisted status 0x42 falls to
    // UNKNOWN RESPONSE, with result number 10.
    const std::array cases{
        Case{0xFF, "Write setting FAILED, INCORRECT DATA LENGTH.", 6},
        Case{0xFE, "Write setting FAILED, UNSUPPORTED COMMAND.", 7},
        Case{0xFD, "Write setting FAILED, INCORRECT DATA CONTENT.", 8},
        Case{0xFC, "Write setting FAILED, UNKNOWN FAULT.", 9},
        Case{0x42, "Write setting FAILED, UNKNOWN RESPONSE.", 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        SettingsSave save(SavePath::Network, 25);
        save.start();
        save.networkSent(true);
        save.onTick(false);
        const std::array<std::uint8_t, 5> reply{0x06, 0, 0, 0, c.status};
        const std::optional<SaveStep> s = save.onReply(reply);
        ASSERT_TRUE(s);
        EXPECT_TRUE(s->ended);
        EXPECT_TRUE(s->closeProgress);
        EXPECT_TRUE(s->buttonsEnabled);
        EXPECT_FALSE(s->readEnabled);
        EXPECT_FALSE(s->timerRunning);
        EXPECT_EQ(s->message, c.message);
        EXPECT_EQ(resultNumber(save.result()), c.number);
        // After an ending reply, further ticks end nothing.
        EXPECT_FALSE(save.onTick(false).ended);  // nothing more happens
        EXPECT_FALSE(save.succeeded());
    }
}

TEST(SettingsSave, OnlyTheFirstFiveByteReplyOfARunningSaveCounts) {
    SettingsSave save(SavePath::Network, 25);
    const std::array<std::uint8_t, 5> refused{0x06, 0, 0, 0, 0xFE};
    const std::array<std::uint8_t, 5> accepted{0x06, 0, 0, 0, 0x00};
    const std::array<std::uint8_t, 6> tooLong{0x06, 0, 0, 0, 0xFE, 0};
    // onReply returns an empty optional when it ignores a reply. Here no save has started yet.
    EXPECT_FALSE(save.onReply(refused));  // no save running
    save.start();
    save.networkSent(true);
    // Only a five-byte reply is taken; this six-byte one is ignored even while the save runs.
    EXPECT_FALSE(save.onReply(tooLong));
    EXPECT_TRUE(save.onReply(accepted));
    EXPECT_FALSE(save.onReply(refused));  // a second reply changes nothing
    // The ignored refusal left the accepted reply in force, so the save still ends in success.
    EXPECT_EQ(runTicks(save).message, "Write setting OK.");
}

TEST(SettingsSave, ACrossSubnetFailureEndsTheSaveWithItsMessage) {
    SettingsSave save(SavePath::Network, 15);
    save.start();
    // A send failure ends the save at once with the message passed in. running() is then false and
    // later ticks end nothing.
    const SaveStep s = save.sendFailed(kTcpConnectingFail);
    EXPECT_TRUE(s.ended);
    EXPECT_FALSE(s.timerRunning);
    EXPECT_TRUE(s.buttonsEnabled);
    EXPECT_EQ(s.message, "Save setting FAIL, TCP CONNECTING FAIL");
    EXPECT_FALSE(save.running());
    EXPECT_FALSE(save.onTick(false).ended);
}

TEST(SettingsSave, WaitingDotsFollowTheCounter) {
    SettingsSave save(SavePath::Network, 25);
    save.start();
    save.networkSent(false);
    // The dots follow the tick count as (count mod 3) + 1: tick 1 gives two dots, tick 2 three,
    // tick 3 one.
    EXPECT_EQ(save.onTick(false).message, "Waiting..");   // 1
    EXPECT_EQ(save.onTick(false).message, "Waiting...");  // 2
    EXPECT_EQ(save.onTick(false).message, "Waiting.");    // 3
}

// Each program profile sets its own end tick, its second-tick text and its final message. QX41WMgr
// ends on tick 21 with no message and hides it; KT41WMgr ends on tick 30 with "Write setting OK.".
TEST(ManagerUsbSave, CountsToTheProgramsEndTick) {
    struct Case {
        Deliverable program;
        int endTick;
        const char* secondTick;
        std::optional<std::string> last;
        bool hidden;
    };
    const std::array cases{
        Case{Deliverable::KT41WMgr, 30, "Waiting...", "Write setting OK.", false},
        Case{Deliverable::QX41WMgr, 21, "Waiting  .... 2", std::nullopt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.endTick);
        ManagerUsbSave save(managerSaveProfile(c.program));
        const ManagerSaveStep started = save.written();
        EXPECT_FALSE(started.buttonsEnabled);
        EXPECT_TRUE(started.timerRunning);
        ManagerSaveStep s = save.onTick();
        s = save.onTick();
        EXPECT_EQ(s.message, c.secondTick);
        // Two ticks have already run. The limit of 100 stops the loop if the save never ends.
        int tick = 2;
        while (!s.ended && tick < 100) {
            s = save.onTick();
            ++tick;
        }
        EXPECT_EQ(tick, c.endTick);
        EXPECT_EQ(s.message, c.last);
        EXPECT_EQ(s.messageHidden, c.hidden);
        EXPECT_TRUE(s.buttonsEnabled);
        EXPECT_FALSE(s.timerRunning);
    }
    EXPECT_EQ(managerSaveProfile(Deliverable::QX41WMgr).confirmation,
              "About waiting 20 seconds and please check printer LED status! ");
    ManagerUsbSave failed(managerSaveProfile(Deliverable::KT41WMgr));
    // A failure re-enables the buttons at once. Any tick afterwards ends nothing.
    const ManagerSaveStep f = failed.failed();
    EXPECT_EQ(f.message, "Save setting FAIL!");
    EXPECT_TRUE(f.buttonsEnabled);
    EXPECT_FALSE(failed.onTick().ended);  // nothing runs after a failure
}

}  // namespace

#pragma once
// The wait that follows "Save to Module", as a state machine without timer or
// socket: the window calls start() after sending, feeds every datagram the
// endpoint hands it to onDatagram() and every SaveWaitTimer tick to onTick(),
// and applies the returned SaveWaitStep to its controls. A test runs 31 ticks
// in microseconds.
//
// KT41WMgr (SaveWaitKind::FramedReply), after the SettingsWriteRequest:
//   start: "Sending...", every button disabled, timer running.
//   A 5-byte datagram sets the reply (the first one counts; other lengths are
//   ignored). On each tick:
//     no reply: count; on tick 5 "Save to Module FAILED, NO RESPONSE, please
//       try again!", buttons enabled again, timer stopped (back to Idle: the
//       user may save again);
//     failure status (FF FE FD FC, or any unknown byte): its message, "Abort"
//       becomes "Exit" and is the only enabled button, timer stopped (Finished);
//     accepted: while the counter is below 30 add 1 and show waitingText() of
//       the new counter ("Waiting.." for 1, "Waiting..." for 2, "Waiting...."
//       for 3, "Waiting." for 4, ...);
//       with the counter at 30 "Save to Module OK", Exit only, timer stopped.
//   So a reply before the first tick gives dots on ticks 1-30 and OK on 31.
//
// QX41WMgr (SaveWaitKind::LegacyReadBack), after the LegacyWrite:
//   start: "Waiting...", every button disabled, timer running. Each tick adds
//   one to the counter and shows the same dots; tick 19 asks the window to send
//   a LegacyRead (sendReadBack); an answer to it (a legacy record) marks the
//   module as back (moduleAnswered()). Tick 31: "Save to Module OK", Exit only,
//   timer stopped, whether or not the module answered: the read-back only tells
//   whether the module is back, and a save that was sent is reported either way
//   rather than leaving the window waiting for ever.
//
// Each save is its own: start() clears reply, status and counter and begins a
// new save number; datagrams that arrive while no save is waiting (Idle,
// Finished, or after the reply was taken) are ignored, so a late reply to an
// earlier save never counts for the next one. The window also empties the
// endpoint's queue before it sends (WifiEndpoint::discardPending()).

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "shell/deliverable.h"
#include "wifi/settings_datagrams.h"

enum class SaveWaitKind {
    FramedReply,     // KT41WMgr: SettingsWriteRequest + status reply
    LegacyReadBack,  // QX41WMgr: LegacyWrite, read-back on tick 19
};
// KT41WMgr and mgr: FramedReply; QX41WMgr: LegacyReadBack.
SaveWaitKind saveWaitKindFor(Deliverable program);

enum class SaveWaitState {
    Idle,                    // no save, or after NO RESPONSE / a failed send
    WaitingForReply,         // FramedReply: ticks 1-4 without a reply
    WaitingAfterAcceptance,  // FramedReply accepted, or LegacyReadBack counting
    Finished,                // OK or a failure status: only Exit is usable
};

inline constexpr std::string_view kSending = "Sending...";
inline constexpr std::string_view kWaitingStart = "Waiting...";  // QX41WMgr's first line
inline constexpr int kNoResponseTick = 5;
inline constexpr int kWaitTicks = 30;  // OK on the tick after the 30th
inline constexpr int kReadBackTick = 19;

// "Waiting." "Waiting.." "Waiting..." "Waiting...." for counter % 4 = 0, 1, 2, 3.
std::string_view waitingText(int counter);

// What the window does after a call. Apply every field each time.
struct SaveWaitStep {
    // The message line's new text; nullopt: leave it as it is.
    std::optional<std::string> message;
    // "Save to Module", "Wifi Scan", "Read Printer Info", "Write Software Switch"
    // (QX41WMgr: "Save to Module", "ReFresh", "Export...").
    bool buttonsEnabled = true;
    bool abortEnabled = true;
    std::string_view abortCaption = "Abort";  // "Abort" or "Exit"
    bool timerRunning = false;                // false: stop SaveWaitTimer (if running)
    bool sendReadBack = false;                // QX41WMgr: send LegacyRead to the module now
};

class SaveWait {
  public:
    explicit SaveWait(SaveWaitKind kind) : kind_(kind) {}

    // A new save whose request has just been sent: clears the reply, status and
    // counter and returns "Sending..." (FramedReply) or "Waiting..." with every
    // button disabled and the timer running.
    SaveWaitStep start();
    // Building or sending failed: "Save to module FAIL!", buttons enabled, timer
    // stopped, counter 0, back to Idle.
    SaveWaitStep sendFailed();

    // A datagram from the module (the endpoint has checked the sender).
    // FramedReply: a 5-byte reply while WaitingForReply sets the reply.
    // LegacyReadBack: after the read-back was asked for, a legacy record marks
    // the module as back. Returns whether the datagram counted.
    bool onDatagram(std::span<const std::uint8_t> datagram);

    // One SaveWaitTimer tick. Outside a wait it changes nothing and says stop.
    SaveWaitStep onTick();

    SaveWaitKind kind() const { return kind_; }
    SaveWaitState state() const { return state_; }
    bool waiting() const {
        return state_ == SaveWaitState::WaitingForReply ||
               state_ == SaveWaitState::WaitingAfterAcceptance;
    }
    int counter() const { return counter_; }
    // The reply taken for this save, if any (FramedReply).
    std::optional<SettingsWriteReply> reply() const { return reply_; }
    // LegacyReadBack: the module answered the read-back.
    bool moduleAnswered() const { return moduleAnswered_; }
    // 0 before the first start(); one more on every start().
    std::uint64_t saveNumber() const { return saveNumber_; }
    // The outcome's message once Finished (or after NO RESPONSE): empty before.
    const std::string& lastMessage() const { return lastMessage_; }

  private:
    SaveWaitStep view() const;

    SaveWaitKind kind_;
    SaveWaitState state_ = SaveWaitState::Idle;
    int counter_ = 0;
    std::optional<SettingsWriteReply> reply_;
    bool readBackSent_ = false;
    bool moduleAnswered_ = false;
    std::uint64_t saveNumber_ = 0;
    std::string lastMessage_;
};

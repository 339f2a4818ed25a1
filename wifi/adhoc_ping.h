#pragma once
// The ad-hoc dialog's ping: after "ADHOC" the dialog pings the printer once a
// second until it answers, showing a growing "WAIT" meanwhile, and gives up
// with "NG" after the eleventh silent ping. The window runs the timer and the
// echo (net/icmp_echo.h); this says what each echo's outcome shows and
// whether the timer starts again.

#include <chrono>
#include <string_view>

inline constexpr std::string_view kAdhocStatusWait = "WAIT";
inline constexpr std::string_view kAdhocStatusOk = "OK";
inline constexpr std::string_view kAdhocStatusNg = "NG";

enum class AdhocStatusColour { Black, Green, Red };

struct AdhocPingTiming {
    std::chrono::milliseconds tick{1000};        // between the pings
    std::chrono::milliseconds echoTimeout{500};  // how long one ping waits for its reply

    AdhocPingTiming scaled(double factor) const;
};

class AdhocPing {
  public:
    // Silent pings tolerated before "NG".
    static constexpr int kMaxFailures = 10;

    struct Step {
        bool changesText = false;  // false: the status keeps what it shows
        std::string_view text;
        AdhocStatusColour colour = AdhocStatusColour::Black;
        bool again = false;  // start the timer for another ping
    };

    // One echo's outcome. The failure count lives on across showings of the
    // dialog until an answer or "NG" resets it.
    Step onEcho(bool answered);
    int failures() const { return failures_; }

  private:
    int failures_ = 0;
};

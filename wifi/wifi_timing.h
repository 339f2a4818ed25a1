#pragma once
// Every wait of the Wi-Fi settings exchange, with its documented default.
// Tests and the demo pass a scaled copy; no unit test sits through a real
// second.

#include <chrono>

struct WifiTiming {
    // Period of SaveWaitTimer: the save-wait machines (wifi/save_wait.h) count
    // in these ticks (NO RESPONSE on the 5th, OK on the 31st).
    std::chrono::milliseconds tick{1000};
    // mgr's pause between the two datagrams of LegacyWrite (QX41WMgr sends them
    // back to back; see legacyWritePause()).
    std::chrono::milliseconds legacyWritePause{500};

    // Every wait multiplied by `factor` (0.01 turns a second into 10 ms).
    WifiTiming scaled(double factor) const;
};

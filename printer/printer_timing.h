#pragma once
// The pauses and waits of the printer-settings sequences. The printer works
// on a command before it answers and tells nobody when it is done, so every
// command is followed by a fixed pause; how long depends on the carrier.
// Tests pass a scaled copy.

#include <chrono>

// Who carries the commands, and with whose pauses.
enum class PrinterCarrier {
    MgrUsb,      // mgr's USB settings window
    Kt41Usb,     // KT41WMgr's USB settings window
    Kt41Network  // KT41WMgr's configuration window, over the module's port 9100
};

struct PrinterTiming {
    // After every command (and before the first one, once the USB printer is
    // open).
    std::chrono::milliseconds mgrCommandPause{500};
    std::chrono::milliseconds kt41CommandPause{50};
    // After the write blocks that set SW4 and SW1: the printer stores the
    // switches before it takes the next block.
    std::chrono::milliseconds betweenWriteBlocks{1000};
    // Port 9100: the longest wait for the connection, for the first answer
    // (switch 1: the printer may still be busy with a print job) and for any
    // later one. A printer that never answers must not hang the window.
    std::chrono::milliseconds connectTimeout{3000};
    std::chrono::milliseconds firstAnswerWait{2000};
    std::chrono::milliseconds answerWait{1000};
    // Ethernet switch: after the unlock, and after the SW1 query, the set and
    // the lock.
    std::chrono::milliseconds ethernetAfterUnlock{200};
    std::chrono::milliseconds ethernetPause{500};

    std::chrono::milliseconds commandPause(PrinterCarrier carrier) const {
        return carrier == PrinterCarrier::MgrUsb ? mgrCommandPause : kt41CommandPause;
    }

    PrinterTiming scaled(double factor) const;
};

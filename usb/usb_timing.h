#pragma once
// The pauses of the USB printer channel. The printer answers a command only
// after it has worked on it, and a printer-class printer cannot tell us when
// it is done, so every exchange waits fixed times. Tests pass a scaled copy.

#include <chrono>

struct UsbTiming {
    // After a query command, before its one read.
    std::chrono::milliseconds queryPause{500};
    // After the read-record command, before the first read (mgr).
    std::chrono::milliseconds afterReadCommand{1000};
    // After each read of a record chunk (mgr).
    std::chrono::milliseconds betweenChunks{500};
    // Before the second attempt of a read-back: the printer may still be
    // restarting its network interface after the write.
    std::chrono::milliseconds beforeValidationRetry{2000};
    // After the link-status command, before its read.
    std::chrono::milliseconds afterLinkCommand{1000};
    // After a link answer that said neither connected nor disconnected.
    std::chrono::milliseconds betweenLinkTries{2000};
    // After the read-record command in KT41WMgr, which then reads as fast as
    // the printer sends.
    std::chrono::milliseconds afterReadCommandQuick{50};
    // The longest one read waits for a printer that sends nothing, so that no
    // exchange can hang and the fixed pauses keep the time lines.
    std::chrono::milliseconds readWait{100};
    // The same for KT41WMgr's read loop, which counts up to 3000 empty reads.
    std::chrono::milliseconds quickReadWait{1};

    // The pauses multiplied by `factor`; the read waits stay as they are.
    UsbTiming scaled(double factor) const;
};

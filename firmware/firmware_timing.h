#pragma once
// Every wait of the firmware upgrade's serial leg. The defaults are the values
// the modules' loader is known to work with; tests run a scaled copy.

#include <chrono>

struct FirmwareTiming {
    using ms = std::chrono::milliseconds;

    ms collectInput{2000};  // one round of collecting the loader's output
    ms byteWait{2000};      // waiting for one answer byte of the receiver
    ms startLimit{36000};   // no NAK from the receiver within this: give up
    ms writePause{100};     // after every write call; the loader's buffer is small
    ms writeStall{18000};   // a block that makes no progress for this long
    ms answerLimit{20000};  // no ACK or NAK this long after a block was written
    ms endLimit{1800};      // no ACK to EOT this long after the end of the file

    FirmwareTiming scaled(double factor) const;
};

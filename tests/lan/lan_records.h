#pragma once
// LAN settings records as modules answer them, for the tests of what reads
// and edits them.

#include "lan/lan_settings.h"

// A record as a TCP-client module with every option (DNS, IP filter, window
// size) answers it; it passes the save checks as it is.
inline LanSettings readRecord() {
    LanSettings r;
    r.set(LanField::BN, "BAR");
    r.set(LanField::VPNew, "9100");
    r.set(LanField::SB, "19200");
    r.set(LanField::SP, "110");
    r.set(LanField::SI, "RS-485");
    r.set(LanField::LI, "172.16.0.40");
    r.set(LanField::LN, "255.255.0.0");
    r.set(LanField::LG, "172.16.0.1");
    r.set(LanField::LC, "0");
    r.set(LanField::LA, "1");
    r.setFlag(LanField::LWflag, true);
    r.set(LanField::LW, "3");
    r.storeReply(LanField::OP, "1101000000TC");
    r.set(LanField::VP, "4000");
    r.set(LanField::CI, "172.16.0.9");
    r.set(LanField::CP, "5000");
    r.set(LanField::CC, "1");
    r.set(LanField::UI, "0.0.0.0");
    r.set(LanField::UP, "0");
    r.set(LanField::UL, "0");
    r.set(LanField::OC, "TO");
    r.set(LanField::OU, "250");
    r.setFlag(LanField::CEflag, true);
    r.set(LanField::CE, "1");
    r.set(LanField::CS, "172.16.0.2,172.16.0.3");
    r.set(LanField::CN, "host.example");
    r.set(LanField::OF, "1");
    r.set(LanField::OI, "172.16.0.10:172.16.0.20");
    return r;
}

#pragma once
// The simulated LAN module that the command-port and web-upload labs share:
// its address on the PC's subnet (and on another one), its MAC and the login
// key both sides use.

#include "lan/login_code.h"

inline constexpr const char* kModuleIp = "198.51.100.40";
inline constexpr const char* kFarModuleIp = "203.0.113.40";
inline constexpr const char* kModuleMac = "02:90:E8:00:00:40";
inline const XteaKey kTestKey{0x01234567, 0x89abcdef, 0xfedcba98, 0x76543210};

#pragma once
// What NetworkManager says about an access point's security, in the 802.11
// numbers the settings windows take (the numbering of the Windows WLAN API,
// which the module's settings were designed around):
// authentication 1 OPEN, 2 SHARED, 3 WPA, 4 WPAPSK, 5 WPANONE, 6 WPA2ENP,
// 7 WPA2PSK; cipher 0 NONE, 1 WEP, 2 TKIP, 4 AES.

#include <cstdint>
#include <string_view>

namespace nm {

// NM80211ApFlags and NM80211ApSecurityFlags bits that decide the mapping.
inline constexpr std::uint32_t kApFlagPrivacy = 0x1;
inline constexpr std::uint32_t kSecPairWep40 = 0x1;
inline constexpr std::uint32_t kSecPairWep104 = 0x2;
inline constexpr std::uint32_t kSecPairTkip = 0x4;
inline constexpr std::uint32_t kSecPairCcmp = 0x8;
inline constexpr std::uint32_t kSecGroupWep40 = 0x10;
inline constexpr std::uint32_t kSecGroupWep104 = 0x20;
inline constexpr std::uint32_t kSecGroupTkip = 0x40;
inline constexpr std::uint32_t kSecGroupCcmp = 0x80;
inline constexpr std::uint32_t kSecKeyMgmtPsk = 0x100;
inline constexpr std::uint32_t kSecKeyMgmt8021x = 0x200;
inline constexpr std::uint32_t kSecKeyMgmtSae = 0x400;

}  // namespace nm

// The numbers, in a namespace of their own: the settings lists name the
// same algorithms with texts of the same names.
namespace dot11 {

inline constexpr int kAuthOpen = 1;
inline constexpr int kAuthShared = 2;
inline constexpr int kAuthWpa = 3;
inline constexpr int kAuthWpaPsk = 4;
inline constexpr int kAuthWpaNone = 5;
inline constexpr int kAuthWpa2Enterprise = 6;
inline constexpr int kAuthWpa2Psk = 7;

inline constexpr int kCipherNone = 0;
inline constexpr int kCipherWep = 1;
inline constexpr int kCipherTkip = 2;
inline constexpr int kCipherAes = 4;

}  // namespace dot11

struct Dot11Security {
    int authAlgorithm = dot11::kAuthOpen;
    int cipher = dot11::kCipherNone;
    friend bool operator==(const Dot11Security&, const Dot11Security&) = default;
};

// The access point's Flags, WpaFlags and RsnFlags properties. RSN (WPA2,
// and WPA3's SAE, which the module cannot do and which shows as WPA2PSK)
// wins over WPA; privacy without either is WEP, reported as open
// authentication because a beacon does not tell shared-key WEP apart.
Dot11Security dot11Security(std::uint32_t flags, std::uint32_t wpaFlags, std::uint32_t rsnFlags);

// NetworkManager's Strength is already a percentage; kept within 0..100.
int qualityFromStrength(unsigned strength);

// Names as the settings lists write them; "" for a number they do not have.
std::string_view authAlgorithmName(int authAlgorithm);
std::string_view cipherName(int cipher);

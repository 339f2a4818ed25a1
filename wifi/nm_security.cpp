/*
 * Maps NetworkManager's access-point flag words to the 802.11 authentication and cipher numbers,
 * and those numbers to their display names. dot11Security chooses the authentication by
 * precedence: RSN 802.1X, then RSN PSK or SAE, then WPA 802.1X, then WPA PSK, then bare privacy.
 * It then asks cipherOf for the cipher within the chosen word, supplying a default for when no
 * cipher bit is set.
 */
#include "wifi/nm_security.h"

#include <algorithm>

namespace {

// WPA and RSN name their ciphers in the same bits; the pairwise cipher is
// what a station uses, the group cipher only tells when no pairwise is listed.
int cipherOf(std::uint32_t sec, int whenUnlisted) {
    // Pairwise bits are checked before group bits, and CCMP before TKIP: rsnFlags 0x148 (PSK,
    // pairwise CCMP, group TKIP) gives AES.
    if (sec & nm::kSecPairCcmp) return dot11::kCipherAes;
    if (sec & nm::kSecPairTkip) return dot11::kCipherTkip;
    if (sec & nm::kSecGroupCcmp) return dot11::kCipherAes;
    if (sec & nm::kSecGroupTkip) return dot11::kCipherTkip;
    if (sec & (nm::kSecPairWep40 | nm::kSecPairWep104 | nm::kSecGroupWep40 | nm::kSecGroupWep104))
        return dot11::kCipherWep;
    return whenUnlisted;
}

}  // namespace

// Example: flags 1, wpaFlags 0x144 (PSK with TKIP) and rsnFlags 0 skip both RSN tests and give
// WPAPSK with TKIP. With all three words 0 the result is open with no cipher.
Dot11Security dot11Security(std::uint32_t flags, std::uint32_t wpaFlags, std::uint32_t rsnFlags) {
    if (rsnFlags & nm::kSecKeyMgmt8021x)
        return {dot11::kAuthWpa2Enterprise, cipherOf(rsnFlags, dot11::kCipherAes)};
    if (rsnFlags & (nm::kSecKeyMgmtPsk | nm::kSecKeyMgmtSae))
        return {dot11::kAuthWpa2Psk, cipherOf(rsnFlags, dot11::kCipherAes)};
    if (wpaFlags & nm::kSecKeyMgmt8021x)
        return {dot11::kAuthWpa, cipherOf(wpaFlags, dot11::kCipherTkip)};
    if (wpaFlags & nm::kSecKeyMgmtPsk)
        return {dot11::kAuthWpaPsk, cipherOf(wpaFlags, dot11::kCipherTkip)};
    if (flags & nm::kApFlagPrivacy) return {dot11::kAuthOpen, dot11::kCipherWep};
    return {dot11::kAuthOpen, dot11::kCipherNone};
}

// strength is unsigned, so only the upper bound needs clamping: 120 gives 100.
int qualityFromStrength(unsigned strength) {
    return static_cast<int>(std::min(strength, 100u));
}

std::string_view authAlgorithmName(int authAlgorithm) {
    switch (authAlgorithm) {
        case dot11::kAuthOpen:
            return "OPEN";
        case dot11::kAuthShared:
            return "SHARED";
        case dot11::kAuthWpa:
            return "WPA";
        case dot11::kAuthWpaPsk:
            return "WPAPSK";
        case dot11::kAuthWpaNone:
            return "WPANONE";
        case dot11::kAuthWpa2Enterprise:
            return "WPA2ENP";
        case dot11::kAuthWpa2Psk:
            return "WPA2PSK";
        default:
            return "";
    }
}

std::string_view cipherName(int cipher) {
    switch (cipher) {
        case dot11::kCipherNone:
            return "NONE";
        case dot11::kCipherWep:
            return "WEP";
        case dot11::kCipherTkip:
            return "TKIP";
        case dot11::kCipherAes:
            return "AES";
        default:
            return "";
    }
}

#include "wifi/nm_security.h"

#include <algorithm>

namespace {

// WPA and RSN name their ciphers in the same bits; the pairwise cipher is
// what a station uses, the group cipher only tells when no pairwise is listed.
int cipherOf(std::uint32_t sec, int whenUnlisted) {
    if (sec & nm::kSecPairCcmp) return kCipherAes;
    if (sec & nm::kSecPairTkip) return kCipherTkip;
    if (sec & nm::kSecGroupCcmp) return kCipherAes;
    if (sec & nm::kSecGroupTkip) return kCipherTkip;
    if (sec & (nm::kSecPairWep40 | nm::kSecPairWep104 | nm::kSecGroupWep40 | nm::kSecGroupWep104))
        return kCipherWep;
    return whenUnlisted;
}

}  // namespace

Dot11Security dot11Security(std::uint32_t flags, std::uint32_t wpaFlags, std::uint32_t rsnFlags) {
    if (rsnFlags & nm::kSecKeyMgmt8021x)
        return {kAuthWpa2Enterprise, cipherOf(rsnFlags, kCipherAes)};
    if (rsnFlags & (nm::kSecKeyMgmtPsk | nm::kSecKeyMgmtSae))
        return {kAuthWpa2Psk, cipherOf(rsnFlags, kCipherAes)};
    if (wpaFlags & nm::kSecKeyMgmt8021x) return {kAuthWpa, cipherOf(wpaFlags, kCipherTkip)};
    if (wpaFlags & nm::kSecKeyMgmtPsk) return {kAuthWpaPsk, cipherOf(wpaFlags, kCipherTkip)};
    if (flags & nm::kApFlagPrivacy) return {kAuthOpen, kCipherWep};
    return {kAuthOpen, kCipherNone};
}

int qualityFromStrength(unsigned strength) {
    return static_cast<int>(std::min(strength, 100u));
}

std::string_view authAlgorithmName(int authAlgorithm) {
    switch (authAlgorithm) {
        case kAuthOpen:
            return "OPEN";
        case kAuthShared:
            return "SHARED";
        case kAuthWpa:
            return "WPA";
        case kAuthWpaPsk:
            return "WPAPSK";
        case kAuthWpaNone:
            return "WPANONE";
        case kAuthWpa2Enterprise:
            return "WPA2ENP";
        case kAuthWpa2Psk:
            return "WPA2PSK";
        default:
            return "";
    }
}

std::string_view cipherName(int cipher) {
    switch (cipher) {
        case kCipherNone:
            return "NONE";
        case kCipherWep:
            return "WEP";
        case kCipherTkip:
            return "TKIP";
        case kCipherAes:
            return "AES";
        default:
            return "";
    }
}

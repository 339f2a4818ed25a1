#pragma once
// How the four programs' main windows differ, as data.

#include <array>
#include <span>
#include <string_view>

#include "shell/deliverable.h"

// Texts of the function tree.
inline constexpr std::string_view kTreeRoot = "Configuration";
inline constexpr std::string_view kItemBroadcast = "Broadcast";
inline constexpr std::string_view kItemSearchByIp = "Search by IP";
inline constexpr std::string_view kItemAdhoc = "Adhoc Connection";
inline constexpr std::string_view kItemUsb = "ChangeSettingByUSB";
inline constexpr std::string_view kItemUpgrade = "Upgrade";
inline constexpr std::string_view kItemReboot = "Reboot";

// Message texts of the main window.
inline constexpr std::string_view kMsgNetworkStartup = "some error occur during network startup";
inline constexpr std::string_view kMsgLocalIpFailed = "get local ip failed";
inline constexpr std::string_view kMsgAlreadySelected = "already selected";
inline constexpr std::string_view kMsgSelectFirst = "please select a device first";
inline constexpr std::string_view kMsgExitConfigFirst = "please exit from configuration utility";
inline constexpr std::string_view kMsgRebroadcast = "Do the broadcating again?";
inline constexpr std::string_view kCaptionBroadcast = "Broadcast";
inline constexpr std::string_view kCaptionSuffixConfig = " - Configuration Utility";
inline constexpr std::string_view kCaptionSuffixUsb = "(by USB Printer Class)";
inline constexpr std::string_view kMsgReadByUsb =
    "Read settings by usb , please wait for a while...";

struct MainWindowProfile {
    // Empty: the caption is set by whoever opens the window (mgr's selector).
    std::string_view caption;
    // The application title; empty: none.
    std::string_view appTitle;
    // Children of the tree root; empty: the window has mgr's buttons instead.
    std::span<const std::string_view> treeItems;
    // Appended after a search that listed a device, each only when absent.
    std::span<const std::string_view> afterSearchItems;
    bool forcesUsbMode;  // the Wi-Fi managers are always in USB mode
    // Whether a refused host route fails the connection walk at once. QXLanMgr
    // only traces the kernel's answer and tries the module anyway.
    bool routeRefusalFails;
    // A row is drawn in blue (its configuration window is open) only when it
    // has at least this many cells.
    int minCellsForColour;
    int designedWidth;
    int designedHeight;
};

namespace main_window_detail {
inline constexpr std::array<std::string_view, 4> kKT41Tree{kItemBroadcast, kItemSearchByIp,
                                                           kItemAdhoc, kItemUsb};
inline constexpr std::array<std::string_view, 3> kQX41Tree{kItemBroadcast, kItemSearchByIp,
                                                           kItemUsb};
inline constexpr std::array<std::string_view, 2> kLanTree{kItemBroadcast, kItemSearchByIp};
inline constexpr std::array<std::string_view, 1> kUpgradeOnly{kItemUpgrade};
inline constexpr std::array<std::string_view, 2> kUpgradeReboot{kItemUpgrade, kItemReboot};
}  // namespace main_window_detail

inline constexpr std::array<MainWindowProfile, 4> kMainWindowProfiles{{
    {"", "Corvanti LAN / Wi-Fi Printer Manager", {}, {}, false, true, 13, 824, 418},
    {"Corvanti WI-FI Printer Manager v1.23", "Corvanti LAN WIFI Printer Manager",
     main_window_detail::kKT41Tree, main_window_detail::kUpgradeOnly, true, true, 13, 824, 418},
    {"Corvanti LAN / WI-FI POS Printer Manager  v1.13", "Corvanti LAN WIFI Printer Manager",
     main_window_detail::kQX41Tree, main_window_detail::kUpgradeOnly, true, true, 13, 824, 418},
    {" Corvanti LAN POS Printer Manager  v1.08e", "", main_window_detail::kLanTree,
     main_window_detail::kUpgradeReboot, false, false, 6, 691, 445},
}};

constexpr const MainWindowProfile& mainWindowProfile(Deliverable d) {
    return kMainWindowProfiles[index(d)];
}

#pragma once
// The MAC texts of the devices whose configuration window is open, so that a
// device is not opened twice and cannot be upgraded or rebooted meanwhile.
// Entries compare on their first 17 characters, the length of a MAC text.

#include <array>
#include <string>
#include <string_view>

class OpenConfigList {
  public:
    static constexpr std::size_t kEntries = 100;
    static constexpr std::size_t kCompareLength = 17;

    // False when the MAC is listed already (the caller says "already
    // selected"). With all entries in use the MAC is not recorded, but the
    // window may still open.
    bool markOpen(std::string_view mac);
    void markClosed(std::string_view mac);
    bool isOpen(std::string_view mac) const;
    void clear();

  private:
    std::array<std::string, kEntries> entries_{};
};

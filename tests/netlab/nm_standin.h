#pragma once
// NmStandIn: NetworkManager for tests, on a private system bus.
//
// Starts its own dbus-daemon (a system-type bus in a temporary directory,
// everything allowed), points DBUS_SYSTEM_BUS_ADDRESS of this process (and so
// of every program it starts afterwards) at it, and runs python3-dbusmock's
// `networkmanager` template there. The destructor ends both processes, puts
// the variable back and removes the directory. No network traffic of any
// kind: the code under test only talks to the bus.
//
//   NmStandIn nm;
//   if (nm.toolsMissing()) GTEST_SKIP() << nm.error();
//   ASSERT_TRUE(nm.ok()) << nm.error();
//   const auto dev = nm.addWifiDevice("wlan0");
//   nm.addAccessPoint(dev, "office", "Office", 80, NmStandIn::Security::Wpa2Psk);
//
// Make it on the thread that also ends it (a test body): the bus and the mock
// end with that thread. The template starts with no devices. Helpers throw std::runtime_error when
// the mock refuses a call. Settings come back as JSON with byte arrays (SSID)
// as arrays of numbers.

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

class NmStandIn {
  public:
    // Without NetworkManager: only the bus runs, as on a machine where the
    // daemon is stopped.
    enum class Daemon { Running, Absent };
    enum class Security { Open, Wep, Wpa2Psk };
    // How the device answers RequestScan. Template: no LastScan property, the
    // list is there at once.
    enum class ScanBehaviour { Template, LastScanMoves, LastScanStays, Refused };

    explicit NmStandIn(Daemon daemon = Daemon::Running);
    ~NmStandIn();
    NmStandIn(const NmStandIn&) = delete;
    NmStandIn& operator=(const NmStandIn&) = delete;

    bool ok() const { return error_.empty(); }
    // dbus-daemon or python3-dbusmock is not installed (scripts/setup-deps
    // installs both).
    bool toolsMissing() const { return toolsMissing_; }
    const std::string& error() const { return error_; }
    const std::string& busAddress() const { return address_; }

    // Object path of the new device (state "disconnected").
    std::string addWifiDevice(const std::string& interfaceName);
    // Object path of the new access point; strength in percent.
    std::string addAccessPoint(const std::string& device, const std::string& name,
                               const std::string& ssid, int strength, Security security);
    struct ActiveConnection {
        std::string path;        // the active connection
        std::string connection;  // its saved settings' path
        std::string uuid;
    };
    // A saved connection for ssid with the given ipv4.method ("auto" is DHCP),
    // active on the device (adds an open access point for ssid when the
    // device sees none).
    ActiveConnection addActiveWifiConnection(const std::string& device, const std::string& name,
                                             const std::string& ssid,
                                             const std::string& ipv4Method = "auto");
    // The device's IPv4 setup (Ip4Config). legacyNameservers: only the old
    // "Nameservers" property, as daemons before 1.14 have it.
    void setIp4Config(const std::string& device, const std::string& address, int prefix,
                      const std::string& gateway, const std::vector<std::string>& dns,
                      bool legacyNameservers = false);
    void setScanBehaviour(const std::string& device, ScanBehaviour behaviour);

    // [{"path": ..., "settings": {"connection": {"id": ...}, "802-11-wireless": {...}}}]
    nlohmann::json connections() const;
    // [{"path", "connection", "id", "uuid", "devices": [...]}]
    nlohmann::json activeConnections() const;
    // The saved connection's path that the device is active with, "" when none.
    std::string deviceConnection(const std::string& device) const;

  private:
    // A started program, ended (SIGTERM, then waited for) with its owner.
    class Child {
      public:
        Child() = default;
        explicit Child(int pid) : pid_(pid) {}
        ~Child();
        Child(Child&& other) noexcept;
        Child& operator=(Child&& other) noexcept;
        Child(const Child&) = delete;
        Child& operator=(const Child&) = delete;
        int pid() const { return pid_; }

      private:
        void end();
        int pid_ = -1;
    };
    class TempDir {
      public:
        TempDir();
        ~TempDir();
        TempDir(const TempDir&) = delete;
        TempDir& operator=(const TempDir&) = delete;
        const std::string& path() const { return path_; }

      private:
        std::string path_;
    };
    class BusAddressOverride {
      public:
        BusAddressOverride() = default;
        ~BusAddressOverride();
        BusAddressOverride(const BusAddressOverride&) = delete;
        BusAddressOverride& operator=(const BusAddressOverride&) = delete;
        void set(const std::string& address);

      private:
        bool active_ = false;
        bool hadOld_ = false;
        std::string old_;
    };

    void start(Daemon daemon);
    std::string python(const std::string& body, const std::vector<std::string>& args) const;

    // Declared in the order they are set up; they end in reverse.
    TempDir dir_;
    BusAddressOverride env_;
    Child busDaemon_;
    Child mock_;
    std::string address_;
    bool toolsMissing_ = false;
    std::string error_;
};

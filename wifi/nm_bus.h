#pragma once
// A thin owner of sd-bus handles for talking to NetworkManager on the system
// bus. Internal to network_manager.cpp: the calls throw NmBusFailure, which
// the public functions there turn into their short failure texts.

#include <systemd/sd-bus.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace nm {

inline constexpr const char* kService = "org.freedesktop.NetworkManager";
inline constexpr const char* kManagerPath = "/org/freedesktop/NetworkManager";
inline constexpr const char* kSettingsPath = "/org/freedesktop/NetworkManager/Settings";
inline constexpr const char* kManagerIface = "org.freedesktop.NetworkManager";
inline constexpr const char* kSettingsIface = "org.freedesktop.NetworkManager.Settings";
inline constexpr const char* kConnectionIface =
    "org.freedesktop.NetworkManager.Settings.Connection";
inline constexpr const char* kActiveIface = "org.freedesktop.NetworkManager.Connection.Active";
inline constexpr const char* kDeviceIface = "org.freedesktop.NetworkManager.Device";
inline constexpr const char* kWirelessIface = "org.freedesktop.NetworkManager.Device.Wireless";
inline constexpr const char* kAccessPointIface = "org.freedesktop.NetworkManager.AccessPoint";
inline constexpr const char* kIp4ConfigIface = "org.freedesktop.NetworkManager.IP4Config";

// NetworkManager answers at once; a stuck daemon must not hold a window's
// worker for sd-bus's default of 25 seconds.
inline constexpr std::chrono::microseconds kCallTimeout = std::chrono::seconds(5);

class NmBusFailure : public std::runtime_error {
  public:
    NmBusFailure(std::string errorName, const std::string& message)
        : std::runtime_error(message), errorName_(std::move(errorName)) {}
    // The D-Bus error name ("org.freedesktop.DBus.Error.ServiceUnknown"), or
    // empty for a local failure.
    const std::string& errorName() const { return errorName_; }

  private:
    std::string errorName_;
};

// A value read out of a variant: texts and object paths, every integer and
// boolean, byte arrays; anything else is skipped and left empty.
using Value = std::variant<std::monostate, std::string, std::int64_t, std::vector<std::uint8_t>>;
using Dict = std::map<std::string, Value>;
using SettingsDict = std::map<std::string, Dict>;

std::string textOf(const Dict& dict, const std::string& key);
std::optional<std::int64_t> numberOf(const Dict& dict, const std::string& key);

// Connection settings to send (a{sa{sv}}), in the order given.
using AddressEntry = std::map<std::string, std::variant<std::string, std::uint32_t>>;
using SettingValue = std::variant<std::string, bool, std::uint32_t, std::vector<std::uint8_t>,
                                  std::vector<AddressEntry>, std::vector<std::uint32_t>>;
using SettingsGroup = std::vector<std::pair<std::string, SettingValue>>;
using Settings = std::vector<std::pair<std::string, SettingsGroup>>;

class Message {
  public:
    Message() = default;
    explicit Message(sd_bus_message* adopted) : m_(adopted) {}
    ~Message() { sd_bus_message_unref(m_); }
    Message(Message&& other) noexcept : m_(std::exchange(other.m_, nullptr)) {}
    Message& operator=(Message&& other) noexcept {
        if (this != &other) {
            sd_bus_message_unref(m_);
            m_ = std::exchange(other.m_, nullptr);
        }
        return *this;
    }
    Message(const Message&) = delete;
    Message& operator=(const Message&) = delete;

    sd_bus_message* get() const { return m_; }

    template <class... Args>
    void append(const char* types, Args... args) {
        check(sd_bus_message_append(m_, types, args...), "append");
    }
    void appendBytes(const std::vector<std::uint8_t>& bytes);
    void appendSettings(const Settings& settings);

    std::string readText();                // 's' or 'o'
    std::vector<std::string> readTexts();  // "as" or "ao"
    std::vector<std::uint8_t> readBytes();
    std::vector<std::uint32_t> readNumbers();  // "au"
    Value readValue();                         // one complete value of any type
    Dict readDict();                           // a{sv}
    std::vector<Dict> readDictArray();         // aa{sv}
    SettingsDict readSettings();               // a{sa{sv}}
    // Enters the variant of a property reply.
    void enterVariant();

  private:
    static void check(int r, const char* what);
    void enter(char type, const char* contents);
    void exit();

    sd_bus_message* m_ = nullptr;
};

class Bus {
  public:
    // The system bus; DBUS_SYSTEM_BUS_ADDRESS, when set, says where it is.
    static Bus openSystem();

    ~Bus() { sd_bus_flush_close_unref(bus_); }
    Bus(Bus&& other) noexcept : bus_(std::exchange(other.bus_, nullptr)) {}
    Bus& operator=(Bus&&) = delete;
    Bus(const Bus&) = delete;
    Bus& operator=(const Bus&) = delete;

    Message newCall(const std::string& path, const char* iface, const char* member);
    Message call(Message& request);

    // Properties.Get, reply positioned inside the variant.
    Message property(const std::string& path, const char* iface, const char* name);
    std::optional<Message> propertyIfPresent(const std::string& path, const char* iface,
                                             const char* name);
    std::string text(const std::string& path, const char* iface, const char* name);
    std::int64_t number(const std::string& path, const char* iface, const char* name);
    std::vector<std::string> texts(const std::string& path, const char* iface, const char* name);

  private:
    explicit Bus(sd_bus* bus) : bus_(bus) {}
    sd_bus* bus_ = nullptr;
};

}  // namespace nm

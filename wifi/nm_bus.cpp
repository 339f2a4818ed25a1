/*
 * Wraps sd-bus for talking to NetworkManager. Bus opens the system bus, builds method calls
 * addressed to kService, sends them with kCallTimeout, and turns failures into NmBusFailure,
 * keeping the D-Bus error name when the peer sent one. Message owns one sd_bus_message and reads
 * or writes it through sd-bus's sequential cursor. Each read method consumes exactly the value it
 * returns and leaves the cursor on the next one, so callers must call readers in the order the
 * reply's signature lays values out. The property helpers return the Get reply already inside its
 * variant, so a single reader call yields the value.
 */
#include "wifi/nm_bus.h"

#include <cerrno>
#include <cstring>
#include <string_view>

namespace nm {

namespace {

// Owns the sd_bus_error that sd_bus_call fills in, so its name and message are freed whether
// call() returns or throws. Copying is deleted because two copies would free the same strings.
class ErrorHolder {
  public:
    ErrorHolder() = default;
    ~ErrorHolder() { sd_bus_error_free(&e_); }
    ErrorHolder(const ErrorHolder&) = delete;
    ErrorHolder& operator=(const ErrorHolder&) = delete;
    sd_bus_error* get() { return &e_; }

  private:
    sd_bus_error e_ = SD_BUS_ERROR_NULL;
};

// A set error means the peer answered with a D-Bus error; its name is kept so propertyIfPresent
// can match it, and the text falls back to the name when there is no message. Otherwise r is
// sd-bus's own negative errno, and the empty name marks the failure as local.
[[noreturn]] void throwCallFailure(int r, ErrorHolder& error) {
    const sd_bus_error* e = error.get();
    if (sd_bus_error_is_set(e))
        throw NmBusFailure(e->name, e->message != nullptr ? e->message : e->name);
    // No reply of any kind: the bus itself is missing or went away.
    throw NmBusFailure({}, std::string("cannot reach the system bus: ") + std::strerror(-r));
}

// Decides whether a Get failure only means the property is not there. The suffix test also matches
// service-specific names such as "org.example.Error.UnknownProperty". Because InvalidArgs is
// accepted, any other invalid-argument reply is treated the same way.
bool isUnknownProperty(const std::string& errorName) {
    // NetworkManager (GDBus) says InvalidArgs; other services name it.
    const std::string_view name = errorName;
    return name == "org.freedesktop.DBus.Error.InvalidArgs" ||
           name == "org.freedesktop.DBus.Error.UnknownProperty" ||
           name == "org.freedesktop.DBus.Error.UnknownInterface" ||
           name.ends_with(".UnknownProperty");
}

}  // namespace

// Gives "" both when the key is absent and when its value is not text, for example a number, so
// callers cannot tell absent from empty.
std::string textOf(const Dict& dict, const std::string& key) {
    const auto it = dict.find(key);
    if (it == dict.end()) return {};
    if (const auto* s = std::get_if<std::string>(&it->second)) return *s;
    return {};
}

// Gives nullopt when the key is absent or its value is not int64. Since readValue widens integers
// and booleans to int64, numeric entries read through readDict qualify, but texts and byte arrays
// do not.
std::optional<std::int64_t> numberOf(const Dict& dict, const std::string& key) {
    const auto it = dict.find(key);
    if (it == dict.end()) return std::nullopt;
    if (const auto* n = std::get_if<std::int64_t>(&it->second)) return *n;
    return std::nullopt;
}

// sd-bus reports errors as negative errno. Zero passes, and for reads zero means the end of the
// container, so the reading loops test r == 0 themselves after check.
void Message::check(int r, const char* what) {
    if (r < 0)
        throw NmBusFailure({}, std::string("D-Bus message ") + what + ": " + std::strerror(-r));
}

void Message::enter(char type, const char* contents) {
    check(sd_bus_message_enter_container(m_, type, contents), "enter");
}

void Message::exit() {
    check(sd_bus_message_exit_container(m_), "exit");
}

void Message::appendBytes(const std::vector<std::uint8_t>& bytes) {
    check(sd_bus_message_append_array(m_, 'y', bytes.data(), bytes.size()), "append");
}

// Writes a{sa{sv}} in the vectors' order. Each open must be matched by a close in reverse order,
// or sd-bus's container stack stays unbalanced and later appends fail. For example, group
// "802-11-wireless" with key "ssid" holding bytes becomes one entry: the group string, then an
// a{sv} with one entry whose variant holds ay.
void Message::appendSettings(const Settings& settings) {
    auto open = [this](char type, const char* contents) {
        check(sd_bus_message_open_container(m_, type, contents), "open");
    };
    auto close = [this] { check(sd_bus_message_close_container(m_), "close"); };
    auto appendVariant = [&](const SettingValue& value) {
        if (const auto* s = std::get_if<std::string>(&value)) {
            append("v", "s", s->c_str());
        } else if (const auto* b = std::get_if<bool>(&value)) {
            // The 'b' type is read from the varargs as an int, so the bool is widened first.
            append("v", "b", static_cast<int>(*b));
        } else if (const auto* u = std::get_if<std::uint32_t>(&value)) {
            append("v", "u", *u);
        } else if (const auto* bytes = std::get_if<std::vector<std::uint8_t>>(&value)) {
            // A byte vector cannot pass through append's varargs, so the variant is opened by hand
            // and the array is appended from the buffer.
            open('v', "ay");
            appendBytes(*bytes);
            close();
        } else if (const auto* numbers = std::get_if<std::vector<std::uint32_t>>(&value)) {
            open('v', "au");
            // The length is in bytes, not elements: three numbers are 12 bytes.
            check(sd_bus_message_append_array(m_, 'u', numbers->data(),
                                              numbers->size() * sizeof(std::uint32_t)),
                  "append");
            close();
        } else if (const auto* entries = std::get_if<std::vector<AddressEntry>>(&value)) {
            // Four levels deep: the variant, the outer array, each dict, and each entry. They are
            // closed in reverse below. A field that is not text must be the variant's only other
            // alternative, uint32, so std::get cannot fail here.
            open('v', "aa{sv}");
            open('a', "a{sv}");
            for (const auto& entry : *entries) {
                open('a', "{sv}");
                for (const auto& [key, field] : entry) {
                    open('e', "sv");
                    append("s", key.c_str());
                    if (const auto* text = std::get_if<std::string>(&field))
                        append("v", "s", text->c_str());
                    else
                        append("v", "u", std::get<std::uint32_t>(field));
                    close();
                }
                close();
            }
            close();
            close();
        }
    };
    // The top-level array of group entries; its close is the last one below.
    open('a', "{sa{sv}}");
    for (const auto& [group, values] : settings) {
        open('e', "sa{sv}");
        append("s", group.c_str());
        open('a', "{sv}");
        for (const auto& [key, value] : values) {
            open('e', "sv");
            append("s", key.c_str());
            appendVariant(value);
            close();
        }
        close();
        close();
    }
    close();
}

// Strings and object paths both read as const char*. Peeking first gives a clear failure for any
// other type instead of an errno. The text is copied out because the pointer refers into the
// message.
std::string Message::readText() {
    char type = 0;
    const char* contents = nullptr;
    check(sd_bus_message_peek_type(m_, &type, &contents), "peek");
    if (type != 's' && type != 'o') throw NmBusFailure({}, "D-Bus reply: text expected");
    const char* s = nullptr;
    check(sd_bus_message_read_basic(m_, type, &s), "read");
    return s != nullptr ? s : "";
}

// The element type is taken from the array's signature, so "as" and "ao" both work. read_basic
// returns 0 past the last element, which ends the loop before exit() leaves the array.
std::vector<std::string> Message::readTexts() {
    char type = 0;
    const char* contents = nullptr;
    check(sd_bus_message_peek_type(m_, &type, &contents), "peek");
    if (type != 'a' || contents == nullptr || (contents[0] != 's' && contents[0] != 'o'))
        throw NmBusFailure({}, "D-Bus reply: list of texts expected");
    const char element = contents[0];
    enter('a', contents);
    std::vector<std::string> out;
    const char* s = nullptr;
    for (;;) {
        const int r = sd_bus_message_read_basic(m_, element, &s);
        check(r, "read");
        if (r == 0) break;
        out.emplace_back(s);
    }
    exit();
    return out;
}

// read_array yields a pointer into the message and a length in bytes; copying lets the result
// outlive the message.
std::vector<std::uint8_t> Message::readBytes() {
    const void* data = nullptr;
    std::size_t size = 0;
    check(sd_bus_message_read_array(m_, 'y', &data, &size), "read");
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    return std::vector<std::uint8_t>(bytes, bytes + size);
}

std::vector<std::uint32_t> Message::readNumbers() {
    const void* data = nullptr;
    std::size_t size = 0;
    check(sd_bus_message_read_array(m_, 'u', &data, &size), "read");
    const auto* numbers = static_cast<const std::uint32_t*>(data);
    // The length is in bytes, so 12 bytes give three numbers.
    return std::vector<std::uint32_t>(numbers, numbers + size / sizeof(std::uint32_t));
}

// Peeks the type and reads one basic value into the union member of matching width, because sd-bus
// writes exactly that type's size. The value is then widened into the int64 alternative; booleans
// arrive as int 0 or 1. Nested variants are unwrapped by recursion. Other arrays, structs, dicts
// and doubles are skipped whole and give monostate, keeping the cursor aligned. r == 0 means
// nothing is left at this level.
Value Message::readValue() {
    char type = 0;
    const char* contents = nullptr;
    const int r = sd_bus_message_peek_type(m_, &type, &contents);
    check(r, "peek");
    if (r == 0) throw NmBusFailure({}, "D-Bus reply: value missing");
    union {
        std::uint8_t y;
        int b;
        std::int16_t n;
        std::uint16_t q;
        std::int32_t i;
        std::uint32_t u;
        std::int64_t x;
        std::uint64_t t;
    } basic{};
    switch (type) {
        case 's':
        case 'o':
            return readText();
        case 'y':
            check(sd_bus_message_read_basic(m_, type, &basic.y), "read");
            return basic.y;
        case 'b':
            check(sd_bus_message_read_basic(m_, type, &basic.b), "read");
            return basic.b;
        case 'n':
            check(sd_bus_message_read_basic(m_, type, &basic.n), "read");
            return basic.n;
        case 'q':
            check(sd_bus_message_read_basic(m_, type, &basic.q), "read");
            return basic.q;
        case 'i':
            check(sd_bus_message_read_basic(m_, type, &basic.i), "read");
            return basic.i;
        case 'u':
            check(sd_bus_message_read_basic(m_, type, &basic.u), "read");
            return basic.u;
        case 'x':
            check(sd_bus_message_read_basic(m_, type, &basic.x), "read");
            return basic.x;
        case 't':
            check(sd_bus_message_read_basic(m_, type, &basic.t), "read");
            return static_cast<std::int64_t>(basic.t);
        case 'a':
            // Only byte arrays are kept; any other array falls through to the skip.
            if (std::string_view(contents) == "y") return readBytes();
            break;
        case 'v': {
            enter('v', contents);
            Value inner = readValue();
            exit();
            return inner;
        }
        default:
            break;
    }
    check(sd_bus_message_skip(m_, nullptr), "skip");
    return std::monostate{};
}

// Enters each dict entry, reads its key and value, and leaves it. Entering returns 0 after the
// last entry. A repeated key overwrites the earlier value.
Dict Message::readDict() {
    Dict out;
    enter('a', "{sv}");
    for (;;) {
        const int r = sd_bus_message_enter_container(m_, 'e', "sv");
        check(r, "enter");
        if (r == 0) break;
        std::string key = readText();
        out[key] = readValue();
        exit();
    }
    exit();
    return out;
}

// at_end checks only the current array. Each readDict consumes exactly one a{sv}.
std::vector<Dict> Message::readDictArray() {
    std::vector<Dict> out;
    enter('a', "a{sv}");
    while (!sd_bus_message_at_end(m_, false)) out.push_back(readDict());
    exit();
    return out;
}

// Same pattern as readDict one level up; each group's a{sv} is read by readDict, and a repeated
// group overwrites the earlier one.
SettingsDict Message::readSettings() {
    SettingsDict out;
    enter('a', "{sa{sv}}");
    for (;;) {
        const int r = sd_bus_message_enter_container(m_, 'e', "sa{sv}");
        check(r, "enter");
        if (r == 0) break;
        std::string group = readText();
        out[group] = readDict();
        exit();
    }
    exit();
    return out;
}

// Entering a variant needs its inner signature, which only the peek supplies.
void Message::enterVariant() {
    char type = 0;
    const char* contents = nullptr;
    check(sd_bus_message_peek_type(m_, &type, &contents), "peek");
    if (type != 'v') throw NmBusFailure({}, "D-Bus reply: variant expected");
    enter('v', contents);
}

// The constructor is private, so this is the only way to get a Bus that owns a connection.
Bus Bus::openSystem() {
    sd_bus* bus = nullptr;
    const int r = sd_bus_open_system(&bus);
    if (r < 0)
        throw NmBusFailure({}, std::string("cannot reach the system bus: ") + std::strerror(-r));
    return Bus(bus);
}

// Addresses kService at the given path. Arguments still have to be appended before call().
Message Bus::newCall(const std::string& path, const char* iface, const char* member) {
    sd_bus_message* m = nullptr;
    const int r = sd_bus_message_new_method_call(bus_, &m, kService, path.c_str(), iface, member);
    if (r < 0) throw NmBusFailure({}, std::string("D-Bus call: ") + std::strerror(-r));
    return Message(m);
}

// Blocks up to kCallTimeout, given in microseconds. The reply's reference is handed to the
// returned Message, which unrefs it.
Message Bus::call(Message& request) {
    ErrorHolder error;
    sd_bus_message* reply = nullptr;
    const int r = sd_bus_call(bus_, request.get(), static_cast<std::uint64_t>(kCallTimeout.count()),
                              error.get(), &reply);
    if (r < 0) throwCallFailure(r, error);
    return Message(reply);
}

// Get takes the interface and property name as "ss". Its reply is a single variant, so entering it
// leaves the cursor on the value itself.
Message Bus::property(const std::string& path, const char* iface, const char* name) {
    Message request = newCall(path, "org.freedesktop.DBus.Properties", "Get");
    request.append("ss", iface, name);
    Message reply = call(request);
    reply.enterVariant();
    return reply;
}

// Only names accepted by isUnknownProperty become nullopt. Local failures, whose name is empty,
// and all other errors are rethrown.
std::optional<Message> Bus::propertyIfPresent(const std::string& path, const char* iface,
                                              const char* name) {
    try {
        return property(path, iface, name);
    } catch (const NmBusFailure& failure) {
        if (isUnknownProperty(failure.errorName())) return std::nullopt;
        throw;
    }
}

std::string Bus::text(const std::string& path, const char* iface, const char* name) {
    return property(path, iface, name).readText();
}

// Because readValue widens integers and booleans, only texts, byte arrays and skipped types fail
// here; for example, a 'u' Strength of 70 returns 70.
std::int64_t Bus::number(const std::string& path, const char* iface, const char* name) {
    const Value v = property(path, iface, name).readValue();
    if (const auto* n = std::get_if<std::int64_t>(&v)) return *n;
    throw NmBusFailure({}, std::string("D-Bus reply: ") + name + " is not a number");
}

std::vector<std::string> Bus::texts(const std::string& path, const char* iface, const char* name) {
    return property(path, iface, name).readTexts();
}

}  // namespace nm

#pragma once
// What the LAN workers end with. Each value carries the number the programs
// trace and document for it; each worker has one table from value to the
// message its window shows (empty: nothing is shown).

#include <string_view>

// LanSettingsReader. A reading always runs to its last command; its result is
// that of the login or the connection when they failed, else the last command's.
enum class LanReadResult {
    Ok = 0,
    ConnectionFailed = -1,    // no address, every interface failed, or the connection closed
    StoppedOrMalformed = -2,  // stop requested, or a reply without its "%" / CR LF frame
    NoAnswer = -3,            // nothing came back, also to the login
    LoginRefused = -4,
};

// LanSettingsWriter: the same codes, counted over the commands that carry settings.
enum class LanWriteResult {
    Ok = 0,
    ConnectionFailed = -1,
    StoppedOrMalformed = -2,
    NoAnswer = -3,
    LoginRefused = -4,
};

// LanRebooter.
enum class LanRebootResult {
    Ok = 0,
    NoAddress = -1,
    Stopped = -2,
    NotReached = -3,  // no interface reached the module
    LoginRefused = -5,
    NoLoginAnswer = -6,
};

constexpr int resultNumber(LanReadResult r) {
    return static_cast<int>(r);
}
constexpr int resultNumber(LanWriteResult r) {
    return static_cast<int>(r);
}
constexpr int resultNumber(LanRebootResult r) {
    return static_cast<int>(r);
}

// A worker's internal status (0 or more: the last reply's length) as its result.
constexpr LanReadResult lanReadResult(int status) {
    return status >= 0 ? LanReadResult::Ok : static_cast<LanReadResult>(status);
}
constexpr LanWriteResult lanWriteResult(int status) {
    return status >= 0 ? LanWriteResult::Ok : static_cast<LanWriteResult>(status);
}
constexpr LanRebootResult lanRebootResult(int status) {
    return status >= 0 ? LanRebootResult::Ok : static_cast<LanRebootResult>(status);
}

constexpr std::string_view resultMessage(LanReadResult r) {
    switch (r) {
        case LanReadResult::LoginRefused:
            return "login to device failed";
        case LanReadResult::NoAnswer:
            return "get device information failed";
        case LanReadResult::ConnectionFailed:
            return "connect to device failed 2 \nAttention! \nPlease make sure IP address for both "
                   "terminal and printer are on the same subnet!";
        case LanReadResult::Ok:
        case LanReadResult::StoppedOrMalformed:
            break;
    }
    return {};
}

constexpr std::string_view resultMessage(LanWriteResult r) {
    switch (r) {
        case LanWriteResult::LoginRefused:
            return "login to device failed";
        case LanWriteResult::NoAnswer:
            return "set device information failed";
        case LanWriteResult::ConnectionFailed:
            return "connect to device failed";
        case LanWriteResult::Ok:
        case LanWriteResult::StoppedOrMalformed:
            break;
    }
    return {};
}

constexpr std::string_view resultMessage(LanRebootResult r) {
    switch (r) {
        case LanRebootResult::NoLoginAnswer:
            return "send command failed";
        case LanRebootResult::LoginRefused:
            return "login to device failed";
        case LanRebootResult::NotReached:
            return "connect to device failed 4";
        case LanRebootResult::Ok:
        case LanRebootResult::NoAddress:
        case LanRebootResult::Stopped:
            break;
    }
    return {};
}

#pragma once
// What mgrctl's network commands share: the host's addresses, and for those
// that log in to a LAN module the login key and the password (piped, or asked
// once on the terminal after a refused login). Each prints why it refused on
// stderr.

#include <optional>
#include <string>

#include "lan/login_code.h"
#include "net/host_ip.h"

// The password field's rules of the window a command stands for.
struct PasswordRules {
    std::string blank;    // the message for an empty password
    std::string tooLong;  // the message for one longer than kMaxPasswordLength
};
// The LAN windows' password prompt.
PasswordRules lanPasswordRules();

bool acceptPassword(const std::string& password, const PasswordRules& rules);

// --password-stdin: one line of standard input (a trailing CR dropped).
bool readPasswordFromStdin(std::string& password, const PasswordRules& rules);

// The site's login key (its settings' warnings printed), or --login-key's
// 32 hex digits when given.
bool takeLoginKey(const std::string& hex, XteaKey& key);

// The host's own addresses; false after "get local ip failed".
bool takeHostAddresses(HostAddressTable& table);

// After a refused login: unless a password was given or asked for already,
// asks once on the terminal. The typed password when it passes the rules.
std::optional<std::string> askPasswordOnce(bool& asked, const PasswordRules& rules,
                                           const char* prompt);

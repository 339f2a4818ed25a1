/*
 * Gathers what the login commands need (password checks, a piped or prompted password, the login
 * key and the host addresses), printing each refusal on stderr and returning false or no value.
 */
#include "module_login.h"

#include <unistd.h>

#include <iostream>

#include "console.h"
#include "console_run.h"
#include "shell/site_settings.h"

PasswordRules lanPasswordRules() {
    return {"Password can't be blank", "invalid Password"};
}

bool acceptPassword(const std::string& password, const PasswordRules& rules) {
    // Blank is checked before length, so an empty password always gets the blank message; a
    // password of exactly kMaxPasswordLength characters passes.
    if (password.empty()) {
        std::cerr << rules.blank << "\n";
        return false;
    }
    if (password.size() > kMaxPasswordLength) {
        std::cerr << rules.tooLong << "\n";
        return false;
    }
    return true;
}

bool readPasswordFromStdin(std::string& password, const PasswordRules& rules) {
    std::getline(std::cin, password);
    // Drops one trailing CR from CRLF input, so a piped "abc\r\n" gives "abc".
    if (!password.empty() && password.back() == '\r') password.pop_back();
    return acceptPassword(password, rules);
}

bool takeLoginKey(const std::string& hex, XteaKey& key) {
    key = siteSettings().loginKey;
    for (const auto& w : siteSettingsWarnings()) std::cerr << w << "\n";
    if (!hex.empty() && !parseXteaKey(hex, key)) {
        std::cerr << "--login-key takes 32 hex digits\n";
        return false;
    }
    return true;
}

bool takeHostAddresses(HostAddressTable& table) {
    if (readHostAddresses(table, printMemo)) return true;
    std::cerr << "get local ip failed\n";
    return false;
}

std::optional<std::string> askPasswordOnce(bool& asked, const PasswordRules& rules,
                                           const char* prompt) {
    if (asked || !isatty(STDIN_FILENO)) return std::nullopt;
    // Set before prompting, so a rejected answer still uses up the one ask; without a terminal on
    // stdin it stays unset.
    asked = true;
    auto typed = askPasswordNoEcho(prompt);
    if (!typed || !acceptPassword(*typed, rules)) return std::nullopt;
    return typed;
}

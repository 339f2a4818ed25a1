// mgrctl's handling of a LAN module's record: the JSON of `lan read` and the
// `--set CODE=VALUE` edits of `lan write`.
#include "lan_settings_cli.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "lan/settings_check.h"

#include "tests/lan/lan_records.h"

namespace {

// toJson names each field by its code, writes flags as booleans, adds the model and leaves out
// both password fields; the dumps are searched so neither password appears under any key.
TEST(MgrctlJson, LanSettingsByNameWithoutPasswords) {
    LanSettings s;
    s.set(LanField::BN, "KITCHEN");
    s.set(LanField::LI, "192.168.1.20");
    s.set(LanField::password, "secret");
    s.set(LanField::BP, "newpass");
    s.setFlag(LanField::CEflag, true);
    const nlohmann::json j = toJson(s, "QX-LAN");
    EXPECT_EQ(j["BN"], "KITCHEN");
    EXPECT_EQ(j["LI"], "192.168.1.20");
    // VPNew was never set, so it comes out as an empty string.
    EXPECT_EQ(j["VPNew"], "");
    EXPECT_EQ(j["CEflag"], true);
    // Unset flags come out false.
    EXPECT_EQ(j["LWflag"], false);
    EXPECT_EQ(j["webFlag"], false);
    EXPECT_EQ(j["model"], "QX-LAN");
    EXPECT_FALSE(j.contains("password"));
    EXPECT_FALSE(j.contains("BP"));
    EXPECT_EQ(j.dump().find("secret"), std::string::npos);
    EXPECT_EQ(j.dump().find("newpass"), std::string::npos);
}

TEST(MgrctlSet, WritesEditableFields) {
    LanSettings s;
    // Both flags are set first because, as the refusal cases show, LW needs LWflag and the DNS
    // fields need CEflag.
    s.setFlag(LanField::CEflag, true);
    s.setFlag(LanField::LWflag, true);
    std::string error;
    // One valid value per editable code; each must be stored exactly as given.
    const std::pair<const char*, const char*> ok[] = {
        {"BN", "FRONT DESK"},
        {"LI", "10.0.0.7"},
        {"LC", "0"},
        {"LW", "2"},
        {"OC", "TO"},
        {"OU", "500"},
        {"CS", "8.8.8.8,1.1.1.1"},
        {"OI", "10.0.0.1:10.0.0.9"},
        {"OD", "101"},
        {"OS", "0d0a"},
        {"VPNew", "9100"},
        {"CN", "printer.example"},
    };
    for (auto [code, value] : ok) {
        SCOPED_TRACE(code);
        EXPECT_TRUE(applySetting(s, code, value, error)) << error;
        // lanFieldByName maps the code back to its field so the stored text can be compared.
        EXPECT_EQ(s.get(*lanFieldByName(code)), value);
    }
}

// Each case starts from a copy of base with its own flags; a refusal must give an error containing
// errorPart and leave the record equal to its state before the call.
TEST(MgrctlSet, RefusesWithAReasonAndLeavesTheRecord) {
    LanSettings base;
    base.set(LanField::BN, "KEEP");
    struct Case {
        const char* code;
        std::string value;
        // ceFlag and lwFlag set the record's DNS and TCP window flags; ipConfig is passed as
        // applySetting's last argument and is false only for the cases expecting "only with -p".
        bool ceFlag, lwFlag, ipConfig;
        const char* errorPart;
    };
    // BN takes at most 19 characters, so the 20-character name fails; an empty OS fails like the
    // odd-length one, and a three-octet or out-of-range LI fails as not a dotted address.
    const Case cases[] = {
        {"ZZ", "1", true, true, true, "unknown setting ZZ"},
        {"password", "x", true, true, true, "read-only"},
        {"BV", "1.0", true, true, true, "read-only"},
        {"LM", "00:11:22:33:44:55", true, true, true, "read-only"},
        {"OM", "UD", true, true, true, "read-only"},
        {"BP", "pw", true, true, true, "read-only"},
        {"LWflag", "1", true, true, true, "read-only"},
        {"BN", std::string(20, 'N'), true, true, true, "at most 19 characters"},
        {"LI", "192.168.1", true, true, true, "dotted address"},
        {"LI", "192.168.1.300", true, true, true, "dotted address"},
        {"LC", "2", true, true, true, "\"0\" or \"1\""},
        {"LW", "4", true, true, true, "0 to 3"},
        {"OC", "XX", true, true, true, "\"TO\""},
        {"OD", "12", true, true, true, "three characters"},
        {"OS", "0D0A0", true, true, true, "hex digits"},
        {"OS", "", true, true, true, "hex digits"},
        {"CS", "8.8.8.8", true, true, true, "two dotted addresses"},
        {"OI", "10.0.0.1,10.0.0.9", true, true, true, "start:end"},
        {"CE", "1", false, true, true, "no DNS settings"},
        {"CN", "host", false, true, true, "no DNS settings"},
        {"LW", "1", true, false, true, "no TCP window size"},
        {"LC", "1", true, true, false, "only with -p"},
        {"VP", "4000", true, true, false, "only with -p"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.code) + "=" + c.value);
        LanSettings s = base;
        s.setFlag(LanField::CEflag, c.ceFlag);
        s.setFlag(LanField::LWflag, c.lwFlag);
        const LanSettings before = s;
        std::string error;
        EXPECT_FALSE(applySetting(s, c.code, c.value, error, c.ipConfig));
        EXPECT_NE(error.find(c.errorPart), std::string::npos) << error;
        EXPECT_EQ(s, before);
    }
}

// A value applySetting accepts may still fail the form's save checks; each case changes one field
// of a record that passes into a value the save check refuses with its own message.
TEST(MgrctlSet, ValuesGoThroughTheWindowsSaveChecks) {
    struct Case {
        const char* code;
        const char* value;
        std::string_view message;
    };
    {
        // First confirms the unedited record converts to a form and passes the save checks, so any
        // message below comes from the edited field.
        LanSettings r = readRecord();
        LanFormValues f;
        std::string error;
        // lanFormFromRecord returns 0 on success and fills error otherwise.
        ASSERT_EQ(lanFormFromRecord(r, f, error), 0) << error;
        ASSERT_EQ(checkBeforeSave(f, r).code, 0);
    }
    const Case cases[] = {
        {"LI", "172.16.0.255", kIpInvalid},
        {"LN", "0.0.0.0", kNetmaskInvalid},
        {"CS", "0.0.0.0,1.1.1.1", kPrimaryDnsInvalid},
        {"CP", "0", kRemotePortInvalid},
        {"OI", "172.16.0.10:0.0.0.0", kEndIpInvalid},
        {"BN", "", kDeviceNameBlank},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        LanSettings r = readRecord();
        std::string error;
        ASSERT_TRUE(applySetting(r, c.code, c.value, error)) << error;
        LanFormValues f;
        ASSERT_EQ(lanFormFromRecord(r, f, error), 0);
        // The message is compared, not just a nonzero code, so each case names the check that
        // refused it.
        EXPECT_EQ(checkBeforeSave(f, r).message, c.message);
    }
}

}  // namespace

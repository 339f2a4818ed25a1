// The ad-hoc connection's documents and the steps of its "OK", with the
// NetworkManager calls played by the test.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <pugixml.hpp>
#include <string>
#include <vector>

#include "wifi/adhoc_documents.h"

namespace {

namespace fs = std::filesystem;

// Each test gets a fresh directory from mkdtemp, and dir_ points to a printermgr folder inside it
// that does not exist yet, so loads must create it.
class AdhocDocumentsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/adhoc_docs_XXXXXX";
        // mkdtemp replaces XXXXXX in place and returns null on failure, which is why the template
        // is a writable char array.
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        dir_ = root_ / "printermgr";
    }
    // Removes the whole tree, including any blocking file that a test made.
    void TearDown() override { fs::remove_all(root_); }

    // Creates the folder first, because writing into a missing folder would leave the document
    // absent.
    void write(std::string_view name, const std::string& text) {
        fs::create_directories(dir_);
        std::ofstream(dir_ / name) << text;
    }
    // A parse failure is reported with the document's name but still returns the empty document,
    // so later element checks fail instead of crashing.
    pugi::xml_document read(std::string_view name) {
        pugi::xml_document doc;
        EXPECT_TRUE(doc.load_file((dir_ / name).c_str())) << name;
        return doc;
    }

    fs::path root_;
    fs::path dir_;
};

// DHCP 0 with a full static setup, and both DNS entries holding the same server, as
// saveAdapterSettings writes them.
const std::string kIni = R"(<?xml version="1.0"?>
<WIFI><NETWORK><SSIDNAME>Shop</SSIDNAME><SSIDIP>192.168.1.10</SSIDIP><DHCP>0</DHCP>
<NETIP>10.0.0.5</NETIP><NETMASK>255.255.255.0</NETMASK><NETGW>10.0.0.1</NETGW>
<NETDNS1>10.0.0.2</NETDNS1><NETDNS2>10.0.0.2</NETDNS2></NETWORK></WIFI>)";

// Carries a default XML namespace and a connectionType element, so reads have to go by element
// name alone.
const std::string kProfile = R"(<?xml version="1.0"?>
<WLANProfile xmlns="http://www.microsoft.com/networking/WLAN/profile/v1"><name>Shop</name>
<SSIDConfig><SSID><hex>53686F70</hex><name>Shop</name></SSID></SSIDConfig>
<connectionType>IBSS</connectionType></WLANProfile>)";

// Loading from a folder that does not exist writes both documents from the defaults and then reads
// them back.
TEST_F(AdhocDocumentsTest, MissingDocumentsAreWrittenFromTheDefaultsAndRead) {
    const AdhocDocuments docs = loadAdhocDocuments(dir_);  // the directory does not exist yet
    ASSERT_EQ(docs.status, AdhocDocumentsStatus::Ok);
    EXPECT_TRUE(fs::is_regular_file(dir_ / "Wi-Fi-CORVANTI.ini"));
    EXPECT_TRUE(fs::is_regular_file(dir_ / "Wi-Fi-CORVANTI.xml"));
    EXPECT_EQ(docs.profile.name, "CORVANTI");
    EXPECT_EQ(docs.profile.ssidName, "CORVANTI");
    EXPECT_EQ(docs.profile.ssidHex, ssidHex("CORVANTI"));
    EXPECT_EQ(docs.ini.ssidName, "CORVANTI");
    // The default documents ask for DHCP and hold 0 for each unset network value.
    EXPECT_EQ(docs.ini.dhcp, "1");
    EXPECT_EQ(docs.ini.netDns2, "0");

    // One missing document is written again; the other is left as it was.
    write(kAdhocProfileDocument, kProfile);
    fs::remove(dir_ / kAdhocIniDocument);
    const AdhocDocuments again = loadAdhocDocuments(dir_);
    ASSERT_EQ(again.status, AdhocDocumentsStatus::Ok);
    // The stored profile keeps Shop while the rewritten ini holds the default SSID, so the two
    // documents can name different networks.
    EXPECT_EQ(again.profile.name, "Shop");
    EXPECT_EQ(again.ini.ssidName, "CORVANTI");
}

TEST_F(AdhocDocumentsTest, StoredDocumentsAreReadByElementName) {
    write(kAdhocIniDocument, kIni);
    write(kAdhocProfileDocument, kProfile);
    const AdhocDocuments docs = loadAdhocDocuments(dir_);
    ASSERT_EQ(docs.status, AdhocDocumentsStatus::Ok);
    EXPECT_EQ(docs.profile.name, "Shop");
    // The stored hex is read as written and not recomputed from the name.
    EXPECT_EQ(docs.profile.ssidHex, "53686F70");
    const AdhocIniData& d = docs.ini;
    EXPECT_EQ(d.ssidName, "Shop");
    EXPECT_EQ(d.ssidIp, "192.168.1.10");
    EXPECT_EQ(d.dhcp, "0");
    EXPECT_EQ(d.netIp, "10.0.0.5");
    EXPECT_EQ(d.netMask, "255.255.255.0");
    EXPECT_EQ(d.netGw, "10.0.0.1");
    EXPECT_EQ(d.netDns1, "10.0.0.2");
    EXPECT_EQ(d.netDns2, "10.0.0.2");
    EXPECT_EQ(d.previousConnection, "");  // a document from before the extra element
}

// A profile or ini whose root has no children, or that does not parse, gives that document's
// status and message.
TEST_F(AdhocDocumentsTest, DocumentsWithoutChildrenCannotBeRead) {
    struct Case {
        std::string profile;
        std::string ini;
        AdhocDocumentsStatus status;
        std::string_view message;
    };
    const std::vector<Case> cases{
        {"<WLANProfile/>", kIni, AdhocDocumentsStatus::ProfileUnreadable,
         "WIFI XML file read fail."},
        {"not a document", kIni, AdhocDocumentsStatus::ProfileUnreadable,
         "WIFI XML file read fail."},
        {kProfile, "<WIFI></WIFI>", AdhocDocumentsStatus::IniUnreadable,
         "WIFI INI file read fail."},
        {kProfile, "", AdhocDocumentsStatus::IniUnreadable, "WIFI INI file read fail."},
    };
    // Both documents are rewritten for each case, so one case's content does not carry into the
    // next.
    for (const Case& c : cases) {
        write(kAdhocProfileDocument, c.profile);
        write(kAdhocIniDocument, c.ini);
        const AdhocDocuments docs = loadAdhocDocuments(dir_);
        EXPECT_EQ(docs.status, c.status) << c.profile << " / " << c.ini;
        EXPECT_EQ(adhocDocumentsMessage(docs.status), c.message);
    }
}

// A plain file where the parent folder should be keeps the folder from being made, which gives
// Missing and not an unreadable status.
TEST_F(AdhocDocumentsTest, ADirectoryThatCannotBeMadeLeavesTheDocumentsMissing) {
    std::ofstream(root_ / "blocked") << "a file where the directory should be";
    const AdhocDocuments docs = loadAdhocDocuments(root_ / "blocked" / "printermgr");
    EXPECT_EQ(docs.status, AdhocDocumentsStatus::Missing);
    EXPECT_EQ(adhocDocumentsMessage(docs.status), "WIFI XML or INI file does not exist.");
}

TEST(AdhocTexts, SsidHexAndHostAddress) {
    EXPECT_EQ(ssidHex("AB"), "4142");
    EXPECT_EQ(ssidHex("CORVANTI"), "434F5256414E5449");
    // Each byte becomes two upper-case hex digits with any leading zero kept, so 0x0f gives 0F;
    // 0xE9 is handled as one byte.
    EXPECT_EQ(ssidHex(std::string("a\xE9\x0f", 3)), "61E90F");
    EXPECT_EQ(ssidHex(""), "");

    const std::vector<std::pair<std::string, std::string>> hosts{
        {"192.168.1.10", "192.168.1.33"},
        {"10.0.7.255", "10.0.7.33"},
        {"", ""},
        {"192.168.1", ""},
        {"192.168.1.300", ""},
    };
    for (const auto& [target, host] : hosts) EXPECT_EQ(adhocHostAddress(target), host) << target;
}

TEST(AdhocTexts, AdapterSettingsKeepTheFirstDnsServerInBothEntries) {
    WifiAdapterSettings adapter;
    adapter.dhcp = false;
    adapter.address = "10.0.0.5";
    adapter.netmask = "255.255.255.0";
    adapter.gateway = "";
    adapter.dns1 = "10.0.0.2";
    adapter.dns2 = "10.0.0.3";
    adapter.activeConnectionUuid = "c0ffee00-0000-4000-8000-000000000001";
    AdhocIniData ini;
    saveAdapterSettings(ini, adapter);
    EXPECT_EQ(ini.dhcp, "0");
    EXPECT_EQ(ini.netIp, "10.0.0.5");
    // An empty gateway is stored as 0.
    EXPECT_EQ(ini.netGw, "0");
    EXPECT_EQ(ini.netDns1, "10.0.0.2");
    // dns2 is dropped, and the second entry repeats dns1.
    EXPECT_EQ(ini.netDns2, "10.0.0.2");
    EXPECT_EQ(ini.previousConnection, adapter.activeConnectionUuid);

    adapter.dhcp = true;
    // With DHCP on and dns1 set to 0, both DNS entries become 0.
    adapter.dns1 = "0";
    saveAdapterSettings(ini, adapter);
    EXPECT_EQ(ini.dhcp, "1");
    EXPECT_EQ(ini.netDns1, "0");
    EXPECT_EQ(ini.netDns2, "0");

    // Reading back turns DHCP 1 into true but keeps the gateway as the text 0 and does not make it
    // empty.
    const WifiAdapterSettings back = savedAdapterSettings(ini);
    EXPECT_TRUE(back.dhcp);
    EXPECT_EQ(back.address, "10.0.0.5");
    EXPECT_EQ(back.gateway, "0");
    EXPECT_EQ(back.activeConnectionUuid, adapter.activeConnectionUuid);
}

// NetworkManager as the test plays it: what it was asked, what it answers.
struct PlayedNetwork {
    // When there is no adapter, the query reports the error text "no Wi-Fi device".
    std::optional<WifiAdapterSettings> adapter;
    // The same answer is returned for joins and for restores.
    NetworkChangeResult answer{true, {}};
    std::vector<AdhocJoinRequest> joins;
    std::vector<WifiAdapterSettings> restores;
    // Counts adapter queries, so a test can show that a step stopped before asking.
    int adapterReads = 0;

    // The lambdas capture this, so the PlayedNetwork must outlive every use of the calls it
    // returns.
    AdhocNetworkCalls calls() {
        return {[this] {
                    ++adapterReads;
                    return WifiAdapterQuery{adapter, adapter ? "" : "no Wi-Fi device"};
                },
                [this](const AdhocJoinRequest& r) {
                    joins.push_back(r);
                    return answer;
                },
                [this](const WifiAdapterSettings& s) {
                    restores.push_back(s);
                    return answer;
                }};
    }
};

// A static office setup with one DNS server and an active connection UUID to come back to.
WifiAdapterSettings officeAdapter() {
    WifiAdapterSettings a;
    a.interfaceName = "wlan0";
    a.dhcp = false;
    a.address = "10.0.0.5";
    a.netmask = "255.255.255.0";
    a.gateway = "10.0.0.1";
    a.dns1 = "10.0.0.2";
    a.dns2 = "0";
    a.activeConnectionUuid = "c0ffee00-0000-4000-8000-000000000001";
    return a;
}

TEST_F(AdhocDocumentsTest, AdhocSavesTheAdapterWritesTheDocumentsThenJoins) {
    PlayedNetwork nm;
    nm.adapter = officeAdapter();
    // The request holds the SSID, the printer address, the host address and the WEP key, in that
    // order.
    const AdhocStepOutcome out =
        switchToAdhoc(dir_, {"AB", "192.168.1.10", "192.168.1.33", "0123456789"}, nm.calls());
    ASSERT_EQ(out.result, AdhocStepResult::Ok) << out.message;
    ASSERT_EQ(nm.joins.size(), 1u);
    EXPECT_EQ(nm.joins[0].ssid, "AB");
    EXPECT_EQ(nm.joins[0].hostAddress, "192.168.1.33");
    EXPECT_EQ(nm.joins[0].wepKey, std::optional<std::string>("0123456789"));

    // The documents, element by element as other tools read them.
    const pugi::xml_document profile = read(kAdhocProfileDocument);
    const pugi::xml_node p = profile.document_element();
    EXPECT_STREQ(p.child("name").text().get(), "AB");
    EXPECT_STREQ(p.child("SSIDConfig").child("SSID").child("name").text().get(), "AB");
    EXPECT_STREQ(p.child("SSIDConfig").child("SSID").child("hex").text().get(), "4142");
    const pugi::xml_document ini = read(kAdhocIniDocument);
    const pugi::xml_node s = ini.document_element().first_child();
    EXPECT_STREQ(s.child("SSIDNAME").text().get(), "AB");
    EXPECT_STREQ(s.child("SSIDIP").text().get(), "192.168.1.10");
    EXPECT_STREQ(s.child("DHCP").text().get(), "0");
    EXPECT_STREQ(s.child("NETIP").text().get(), "10.0.0.5");
    EXPECT_STREQ(s.child("NETGW").text().get(), "10.0.0.1");
    // NETDNS2 repeats dns1, even though the adapter's dns2 is 0.
    EXPECT_STREQ(s.child("NETDNS2").text().get(), "10.0.0.2");

    // Read back, the dialog shows the printer and the host address from them.
    const AdhocDocuments docs = loadAdhocDocuments(dir_);
    EXPECT_EQ(docs.profile.name, "AB");
    EXPECT_EQ(adhocHostAddress(docs.ini.ssidIp), "192.168.1.33");

    // "Access Point" brings back what was saved, the earlier connection first.
    nm.adapter.reset();
    const AdhocStepOutcome back =
        switchToAccessPoint(dir_, AdhocSwitchRequest{"AB", "192.168.1.10", "", {}}, nm.calls());
    ASSERT_EQ(back.result, AdhocStepResult::Ok) << back.message;
    ASSERT_EQ(nm.restores.size(), 1u);
    // The restore carries the saved UUID and static settings, so the earlier connection is the one
    // brought back.
    EXPECT_EQ(nm.restores[0].activeConnectionUuid, officeAdapter().activeConnectionUuid);
    EXPECT_FALSE(nm.restores[0].dhcp);
    EXPECT_EQ(nm.restores[0].address, "10.0.0.5");
    EXPECT_EQ(nm.restores[0].netmask, "255.255.255.0");
    EXPECT_EQ(nm.restores[0].dns1, "10.0.0.2");
}

TEST_F(AdhocDocumentsTest, ASecondAdhocKeepsTheWayBack) {
    PlayedNetwork nm;
    nm.adapter = officeAdapter();
    ASSERT_EQ(switchToAdhoc(dir_, {"AB", "192.168.1.10", "192.168.1.33", {}}, nm.calls()).result,
              AdhocStepResult::Ok);
    // Now on the printer's network: NetworkManager names no earlier connection.
    WifiAdapterSettings onAdhoc;
    onAdhoc.address = "192.168.1.33";
    onAdhoc.netmask = "255.255.255.0";
    // For the second switch, the adapter has no UUID and only the ad-hoc address.
    nm.adapter = onAdhoc;
    ASSERT_EQ(switchToAdhoc(dir_, {"CD", "192.168.5.10", "192.168.5.33", {}}, nm.calls()).result,
              AdhocStepResult::Ok);
    const AdhocDocuments docs = loadAdhocDocuments(dir_);
    EXPECT_EQ(docs.ini.ssidIp, "192.168.5.10");
    // netIp and previousConnection still hold the office values from the first switch, and only
    // the printer address follows the second request.
    EXPECT_EQ(docs.ini.netIp, "10.0.0.5");
    EXPECT_EQ(docs.ini.previousConnection, officeAdapter().activeConnectionUuid);
}

TEST_F(AdhocDocumentsTest, AdhocFailuresStopBeforeTheNextStep) {
    {  // the directory cannot be made: NetworkManager is not even asked
        PlayedNetwork nm;
        nm.adapter = officeAdapter();
        std::ofstream(root_ / "blocked") << "";
        const AdhocStepOutcome out =
            switchToAdhoc(root_ / "blocked" / "printermgr",
                          {"AB", "192.168.1.10", "192.168.1.33", {}}, nm.calls());
        EXPECT_EQ(out.result, AdhocStepResult::CannotCreateDirectory);
        EXPECT_EQ(out.message, "Cannot create CORVANTI directory.");
        // No adapter read happened, which shows the folder is made before NetworkManager is asked
        // anything.
        EXPECT_EQ(nm.adapterReads, 0);
    }
    {  // no Wi-Fi adapter: nothing written, nothing joined
        PlayedNetwork nm;
        const AdhocStepOutcome out =
            switchToAdhoc(dir_, {"AB", "192.168.1.10", "192.168.1.33", {}}, nm.calls());
        EXPECT_EQ(out.result, AdhocStepResult::NoWifiAdapter);
        EXPECT_EQ(out.message, "No Wi-Fi adapter found. (no Wi-Fi device)");
        EXPECT_TRUE(nm.joins.empty());
        // The ini is written only after the adapter is known, so a failed query leaves no
        // document.
        EXPECT_FALSE(fs::exists(dir_ / kAdhocIniDocument));
    }
    {  // NetworkManager refuses: its text is what the user sees
        PlayedNetwork nm;
        nm.adapter = officeAdapter();
        nm.answer = {false, "activation failed"};
        const AdhocStepOutcome out =
            switchToAdhoc(dir_, {"AB", "192.168.1.10", "192.168.1.33", {}}, nm.calls());
        EXPECT_EQ(out.result, AdhocStepResult::NetworkFailed);
        // NetworkManager's text is passed on unchanged, without the wording used for a missing
        // adapter.
        EXPECT_EQ(out.message, "activation failed");
        ASSERT_EQ(nm.joins.size(), 1u);
        // The join was still sent once, with no WEP key because the request gave none.
        EXPECT_FALSE(nm.joins[0].wepKey);  // "OPEN"
    }
}

}  // namespace

/*
 * Tests devsim::parseFleet, which turns a JSON fleet description into groups of simulated devices,
 * one group per network namespace. It also checks what each entry's parsed data produces: record
 * fields, encoded answers, write-fault defaults and, for LAN entries, the command-channel module
 * with its store and faults. The last test checks that malformed entries throw std::runtime_error.
 */
#include "devsim/fleet.h"

#include <gtest/gtest.h>

#include "discovery/module_record.h"
#include "shell/fixed_field.h"

namespace {

// Covers grouping, the parsed fault values, the record fields and the encoded answers for framed,
// old and LAN entries.
TEST(Fleet, GroupsByNamespaceAndBuildsEachKind) {
    const auto groups = devsim::parseFleet(R"({"devices": [
      {"netns": "a", "address": "198.51.100.20", "kind": "wifi", "generation": "framed",
       "layout": "new", "record": {"ModelName": "KT_WIFI_PRINTER", "EncryType": "WEP",
                                   "Key": "0123456789", "WPAPSK": "not-written"},
       "faults": {"copies": 2, "delayMs": 30},
       "writeFaults": {"status": "0xFE", "reply": "long", "delayMs": 700}},
      {"netns": "b", "address": "203.0.113.9", "kind": "lan", "mac": "00:90:E8:00:00:0A",
       "name": "Kitchen", "password": true, "modelCode": "0A42"},
      {"netns": "a", "address": "198.51.100.21", "generation": "old", "layout": "old",
       "record": {"ModelName": "QX_WIFI_IFBOARD", "WPAPSK": "psk",
                  "MacAddress": "00-1B-2C-10-00-21"}}
    ]})");
    // The two entries with netns "a" form one group even though the "b" entry lies between them,
    // and group "a" comes first.
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].netns, "a");
    ASSERT_EQ(groups[0].devices.size(), 2u);
    EXPECT_EQ(groups[1].devices.size(), 1u);

    const auto& wep = groups[0].devices[0];
    // The numbers in faults and writeFaults come back unchanged, each delayMs as the count of its
    // delay field.
    EXPECT_EQ(wep.faults.copies, 2);
    EXPECT_EQ(wep.faults.delay.count(), 30);
    // A status given as the string "0xFE" is parsed as a hexadecimal number.
    EXPECT_EQ(wep.writeFaults.status, 0xFE);
    EXPECT_EQ(wep.writeFaults.reply, devsim::WriteFaults::Reply::Long);
    EXPECT_EQ(wep.writeFaults.delay.count(), 700);
    // Key and WPAPSK share the slot at 140 in the new layout: WEP puts the key there.
    EXPECT_EQ(readField(wep.record, 140, 26), "0123456789");
    // The framed answer is 261 bytes, five more than the 256-byte answer the old device gives at
    // the end of this test.
    const auto framed = devsim::encodeAnswer(wep, wep.answers.at(devsim::Request::NewProbe));
    ASSERT_EQ(framed.size(), 261u);
    EXPECT_EQ(framed[0], 0x05);
    EXPECT_EQ(framed[1], 0x01);

    const auto& old = groups[0].devices[1];
    // The third entry gives no writeFaults, so it gets the defaults: status kWriteAccepted and
    // Reply::Status.
    EXPECT_EQ(old.writeFaults.status, devsim::kWriteAccepted);
    EXPECT_EQ(old.writeFaults.reply, devsim::WriteFaults::Reply::Status);
    EXPECT_FALSE(devsim::takesFramedWrite(old));  // old firmware knows only the legacy write
    EXPECT_TRUE(devsim::takesFramedWrite(wep));
    EXPECT_EQ(readField(old.record, 184, 64), "psk");
    // The record keeps the MAC as written, with dashes, at offset 40 in the old layout; linkMac
    // carries the same bytes with colons.
    EXPECT_EQ(readField(old.record, 40, 18), "00-1B-2C-10-00-21");
    EXPECT_EQ(old.linkMac, "00:1B:2C:10:00:21");  // what `ip link` takes
    EXPECT_EQ(devsim::encodeAnswer(old, old.answers.at(devsim::Request::OldRequest)).size(), 256u);

    // A LAN device is encoded from Answer::LanReply directly, not looked up in its answers map.
    const auto lan = devsim::encodeAnswer(groups[1].devices[0], devsim::Answer::LanReply);
    EXPECT_EQ(lan.front(), 0xAA);
    EXPECT_EQ(lan.back(), 0x55);
}

// Covers the command-channel side of LAN entries: password, store, removed codes and reply faults.
TEST(Fleet, LanEntriesCarryTheCommandChannelSide) {
    const auto groups = devsim::parseFleet(R"({"devices": [
      {"address": "203.0.113.9", "kind": "lan", "mac": "00:90:E8:00:00:0A", "name": "Kitchen",
       "password": "till1", "settings": {"LW": "1", "OP": "1101000000TC"},
       "missing": ["CE", "CS", "CN"],
       "commandFaults": {"refuseLogin": true, "closeAtCommand": 4,
                         "replies": {"GBN": {"kind": "delay", "delayMs": 2500, "times": 1},
                                     "GLW": {"kind": "wrongCode", "code": "GXX"}}}},
      {"address": "203.0.113.10", "generation": "old", "layout": "old", "record": {}},
      {"address": "203.0.113.11", "kind": "lan", "mac": "00:90:E8:00:00:0B", "password": true,
       "settings": {"BN": "Bar"}}
    ]})");
    // Entries without netns all fall into one group.
    ASSERT_EQ(groups.size(), 1u);
    const auto& g = groups[0];
    ASSERT_EQ(g.devices.size(), 3u);
    // devices holds all three entries; lanModules holds only the two with kind "lan", in entry
    // order.
    ASSERT_EQ(g.lanModules.size(), 2u);

    // The string password becomes the module's password, and discovery is told that a password is
    // set.
    const auto& kitchen = g.lanModules[0];
    EXPECT_EQ(kitchen.address, devsim::parseAddress("203.0.113.9"));
    EXPECT_EQ(kitchen.password, "till1");
    EXPECT_TRUE(g.devices[0].lan.passwordSet);
    // Identity from the entry, the rest of the defaults kept, settings over them.
    EXPECT_EQ(kitchen.store.at("BN"), "Kitchen");
    EXPECT_EQ(kitchen.store.at("LI"), "203.0.113.9");
    EXPECT_EQ(kitchen.store.at("LM"), "00:90:E8:00:00:0A");
    EXPECT_EQ(kitchen.store.at("BM"), "QX-5100LAN");
    EXPECT_EQ(kitchen.store.at("LW"), "1");
    EXPECT_EQ(kitchen.store.at("OP"), "1101000000TC");
    // Each code listed under "missing" is erased from the store.
    for (const char* code : {"CE", "CS", "CN"}) EXPECT_EQ(kitchen.store.count(code), 0u) << code;
    EXPECT_TRUE(kitchen.faults.refuseLogin);
    EXPECT_EQ(kitchen.faults.closeAtCommand, 4);
    // Each key under "replies" is a command code, and its "kind" string selects a
    // ReplyFault::Kind.
    const auto& delay = kitchen.faults.byCode.at("GBN");
    EXPECT_EQ(delay.kind, devsim::ReplyFault::Kind::Delay);
    EXPECT_EQ(delay.delay.count(), 2500);
    EXPECT_EQ(delay.times, 1);
    EXPECT_EQ(kitchen.faults.byCode.at("GLW").code, "GXX");

    // A bare true only tells discovery that a password is set; the name
    // follows the settings when the entry gives none.
    const auto& bar = g.lanModules[1];
    EXPECT_EQ(bar.password, "");
    EXPECT_TRUE(g.devices[2].lan.passwordSet);
    EXPECT_EQ(g.devices[2].lan.name, "Bar");
    EXPECT_EQ(bar.store.at("BN"), "Bar");
}

// Each text holds one entry with one bad value: an octet above 255, an unknown kind, a short MAC,
// an unknown generation, and so on. A status of 256 is refused although the string "0xFE" above is
// accepted.
TEST(Fleet, BadEntriesNameTheEntry) {
    const char* bad[] = {
        R"({"devices": [{"address": "300.1.1.1"}]})",
        R"({"devices": [{"address": "198.51.100.1", "kind": "toaster"}]})",
        R"({"devices": [{"address": "198.51.100.1", "kind": "lan", "mac": "00:11"}]})",
        R"({"devices": [{"address": "198.51.100.1", "generation": "future"}]})",
        R"({"devices": [{"address": "198.51.100.1", "recordHex": "00ff"}]})",
        R"({"devices": [{"address": "198.51.100.1", "writeFaults": {"status": 256}}]})",
        R"({"devices": [{"address": "198.51.100.1", "writeFaults": {"status": "ok"}}]})",
        R"({"devices": [{"address": "198.51.100.1", "writeFaults": {"reply": "sulk"}}]})",
        R"({"devices": [{"address": "198.51.100.1", "kind": "lan", "mac": "00:90:E8:00:00:0A",
            "commandFaults": {"replies": {"GBN": {"kind": "sulk"}}}}]})",
        R"({"devices": [{"address": "198.51.100.1", "kind": "lan", "mac": "00:90:E8:00:00:0A",
            "settings": {"BN": 7}}]})",
        R"({"devices": [{"address": "198.51.100.1", "printerPort": "half-open"}]})",
        R"({"devices": [{"address": "198.51.100.1", "printer": {"codePage": -1}}]})",
    };
    // The streamed text shows which entry failed to throw.
    for (const char* text : bad) EXPECT_THROW(devsim::parseFleet(text), std::runtime_error) << text;
}

}  // namespace

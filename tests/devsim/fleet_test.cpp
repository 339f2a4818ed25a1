#include "devsim/fleet.h"

#include <gtest/gtest.h>

#include "discovery/module_record.h"
#include "shell/fixed_field.h"

namespace {

TEST(Fleet, GroupsByNamespaceAndBuildsEachKind) {
    const auto groups = devsim::parseFleet(R"({"devices": [
      {"netns": "a", "address": "198.51.100.20", "kind": "wifi", "generation": "framed",
       "layout": "new", "record": {"ModelName": "KT_WIFI_PRINTER", "EncryType": "WEP",
                                   "Key": "0123456789", "WPAPSK": "not-written"},
       "faults": {"copies": 2, "delayMs": 30}},
      {"netns": "b", "address": "203.0.113.9", "kind": "lan", "mac": "00:90:E8:00:00:0A",
       "name": "Kitchen", "password": true, "modelCode": "0A42"},
      {"netns": "a", "address": "198.51.100.21", "generation": "old", "layout": "old",
       "record": {"ModelName": "QX_WIFI_IFBOARD", "WPAPSK": "psk"}}
    ]})");
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].netns, "a");
    ASSERT_EQ(groups[0].devices.size(), 2u);
    EXPECT_EQ(groups[1].devices.size(), 1u);

    const auto& wep = groups[0].devices[0];
    EXPECT_EQ(wep.faults.copies, 2);
    EXPECT_EQ(wep.faults.delay.count(), 30);
    // Key and WPAPSK share the slot at 140 in the new layout: WEP puts the key there.
    EXPECT_EQ(readField(wep.record, 140, 26), "0123456789");
    const auto framed = devsim::encodeAnswer(wep, wep.answers.at(devsim::Request::NewProbe));
    ASSERT_EQ(framed.size(), 261u);
    EXPECT_EQ(framed[0], 0x05);
    EXPECT_EQ(framed[1], 0x01);

    const auto& old = groups[0].devices[1];
    EXPECT_EQ(readField(old.record, 184, 64), "psk");
    EXPECT_EQ(devsim::encodeAnswer(old, old.answers.at(devsim::Request::OldRequest)).size(), 256u);

    const auto lan = devsim::encodeAnswer(groups[1].devices[0], devsim::Answer::LanReply);
    EXPECT_EQ(lan.front(), 0xAA);
    EXPECT_EQ(lan.back(), 0x55);
}

TEST(Fleet, BadEntriesNameTheEntry) {
    const char* bad[] = {
        R"({"devices": [{"address": "300.1.1.1"}]})",
        R"({"devices": [{"address": "198.51.100.1", "kind": "toaster"}]})",
        R"({"devices": [{"address": "198.51.100.1", "kind": "lan", "mac": "00:11"}]})",
        R"({"devices": [{"address": "198.51.100.1", "generation": "future"}]})",
        R"({"devices": [{"address": "198.51.100.1", "recordHex": "00ff"}]})",
    };
    for (const char* text : bad) EXPECT_THROW(devsim::parseFleet(text), std::runtime_error) << text;
}

}  // namespace

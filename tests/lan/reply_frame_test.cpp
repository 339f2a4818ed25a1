#include "lan/reply_frame.h"

#include <gtest/gtest.h>

namespace {

TEST(ReplyFrame, FramingTable) {
    struct Case {
        std::string received;
        int result;
        std::string text;
    };
    const Case cases[] = {
        {"%GBNKitchen\r\n", 10, "GBNKitchen"},
        {"%\r\n", 0, ""},  // length 0: "no answer" for the login
        {"GBNKitchen\r\n", -2, "before"},
        {"%GBNKitchen", -2, "before"},
        {"%GBNKitchen\n", -2, "before"},
        {"%\r", -2, "before"},
        {"", -2, "before"},
        // Two replies in one segment: the first one's text.
        {"%GBNa\r\n%GBNb\r\n", 11, "GBNa"},
    };
    for (const Case& c : cases) {
        std::string text = "before";
        EXPECT_EQ(parseReplyFrame(c.received, text), c.result) << c.received;
        EXPECT_EQ(text, c.text) << c.received;
    }
}

}  // namespace

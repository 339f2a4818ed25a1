/*
 * Unit tests of OpenConfigList: markOpen refuses a key already open until markClosed, keys compare
 * on their first 17 characters, and only 100 keys are remembered at once.
 */
#include "mainwindow/open_config_list.h"

#include <gtest/gtest.h>

namespace {

TEST(OpenConfigList, RefusesASecondOpenUntilClosed) {
    OpenConfigList list;
    EXPECT_TRUE(list.markOpen("00:11:22:33:44:55"));
    EXPECT_FALSE(list.markOpen("00:11:22:33:44:55"));
    // Only the first 17 characters count.
    EXPECT_FALSE(list.markOpen("00:11:22:33:44:55 (second interface)"));
    EXPECT_TRUE(list.isOpen("00:11:22:33:44:55xyz"));
    list.markClosed("00:11:22:33:44:55");
    EXPECT_FALSE(list.isOpen("00:11:22:33:44:55"));
    EXPECT_TRUE(list.markOpen("00:11:22:33:44:55"));
}

TEST(OpenConfigList, AFullListStillOpensButDoesNotRemember) {
    OpenConfigList list;
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(list.markOpen("mac-" + std::to_string(i)));
    // The 101st key may still open but is not recorded, so isOpen stays false until a slot frees.
    EXPECT_TRUE(list.markOpen("one too many"));
    EXPECT_FALSE(list.isOpen("one too many"));
    list.markClosed("mac-7");
    EXPECT_TRUE(list.markOpen("one too many"));
    EXPECT_TRUE(list.isOpen("one too many"));
    EXPECT_FALSE(list.isOpen(""));
}

}  // namespace

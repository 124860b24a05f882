/*
 * Checks the shape of AboutBox::buildLine: it starts with 'Build Date: ', has no double spaces,
 * and names the change list after a comma.
 */
#include "app/commands/AboutBox.h"

#include <gtest/gtest.h>

TEST(AboutNotices, BuildLineNamesDateAndChangeList)
{
    const std::string line = AboutBox::buildLine();
    EXPECT_EQ(line.rfind("Build Date: ", 0), 0u) << line;
    EXPECT_EQ(line.find("  "), std::string::npos) << line;
    EXPECT_NE(line.find(", #1559649"), std::string::npos) << line;
}

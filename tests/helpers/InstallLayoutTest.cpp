#include "helpers/InstallLayout.h"

#include "helpers/QVFiles.h"
#include "helpers/QVProcess.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

namespace {

TEST(InstallLayout, InstalledProgramsUseShareAndBuildTreesUseResources)
{
    testsupport::TempDir root;
    const std::string installed = root.file("usr");
    ASSERT_TRUE(QV::mkdir(installed + "/bin"));
    ASSERT_TRUE(QV::mkdir(installed + "/share/kivoSSO"));
    EXPECT_EQ(InstallLayout::dataFolderFor(installed + "/bin/kivoSSO"), installed + "/share/kivoSSO");

    // A build tree has no share/kivoSSO beside bin/.
    const std::string build = root.file("build");
    ASSERT_TRUE(QV::mkdir(build + "/bin"));
    EXPECT_EQ(InstallLayout::dataFolderFor(build + "/bin/kivoSSO"), build + "/Resources");

    // This test program is in the build tree.
    const std::string self = InstallLayout::dataFolder();
    EXPECT_EQ(QV::filenameOf(self), "Resources") << self;
}

} // namespace

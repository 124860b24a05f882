/*
 * Checks the process helpers: the running program's absolute path and name, and a machine id that
 * stays the same between calls. It also checks the UTF-8 path round trip of ExtraBoostFilesystem
 * and its reveal call on paths with nothing to show.
 */
#include "helpers/ExtraBoostFilesystem.h"
#include "helpers/QVFiles.h"
#include "helpers/QVProcess.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

TEST(QVProcess, ExecutablePathAndName)
{
    const std::string path = QV::currentExecutablePath();
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path.front(), '/');
    EXPECT_TRUE(QV::fileExists(path));
    // The name must be the test binary's own, and its folder must equal
    // ApplicationBinariesDirectory.
    EXPECT_EQ(QV::currentExecutableName(), "helpers_test");
    EXPECT_EQ(ExtraBoostFilesystem::ToUTF8String(ExtraBoostFilesystem::ApplicationBinariesDirectory()),
              QV::parent_pathOf(path));
}

TEST(QVProcess, MachineIdIsStableAndTrimmed)
{
    const std::string id = QV::machineID();
    EXPECT_EQ(id, QV::machineID());
    // Two calls must agree on any machine; the id is only required to be non-empty and free of
    // whitespace where one of the two id files exists.
    if (!QV::fileExists("/etc/machine-id") && !QV::fileExists("/var/lib/dbus/machine-id"))
        GTEST_SKIP() << "this machine has no machine id";
    ASSERT_FALSE(id.empty());
    EXPECT_EQ(id.find_first_of(" \t\r\n"), std::string::npos);
}

TEST(ExtraBoostFilesystem, Utf8PathsKeepTheirBytes)
{
    const std::string text = "/tmp/\xc3\xa4/\xe2\x82\xac.txt";
    EXPECT_EQ(ExtraBoostFilesystem::ToUTF8String(ExtraBoostFilesystem::FromUTF8String(text)), text);
}

TEST(ExtraBoostFilesystem, RevealOfNothingDoesNothing)
{
    testsupport::TempDir dir;
    EXPECT_FALSE(ExtraBoostFilesystem::RevealInFinder(""));
    EXPECT_FALSE(ExtraBoostFilesystem::RevealInFinder(dir.file("missing")));
}

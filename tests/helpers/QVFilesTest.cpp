/*
 * Exercises the QV file helpers against real files in a TempDir. It covers path joining and
 * splitting, the data folder chosen from XDG_DATA_HOME and HOME, existence checks, folder
 * creation, permissions, reading and atomic writing. It also covers recursive listing and the
 * checks on private folders and files. The helpers report failure through a bool, a null pointer
 * or an empty result, and the tests pin those results for missing paths, empty paths and folders
 * given where files are expected.
 */
#include "helpers/QVFiles.h"

#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

using testsupport::ScopedEnv;
using testsupport::TempDir;

namespace {

void writeText(const std::string& path, const std::string& text)
{
    // The temporary ofstream is flushed and closed at the end of the statement, so the file is
    // complete before the caller reads it.
    std::ofstream(path, std::ios::binary) << text;
}

unsigned modeOf(const std::string& path)
{
    // st starts zeroed, so a failed stat yields 0. The mask keeps the permission bits plus setuid,
    // setgid and sticky, and drops the file type.
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mode & 07777;
}

} // namespace

TEST(QVFiles, PathJoin)
{
    struct Case {
        std::vector<std::string> parts;
        std::string joined;
    };
    // Leading and inner empty parts are skipped, while a final empty part adds a trailing slash. A
    // slash is inserted unless the left side already ends in one, even when the right side begins
    // with one, and .. stays as text.
    const std::vector<Case> cases = {
        {{"", "a", "b"}, "a/b"},
        {{"a/", "b"}, "a/b"},
        {{"a", "", "b"}, "a/b"},
        {{"a", "b", ""}, "a/b/"},
        {{}, ""},
        {{"", ""}, ""},
        {{"a", "/b"}, "a//b"},
        {{"/", "b"}, "/b"},
        {{"a", "..", "b"}, "a/../b"},
        {{"/home/u/.local/share", "Kivo", "SSO"}, "/home/u/.local/share/Kivo/SSO"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QV::pathJoin(c.parts), c.joined);
    EXPECT_EQ(QV::pathJoin("a", "b"), "a/b");
    EXPECT_EQ(QV::pathJoin("", "b"), "b");
}

TEST(QVFiles, PathParts)
{
    EXPECT_EQ(QV::parent_pathOf("a/b/c.txt"), "a/b");
    EXPECT_EQ(QV::filenameOf("a/b/c.txt"), "c.txt");
    EXPECT_EQ(QV::stemOf("a/b/c.txt"), "c");
    // Only the last dot starts the extension, and a name's leading dot does not, so .hidden is all
    // stem.
    EXPECT_EQ(QV::extensionOf("a/b/c.txt"), ".txt");
    EXPECT_EQ(QV::extensionOf("a/b/c.tar.gz"), ".gz");
    EXPECT_EQ(QV::stemOf("a/.hidden"), ".hidden");
    EXPECT_EQ(QV::extensionOf("a/.hidden"), "");
    EXPECT_EQ(QV::filenameOf("a/b/"), "");
}

TEST(QVFiles, AppDataDirFollowsXdgThenHome)
{
    {
        ScopedEnv xdg("XDG_DATA_HOME", "/data/xdg");
        // An absolute XDG_DATA_HOME is used as is. A relative one is ignored in favour of
        // HOME/.local/share, and with neither variable set the result is /tmp/.local/share.
        EXPECT_EQ(QV::appDataDir(), "/data/xdg");
    }
    {
        ScopedEnv xdg("XDG_DATA_HOME", "relative/ignored");
        ScopedEnv home("HOME", "/home/kivo");
        EXPECT_EQ(QV::appDataDir(), "/home/kivo/.local/share");
    }
    {
        ScopedEnv xdg("XDG_DATA_HOME", std::nullopt);
        ScopedEnv home("HOME", std::nullopt);
        EXPECT_EQ(QV::appDataDir(), "/tmp/.local/share");
    }
}

TEST(QVFiles, ExistenceTests)
{
    TempDir dir;
    const std::string file = dir.file("f.txt");
    writeText(file, "x");
    EXPECT_TRUE(QV::fileExists(file));
    EXPECT_FALSE(QV::dirExists(file));
    EXPECT_TRUE(QV::dirExists(dir.path()));
    EXPECT_FALSE(QV::fileExists(dir.path()));
    EXPECT_FALSE(QV::fileExists(dir.file("missing")));
    EXPECT_FALSE(QV::dirExists(dir.file("missing")));
    EXPECT_FALSE(QV::fileExists(""));

    // Symbolic links are followed; a dangling one is nothing.
    std::filesystem::create_symlink(file, dir.file("link"));
    std::filesystem::create_symlink(dir.file("gone"), dir.file("dangling"));
    EXPECT_TRUE(QV::fileExists(dir.file("link")));
    EXPECT_FALSE(QV::fileExists(dir.file("dangling")));
}

TEST(QVFiles, MkdirCreatesParentsAndReportsExistence)
{
    TempDir dir;
    const std::string deep = QV::pathJoin({dir.path(), "Kivo", "SSO", "x"});
    EXPECT_TRUE(QV::mkdir(deep));
    EXPECT_TRUE(QV::dirExists(deep));
    EXPECT_TRUE(QV::mkdir(deep));
    writeText(dir.file("plain"), "");
    EXPECT_TRUE(QV::mkdir(dir.file("plain"))); // something exists there, of any type
    // A path below a regular file cannot be created, and an empty path fails as well.
    EXPECT_FALSE(QV::mkdir(dir.file("plain") + "/below"));
    EXPECT_FALSE(QV::mkdir(""));
}

TEST(QVFiles, Permissions)
{
    TempDir dir;
    const std::string sub = dir.file("prefs");
    ASSERT_TRUE(QV::mkdir(sub));
    ::chmod(sub.c_str(), 0700);
    // chmod777 succeeds again on a folder that is already 0777 and fails on a missing path.
    // setPermissions sets an exact mode and fails the same way.
    EXPECT_TRUE(QV::chmod777(sub));
    EXPECT_EQ(modeOf(sub), 0777u);
    EXPECT_TRUE(QV::chmod777(sub));
    EXPECT_FALSE(QV::chmod777(dir.file("missing")));
    EXPECT_TRUE(QV::setPermissions(sub, 0700));
    EXPECT_EQ(modeOf(sub), 0700u);
    EXPECT_FALSE(QV::setPermissions(dir.file("missing"), 0600));
}

TEST(QVFiles, ReadFileContent)
{
    TempDir dir;
    const std::string binary("a\0b\xff\r\n", 6);
    writeText(dir.file("bin"), binary);
    writeText(dir.file("empty"), "");

    struct Case {
        std::string path;
        std::string content;
        bool ok;
    };
    const std::vector<Case> cases = {
        {dir.file("bin"), binary, true},
        {dir.file("empty"), "", true},
        {dir.file("missing"), "", false},
        {dir.path(), "", false}, // a folder is not a file to read
        {"", "", false},
    };
    for (const auto& c : cases) {
        // ok starts at the opposite of the expected value, so the check proves readFileContent set
        // it. The one-argument call must return the same content.
        bool ok = !c.ok;
        EXPECT_EQ(QV::readFileContent(c.path, &ok), c.content) << c.path;
        EXPECT_EQ(ok, c.ok) << c.path;
        EXPECT_EQ(QV::readFileContent(c.path), c.content) << c.path;
    }
}

TEST(QVFiles, FopenUtf8)
{
    TempDir dir;
    // The file name holds non-ASCII UTF-8 bytes, which must reach the file system unchanged.
    const std::string path = dir.file("\xc3\xa4\xe2\x82\xac.txt");
    FILE* f = QV::fopen_utf8(path, "wb+");
    ASSERT_NE(f, nullptr);
    std::fputs("utf8", f);
    std::fclose(f);
    EXPECT_EQ(QV::readFileContent(path), "utf8");
    EXPECT_EQ(QV::fopen_utf8(dir.file("no/such/file"), "rb"), nullptr);
}

TEST(QVFiles, WriteFileAtomicReplacesPrivatelyAndLeavesNoTemporaryFile)
{
    TempDir dir;
    const std::string path = dir.file("token.json.txt");
    ASSERT_TRUE(QV::writeFileAtomic(path, "first"));
    EXPECT_EQ(QV::readFileContent(path), "first");
    // New files get 0600 by default. A replaced file is back at 0600 even after being widened to
    // 0644, so the mode comes from the write, not from the old file.
    EXPECT_EQ(modeOf(path), 0600u);

    ::chmod(path.c_str(), 0644);
    const std::string second("second\0with zero", 16);
    ASSERT_TRUE(QV::writeFileAtomic(path, second));
    EXPECT_EQ(QV::readFileContent(path), second);
    EXPECT_EQ(modeOf(path), 0600u);

    ASSERT_TRUE(QV::writeFileAtomic(path, ""));
    EXPECT_EQ(QV::readFileContent(path), "");

    ASSERT_TRUE(QV::writeFileAtomic(dir.file("shared"), "x", 0644));
    EXPECT_EQ(modeOf(dir.file("shared")), 0644u);

    EXPECT_FALSE(QV::writeFileAtomic(dir.file("no/such/folder/f"), "x"));

    // After every write, successful or not, only the two targets remain in the folder and no
    // temporary file is left.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"shared", "token.json.txt"}));
}

TEST(QVFiles, WriteFileAtomicThatCannotReplaceTheTargetCleansUp)
{
    TempDir dir;
    const std::string target = dir.file("busy");
    // A non-empty folder cannot be replaced by a file, so the write fails. The folder and its
    // content survive, and the single entry left in dir shows the temporary file was removed.
    ASSERT_TRUE(QV::mkdir(target + "/inside"));
    EXPECT_FALSE(QV::writeFileAtomic(target, "new"));
    EXPECT_TRUE(QV::dirExists(target + "/inside"));
    size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path()))
        ++entries;
    EXPECT_EQ(entries, 1u);
}

TEST(QVFiles, LsFilesRecursive)
{
    TempDir dir;
    ASSERT_TRUE(QV::mkdir(dir.file("a/b")));
    writeText(dir.file("top.PDF"), "");
    writeText(dir.file("a/one.txt"), "");
    writeText(dir.file("a/b/two.pdf"), "");
    writeText(dir.file("a/b/three"), "");

    auto all = QV::lsFilesRecursive(dir.path());
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all, (std::vector<std::string>{dir.file("a/b/three"), dir.file("a/b/two.pdf"), dir.file("a/one.txt"),
                                             dir.file("top.PDF")}));

    // The extension filter ignores case, so top.PDF is included. The listing comes unordered and
    // is sorted before comparing.
    auto pdfs = QV::lsFilesRecursive(dir.path(), {".pdf"});
    std::sort(pdfs.begin(), pdfs.end());
    EXPECT_EQ(pdfs, (std::vector<std::string>{dir.file("a/b/two.pdf"), dir.file("top.PDF")}));

    int calls = 0;
    // The callback runs once per file and listing stops after it returns false. It returns true
    // for the first file and false for the second, yet both files are in the result: two calls,
    // two entries.
    const auto first = QV::lsFilesRecursive(dir.path(), {}, [&](const std::string&) { return ++calls < 2; });
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(first.size(), 2u);

    // A missing path and a regular file both give an empty list rather than an error.
    EXPECT_TRUE(QV::lsFilesRecursive(dir.file("missing")).empty());
    EXPECT_TRUE(QV::lsFilesRecursive(dir.file("top.PDF")).empty());
}

TEST(QVFiles, PrivateFoldersAndFilesOthersCannotChange)
{
    TempDir dir;
    const std::string folder = dir.file("private");
    ASSERT_TRUE(QV::mkdir(folder));
    struct Case {
        unsigned mode;
        const char* problem;
        bool othersWrite;
    };
    // A folder passes only while no one but its owner can write it, so group write at 0770 is
    // already a problem. writableByOthers, however, looks at the others' write bit alone.
    const Case cases[] = {
        {0700, "", false},
        {0755, "", false},
        {0770, "is writable by other users", false},
        {0707, "is writable by other users", true},
        {0777, "is writable by other users", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        ASSERT_EQ(::chmod(folder.c_str(), c.mode), 0);
        EXPECT_EQ(QV::privateFolderProblem(folder), c.problem);
        EXPECT_EQ(QV::writableByOthers(folder), c.othersWrite);
    }
    EXPECT_EQ(QV::privateFolderProblem(dir.file("missing")), "is not a folder");
    EXPECT_FALSE(QV::writableByOthers(dir.file("missing")));

    // Files: regular, this user's, not too long, never a link or a FIFO.
    const std::string file = dir.file("private/file");
    std::ofstream(file) << "content";
    bool ok = false;
    // The size limit is inclusive and counted in bytes: seven bytes of content pass a limit of 7
    // and fail a limit of 6.
    EXPECT_EQ(QV::readPrivateFile(file, 7, &ok), "content");
    EXPECT_TRUE(ok);
    EXPECT_EQ(QV::readPrivateFile(file, 6, &ok), "");
    EXPECT_FALSE(ok) << "longer than allowed";
    const std::string link = dir.file("private/link");
    std::filesystem::create_symlink(file, link);
    // A symbolic link is refused even when it points at a file that passes.
    EXPECT_EQ(QV::readPrivateFile(link, 100, &ok), "");
    EXPECT_FALSE(ok);
    const std::string fifo = dir.file("private/fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(QV::readPrivateFile(fifo, 100, &ok), "");
    EXPECT_FALSE(ok) << "returns at once, without a writer";
    // Only root can hand the file to another owner, so the ownership case runs just when the
    // effective uid is 0.
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
        EXPECT_EQ(QV::readPrivateFile(file, 100, &ok), "");
        EXPECT_FALSE(ok) << "another user's file";
    }
}

// The start-up copy on real temporary directories.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "StartupDeploymentFixture.h"
#include "base/Exceptions.h"
#include "platform/FileCopy.h"
#include "toolkit/shell/StartupDeployment.h"

namespace velmora::testing {
namespace {

namespace fs = std::filesystem;

class StartupDeploymentTest : public StartupDeploymentFixture {
protected:
    StartupDeploymentTest()
        : StartupDeploymentFixture("velmora-deploy-" + std::to_string(std::random_device{}()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name(),
                                   "Velmora") {}

    // Every path below dir, relative, sorted.
    static std::vector<std::string> Tree(const fs::path& dir) {
        std::vector<std::string> out;
        for (auto& e : fs::recursive_directory_iterator(dir))
            out.push_back(fs::relative(e.path(), dir).generic_string() + (e.is_directory() ? "/" : ""));
        std::sort(out.begin(), out.end());
        return out;
    }
};

TEST_F(StartupDeploymentTest, WithoutStartUpNothingIsCreated) {
    Write(User() / "settings.ini", "mine");
    DeployStartupFiles();
    EXPECT_EQ(Tree(User()), (std::vector<std::string>{"settings.ini"}));
}

TEST_F(StartupDeploymentTest, CopiesNewFilesAndDirectoriesButNeverReplaces) {
    Write(Source() / "a.txt", "shipped a");
    Write(Source() / ".hidden", "shipped hidden");
    Write(Source() / "docs" / "guide.txt", "shipped guide");
    Write(Source() / "docs" / "deep" / "x.bin", std::string("\0\1\2", 3));
    fs::create_directories(Source() / "empty");
    Write(User() / "a.txt", "user's own a");
    Write(User() / "docs" / "guide.txt", "user's guide");

    DeployStartupFiles();

    EXPECT_EQ(Tree(User()), (std::vector<std::string>{".hidden", "a.txt", "docs/", "docs/deep/", "docs/deep/x.bin",
                                                      "docs/guide.txt", "empty/"}));
    EXPECT_EQ(Read(User() / "a.txt"), "user's own a");
    EXPECT_EQ(Read(User() / "docs" / "guide.txt"), "user's guide");
    EXPECT_EQ(Read(User() / ".hidden"), "shipped hidden");
    EXPECT_EQ(Read(User() / "docs" / "deep" / "x.bin"), std::string("\0\1\2", 3));

    // A second start changes nothing.
    Write(User() / ".hidden", "edited");
    DeployStartupFiles();
    EXPECT_EQ(Read(User() / ".hidden"), "edited");
}

TEST_F(StartupDeploymentTest, DirectoryBlockedByAFileIsSkippedWithItsContents) {
    Write(Source() / "blocked" / "inner.txt", "never");
    Write(Source() / "open" / "file.txt", "copied");
    Write(Source() / "top.txt", "copied too");
    Write(User() / "blocked", "a file where the directory would go");

    DeployStartupFiles();

    EXPECT_EQ(Read(User() / "blocked"), "a file where the directory would go");
    EXPECT_EQ(Read(User() / "open" / "file.txt"), "copied");
    EXPECT_EQ(Read(User() / "top.txt"), "copied too");
}

TEST_F(StartupDeploymentTest, MissingUserFolderIsCreated) {
    fs::remove_all(User());
    Write(Source() / "a.txt", "a");
    DeployStartupFiles();
    EXPECT_EQ(Read(User() / "a.txt"), "a");
}

// The temporary file of a copy is made beside its target, as long as the
// target's name; a name of one or two letters leaves few choices, and the
// target's own name must never be one of them (the copy would take the
// target for its temporary file and remove it afterwards).
TEST(TemporaryNameBesideTest, NeverTheTargetsOwnName) {
    for (const char* target : {"x", ".a", "ab", "Карта.txt"}) {
        const fs::path path = fs::path("/folder") / fs::path(std::u8string(target, target + std::strlen(target)));
        for (unsigned attempt = 0; attempt < 2000; ++attempt) {
            const fs::path temporary = platform::TemporaryNameBeside(path, attempt % 16);
            ASSERT_NE(temporary, path) << target;
            ASSERT_EQ(temporary.parent_path(), path.parent_path());
            ASSERT_LE(temporary.filename().native().size(), path.filename().native().size());
        }
    }
}

// A short name leaves few temporary names beside it, and a folder may hold
// any of them. The copy passes over what it did not make: the folders stay as
// they were, empty ones too, and the file still arrives whole, even when
// every temporary name is taken.
TEST_F(StartupDeploymentTest, FoldersAtTheTemporaryNamesAreLeftAsTheyWere) {
    const std::string letters = "abcdefghijklmnopqrstuvwxyz0123456789";
    const struct {
        const char* file;
        const char* prefix;  // of the temporary names a file of that length gets
        bool oneLeftFree;
    } cases[] = {{"k", "", false}, {"k", "", true}, {"km", ".", false}, {"km", ".", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + (c.oneLeftFree ? ", one name left free" : ", every name taken"));
        fs::remove_all(Source());
        fs::remove_all(User());
        Write(Source() / c.file, "shipped");
        std::vector<std::string> folders;
        for (char letter : letters) {
            const std::string name = c.prefix + std::string(1, letter);
            if (name == c.file || (c.oneLeftFree && letter == 'q')) continue;
            fs::create_directories(User() / name);
            folders.push_back(name + "/");
        }
        ASSERT_NO_THROW(DeployStartupFiles());
        EXPECT_EQ(Read(User() / c.file), "shipped");
        std::vector<std::string> expected = folders;
        expected.push_back(c.file);
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(Tree(User()), expected);  // every folder, still empty, and nothing left behind
    }
}

TEST_F(StartupDeploymentTest, NamesNearTheLimitCopyAsADirectCopyWould) {
    // The longest names the file system takes: 255 bytes on the usual Linux
    // file systems, where a Cyrillic letter takes two. A direct copy into
    // another folder tells what the file system accepts; the start-up copy
    // must manage every such name.
    std::string cyrillic;
    for (int i = 0; i < 127; ++i) cyrillic += "\u0416";
    const std::vector<std::string> names = {std::string(255, 'n'), std::string(200, 'm'), cyrillic + "a",
                                            "\u041A\u0430\u0440\u0442\u0430.txt", "x"};
    fs::create_directories(root / "direct");
    for (const std::string& name : names) {
        const fs::path file = fs::path(std::u8string(name.begin(), name.end()));
        std::error_code ec;
        Write(Source() / file, "content of " + name);
        if (!fs::exists(Source() / file, ec)) continue;  // longer than this file system takes
        bool direct = fs::copy_file(Source() / file, root / "direct" / file, ec) && !ec;
        ASSERT_TRUE(direct) << name.size() << " bytes: " << ec.message();
    }
    ASSERT_NO_THROW(DeployStartupFiles());
    for (const std::string& name : names) {
        const fs::path file = fs::path(std::u8string(name.begin(), name.end()));
        if (!fs::exists(Source() / file)) continue;
        EXPECT_EQ(Read(User() / file), "content of " + name) << name.size() << " bytes";
    }
    EXPECT_EQ(Tree(User()).size(), Tree(Source()).size());  // no temporary file stays behind
}

#ifndef _WIN32
// File permissions, file-size limits, named pipes and symbolic links as
// POSIX systems have them; the Windows forms of these cases are in
// StartupDeploymentWindowsTest.cpp beside this file.

// The cases that need file permissions to bind. The superuser passes by
// them, so a run as root reports these skipped and the CTest test
// velmora_tests_unprivileged runs them again as an unprivileged user.
class StartupDeploymentPermissionTest : public StartupDeploymentTest {
protected:
    void SetUp() override {
        StartupDeploymentTest::SetUp();
        if (::geteuid() == 0)
            GTEST_SKIP() << "file permissions do not bind the superuser; "
                            "velmora_tests_unprivileged runs this case as an unprivileged user";
    }
};

TEST_F(StartupDeploymentPermissionTest, FailingCopyRaisesInOutErrorAndLeavesNoPartialFile) {
    Write(Source() / "ok.txt", "fine");
    Write(Source() / "secret.txt", "unreadable");
    fs::permissions(Source() / "secret.txt", fs::perms::none);
    try {
        DeployStartupFiles();
        FAIL() << "no error";
    } catch (const EInOutError& e) {
        EXPECT_FALSE(e.Message().empty());
    }
    EXPECT_FALSE(fs::exists(User() / "secret.txt"));
    // Nothing but what was copied whole: no temporary file stays behind.
    for (auto& e : fs::directory_iterator(User())) EXPECT_EQ(e.path().filename(), "ok.txt") << e.path();
}

TEST_F(StartupDeploymentTest, CopyThatFailsHalfWayLeavesNoTruncatedFile) {
    // A file-size limit binds every user, the superuser too: the copy of the
    // large file writes its first bytes and then fails, as a full disk would.
    Write(Source() / "big.bin", std::string(256 * 1024, 'x'));
    struct rlimit previous {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
    auto previousHandler = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = previous;
    limited.rlim_cur = 16 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    bool raised = false;
    try {
        DeployStartupFiles();
    } catch (const EInOutError& e) {
        raised = !e.Message().empty();
    }
    ::setrlimit(RLIMIT_FSIZE, &previous);
    ::signal(SIGXFSZ, previousHandler);
    EXPECT_TRUE(raised);
    for (auto& e : fs::directory_iterator(User())) ADD_FAILURE() << "left behind: " << e.path();

    // The next start copies the whole file.
    DeployStartupFiles();
    EXPECT_EQ(fs::file_size(User() / "big.bin"), 256u * 1024u);
}

TEST_F(StartupDeploymentTest, UncopyableEntryRaisesInOutErrorAndLeavesNothingBehind) {
    // A named pipe cannot be copied as a file, whoever runs the test.
    fs::create_directories(Source());
    ASSERT_EQ(::mkfifo((Source() / "pipe").c_str(), 0600), 0);
    EXPECT_THROW(DeployStartupFiles(), EInOutError);
    EXPECT_FALSE(fs::exists(fs::symlink_status(User() / "pipe")));
    for (auto& e : fs::directory_iterator(User())) ADD_FAILURE() << "left behind: " << e.path();
}

TEST_F(StartupDeploymentPermissionTest, CopyIntoAReadOnlyFolderRaisesInOutError) {
    Write(Source() / "a.txt", "a");
    fs::permissions(User(), fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_THROW(DeployStartupFiles(), EInOutError);
    fs::permissions(User(), fs::perms::owner_all);
    EXPECT_FALSE(fs::exists(User() / "a.txt"));
}

#endif

TEST_F(StartupDeploymentTest, ExistingDirectoryAtAFileNameIsAnError) {
    Write(Source() / "name", "file");
    fs::create_directories(User() / "name");
    EXPECT_THROW(DeployStartupFiles(), EInOutError);
    EXPECT_TRUE(fs::is_directory(User() / "name"));
}

#ifndef _WIN32

TEST_F(StartupDeploymentTest, SymbolicLinkLoopEndsAndFileLinksAreCopied) {
    Write(Source() / "sub" / "f.txt", "f");
    Write(root / "outside.txt", "outside");
    fs::create_directory_symlink("..", Source() / "sub" / "up");
    fs::create_directory_symlink(Source(), Source() / "self");
    fs::create_symlink(root / "outside.txt", Source() / "link.txt");

    DeployStartupFiles();

    EXPECT_EQ(Tree(User()), (std::vector<std::string>{"link.txt", "sub/", "sub/f.txt"}));
    EXPECT_EQ(Read(User() / "link.txt"), "outside");
    EXPECT_FALSE(fs::is_symlink(User() / "link.txt"));
}
#endif

}  // namespace
}  // namespace velmora::testing

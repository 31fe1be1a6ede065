// The start-up copy's tests on real folders: a fresh folder under the
// system's temporary folder holds the program's folder, where the copy's
// source lies beside the executable, and the user's data folder; the
// headless backend reports both to the code under test.
#pragma once

#include <gtest/gtest.h>

#ifdef _WIN32
#include "platform/system/WinApi.h"
#endif

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <utility>

#include "backends/headless/HeadlessPlatform.h"
#include "platform/ScopedCurrentPlatform.h"

namespace velmora::testing {

class StartupDeploymentFixture : public ::testing::Test {
protected:
    // folder: the fresh folder's name, unique to the test; executable: the
    // program's file name in its folder.
    StartupDeploymentFixture(std::filesystem::path folder, std::filesystem::path executable)
        : folder_(std::move(folder)), executable_(std::move(executable)) {}

    void SetUp() override {
        root = std::filesystem::temp_directory_path() / folder_;
        std::filesystem::create_directories(root / "program");
        std::filesystem::create_directories(root / "user");
        host.ExecutableFile = Utf8(root / "program" / executable_);
        host.UserDataDirectory = Utf8(root / "user");
    }

    void TearDown() override {
        GiveBackRights(root);
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }

    std::filesystem::path Source() const { return root / "program" / "StartUp"; }
    std::filesystem::path User() const { return root / "user"; }

    // A path as the backend reports it: UTF-8 on every system.
    static std::string Utf8(const std::filesystem::path& p) {
        auto u8 = p.u8string();
        return std::string(u8.begin(), u8.end());
    }
    static void Write(const std::filesystem::path& p, const std::string& text) {
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << text;
    }
    static std::string Read(const std::filesystem::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Gives back what a test took away below dir (rights on POSIX systems,
    // read-only and hidden marks on Windows), so that the tree can go.
    static void GiveBackRights(const std::filesystem::path& dir) {
        std::error_code ec;
        for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
             !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
#ifdef _WIN32
            SetFileAttributesW(it->path().c_str(), FILE_ATTRIBUTE_NORMAL);
#else
            if (it->is_directory(ec) && !it->is_symlink(ec))
                std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                             std::filesystem::perm_options::add, ec);
#endif
        }
    }

    headless::HeadlessPlatform host;
    platform::ScopedCurrentPlatform current{host};
    std::filesystem::path root;

private:
    const std::filesystem::path folder_;
    const std::filesystem::path executable_;
};

}  // namespace velmora::testing

// Whether the session has a bus, as GLib would find it before starting one of
// its own.
#include "backends/gtk/EngineEnvironment.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace velmora::gtk::testing {
namespace {

// Sets a variable for one test and puts the old value back.
class ScopedVariable {
public:
    // Keeps the earlier value before changing anything, so a variable that was absent at
    // construction stays absent after the destructor: old_ stays empty and the destructor unsets
    // it. A nullopt value unsets the variable for the scope, which is how a case gets "no
    // variable" as distinct from an empty one.
    ScopedVariable(const char* name, const std::optional<std::string>& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) setenv(name, value->c_str(), 1);
        else unsetenv(name);
    }
    ~ScopedVariable() {
        if (old_) setenv(name_, old_->c_str(), 1);
        else unsetenv(name_);
    }

private:
    // Holds the caller's pointer itself; the names passed below are string literals, which live
    // for the whole run.
    const char* name_;
    std::optional<std::string> old_;
};

TEST(EngineEnvironmentTest, ASessionBusIsTheVariableOrASocketInTheRuntimeDirectory) {
    // The process id in the name keeps concurrent runs from sharing one bus path.
    const std::filesystem::path runtime =
        std::filesystem::temp_directory_path() / ("velmora-runtime-" + std::to_string(getpid()));
    std::filesystem::create_directories(runtime);
    const std::string socketPath = (runtime / "bus").string();
    auto makeSocket = [&] {
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // At most the size of sun_path minus one byte is copied, and the address was
        // zero-initialised, so the path stays terminated; a longer temporary path would be cut
        // short and bound under a different name.
        socketPath.copy(address.sun_path, sizeof address.sun_path - 1);
        const bool bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        // The descriptor is closed at once; the socket file bind made stays in the runtime
        // directory, and the socket case expects that file alone to count as a bus.
        close(fd);
        return bound;
    };
    struct Case {
        const char* what;
        std::optional<std::string> address;
        std::optional<std::string> runtimeDir;
        enum { Nothing, PlainFile, Socket } bus;
        bool known;
    } cases[] = {
        {"the variable", "unix:path=/run/user/1000/bus", std::nullopt, Case::Nothing, true},
        {"an empty variable, no runtime directory", "", std::nullopt, Case::Nothing, false},
        {"no variable, no runtime directory", std::nullopt, std::nullopt, Case::Nothing, false},
        {"a runtime directory without a bus", std::nullopt, runtime.string(), Case::Nothing, false},
        {"a plain file named bus", std::nullopt, runtime.string(), Case::PlainFile, false},
        {"the bus socket", std::nullopt, runtime.string(), Case::Socket, true},
    };
    for (const Case& c : cases) {
        // Each case starts with no file at the path, since bind fails on an existing one and a
        // leftover file would leak into the next case.
        std::filesystem::remove(socketPath);
        if (c.bus == Case::PlainFile) std::ofstream(socketPath) << "not a socket";
        if (c.bus == Case::Socket) ASSERT_TRUE(makeSocket());
        ScopedVariable address("DBUS_SESSION_BUS_ADDRESS", c.address);
        ScopedVariable dir("XDG_RUNTIME_DIR", c.runtimeDir);
        // The table's rule: a set, non-empty variable counts even without a runtime directory; an
        // empty one counts as none; otherwise only a socket named bus in XDG_RUNTIME_DIR counts,
        // not a plain file of that name.
        EXPECT_EQ(SessionBusKnown(), c.known) << c.what;
    }
    std::filesystem::remove_all(runtime);
}

}  // namespace
}  // namespace velmora::gtk::testing

#include "platform/FileCopy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace velmora::platform {

namespace fs = std::filesystem;

namespace {

std::error_code LastError() { return {errno, std::generic_category()}; }

// An open file, closed when it goes out of scope; Close reports what the
// closing found (a write the system had only buffered can fail there).
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    explicit operator bool() const { return fd_ >= 0; }
    int Get() const { return fd_; }
    std::error_code Close() {
        const int fd = std::exchange(fd_, -1);
        return ::close(fd) == 0 ? std::error_code() : LastError();
    }

private:
    int fd_;
};

std::error_code WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return LastError();
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return {};
}

// The data and the permissions of the open regular file in into out.
std::error_code CopyContent(int in, int out, mode_t mode) {
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t got = ::read(in, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            return LastError();
        }
        if (got == 0) break;
        if (std::error_code ec = WriteAll(out, buffer, static_cast<std::size_t>(got))) return ec;
    }
    return ::fchmod(out, mode & 07777) == 0 ? std::error_code() : LastError();
}

}  // namespace

std::error_code CopyIntoNewFile(const fs::path& source, const fs::path& path) {
    // Without waiting: opening a named pipe for reading would block until
    // some writer came.
    FileDescriptor in(::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!in) return LastError();
    struct stat status {};
    if (::fstat(in.Get(), &status) != 0) return LastError();
    if (!S_ISREG(status.st_mode)) return std::make_error_code(std::errc::not_supported);
    // Claims the name: anything that holds it (a folder, a dangling link)
    // makes this fail with EEXIST, and is never opened, changed or removed.
    FileDescriptor out(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!out) return LastError();
    std::error_code ec = CopyContent(in.Get(), out.Get(), status.st_mode);
    if (std::error_code closing = out.Close(); !ec) ec = closing;
    // The copy's own file, made by the open above: a failed copy takes it away.
    if (ec) ::unlink(path.c_str());
    return ec;
}

std::error_code MoveNoReplace(const fs::path& temporary, const fs::path& target) {
    std::error_code ec;
    // Linking fails rather than replace a file that appeared meanwhile.
    fs::create_hard_link(temporary, target, ec);
    if (ec && ec != std::errc::file_exists) {
        // File systems without hard links: take the name if it is still free.
        std::error_code probe;
        if (fs::exists(fs::symlink_status(target, probe))) {
            ec = std::make_error_code(std::errc::file_exists);
        } else {
            ec.clear();
            fs::rename(temporary, target, ec);
            if (!ec) return ec;
        }
    }
    std::error_code ignored;
    fs::remove(temporary, ignored);
    return ec;
}

}  // namespace velmora::platform

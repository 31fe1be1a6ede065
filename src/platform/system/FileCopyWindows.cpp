#include "platform/FileCopy.h"

#include "platform/system/WinApi.h"

#include <memory>

namespace velmora::platform {

namespace fs = std::filesystem;

namespace {

std::error_code LastError() { return {static_cast<int>(GetLastError()), std::system_category()}; }

// The system's codes are not compared with the portable ones here, so a taken
// name says so in the portable form.
std::error_code Taken() { return std::make_error_code(std::errc::file_exists); }

using FileHandle = win32::KernelHandle;

FileHandle OpenFile(const fs::path& path, DWORD access, DWORD share, DWORD disposition) {
    HANDLE handle = CreateFileW(path.c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    return FileHandle(handle == INVALID_HANDLE_VALUE ? nullptr : handle);
}

// Only for the copy's own file: a read-only one cannot be deleted until the
// attribute is gone.
void RemoveOwnFile(const fs::path& path) {
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(path.c_str());
}

// CopyFileW keeps the last-write time; the creation and access times are
// taken over here. Opening for attributes only works on read-only files too.
std::error_code CopyTimes(const fs::path& source, const fs::path& target) {
    FILETIME created{}, accessed{}, written{};
    {
        FileHandle from = OpenFile(source, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   OPEN_EXISTING);
        if (!from || !GetFileTime(from.get(), &created, &accessed, &written)) return LastError();
    }
    FileHandle to = OpenFile(target, FILE_WRITE_ATTRIBUTES, 0, OPEN_EXISTING);
    if (!to || !SetFileTime(to.get(), &created, &accessed, &written)) return LastError();
    return {};
}

// A copy that replaces a file need not carry the source's attributes over
// (Wine's keeps those of the file it replaced), so they are set here, last:
// a read-only file still takes its times before.
std::error_code CopyAttributes(const fs::path& source, const fs::path& target) {
    constexpr DWORD kSettable = FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED |
                                FILE_ATTRIBUTE_OFFLINE | FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_SYSTEM |
                                FILE_ATTRIBUTE_TEMPORARY;
    const DWORD attributes = GetFileAttributesW(source.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return LastError();
    const DWORD wanted = attributes & kSettable;
    if (!SetFileAttributesW(target.c_str(), wanted ? wanted : FILE_ATTRIBUTE_NORMAL)) return LastError();
    return {};
}

}  // namespace

std::error_code CopyIntoNewFile(const fs::path& source, const fs::path& path) {
    // Claims the name: CREATE_NEW fails on anything that holds it. A folder
    // there may answer "access denied" rather than "exists"; either way it is
    // never opened, changed or removed.
    if (!OpenFile(path, GENERIC_WRITE, 0, CREATE_NEW)) {
        const std::error_code ec = LastError();
        const DWORD code = static_cast<DWORD>(ec.value());
        if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS ||
            GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES)
            return Taken();
        return ec;
    }
    // The empty file is the copy's own: the system's copy may replace it.
    if (!CopyFileW(source.c_str(), path.c_str(), FALSE)) {
        const std::error_code ec = LastError();
        RemoveOwnFile(path);
        return ec;
    }
    std::error_code ec = CopyTimes(source, path);
    if (!ec) ec = CopyAttributes(source, path);
    if (ec) RemoveOwnFile(path);
    return ec;
}

std::error_code MoveNoReplace(const fs::path& temporary, const fs::path& target) {
    // Without MOVEFILE_REPLACE_EXISTING the rename fails rather than replace
    // a file that appeared meanwhile.
    if (MoveFileExW(temporary.c_str(), target.c_str(), 0)) return {};
    const DWORD code = GetLastError();
    RemoveOwnFile(temporary);
    if (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS) return Taken();
    return {static_cast<int>(code), std::system_category()};
}

}  // namespace velmora::platform

#include "platform/system/WinApi.h"

#include <aclapi.h>
#include <sddl.h>

#include <cstdio>
#include <vector>

#include "ServiceFolder.h"

namespace velmora::book {

namespace {

// Owner Administrators; not inherited from %ProgramData% (whose Users may
// add files and folders, each then owned by whoever made it): SYSTEM and
// Administrators full control, Local Service modify (read, write, append,
// delete: its own log), Users read. Inherited by the log.
constexpr wchar_t kFolderSecurity[] =
    L"O:BAD:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1301bf;;;LS)(A;OICI;0x1200a9;;;BU)";

constexpr wchar_t kLogName[] = L"\\BookService.log";

std::string Reason(const std::string& what, DWORD error) { return what + ": " + ErrorText(error); }

struct SecurityDescriptor {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ~SecurityDescriptor() { LocalFree(descriptor); }
};

// The account this command runs as (the installing administrator).
bool IsCaller(PSID sid) {
    HANDLE raw = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) return false;
    win32::KernelHandle token(raw);
    DWORD size = 0;
    GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> user(size);
    if (size == 0 || !GetTokenInformation(token.get(), TokenUser, user.data(), size, &size)) return false;
    return EqualSid(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid, sid);
}

// Whether a folder's owner is Administrators, SYSTEM or the installing
// administrator: an ordinary user who made the folder first is none of them.
bool TrustedOwner(PSID owner) {
    return owner && (IsWellKnownSid(owner, WinBuiltinAdministratorsSid) || IsWellKnownSid(owner, WinLocalSystemSid) ||
                     IsCaller(owner));
}

}  // namespace

std::string ErrorText(std::uint32_t code) {
    std::string text = win32::SystemMessage(code);
    while (!text.empty() && text.back() == '.') text.pop_back();
    return text + " (" + std::to_string(code) + ")";
}

std::wstring ServiceFolder() {
    wchar_t common[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, common))) return {};
    return std::wstring(common) + L"\\Velmora";
}

std::string CheckServiceFolder() {
    const std::wstring folder = ServiceFolder();
    if (folder.empty()) return "the system does not say where %ProgramData% is";
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return {};
        return Reason(Narrow(folder) + " cannot be read", error);
    }
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return Narrow(folder) + " is a link to somewhere else (a junction or symbolic link); remove it and install again";
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return Narrow(folder) + " is a file, not a folder; remove it and install again";
    PSID owner = nullptr;
    SecurityDescriptor security;
    const DWORD error = GetNamedSecurityInfoW(folder.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner,
                                              nullptr, nullptr, nullptr, &security.descriptor);
    if (error != ERROR_SUCCESS) return Reason("the owner of " + Narrow(folder) + " cannot be read", error);
    if (!TrustedOwner(owner)) {
        std::string who = "another account";
        wchar_t* text = nullptr;
        if (ConvertSidToStringSidW(owner, &text)) {
            who = "the account " + Narrow(text);
            LocalFree(text);
        }
        return Narrow(folder) + " was made by " + who + ", not by an administrator; remove it and install again";
    }
    return {};
}

std::string PrepareServiceFolder() {
    if (std::string problem = CheckServiceFolder(); !problem.empty()) return problem;
    const std::wstring folder = ServiceFolder();
    SecurityDescriptor security;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(kFolderSecurity, SDDL_REVISION_1, &security.descriptor,
                                                              nullptr))
        return Reason("the folder's permissions cannot be made", GetLastError());
    SECURITY_ATTRIBUTES attributes{sizeof attributes, security.descriptor, FALSE};
    if (!CreateDirectoryW(folder.c_str(), &attributes)) {
        if (GetLastError() != ERROR_ALREADY_EXISTS) return Reason(Narrow(folder) + " cannot be made", GetLastError());
        // Someone else's, made a moment ago?
        if (std::string problem = CheckServiceFolder(); !problem.empty()) return problem;
    }
    // Set once more: an earlier installation's folder (or one an
    // administrator made by hand) gets Administrators as its owner and this
    // DACL, which also reaches its log.
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    PSID owner = nullptr;
    GetSecurityDescriptorDacl(security.descriptor, &present, &dacl, &defaulted);
    GetSecurityDescriptorOwner(security.descriptor, &owner, &defaulted);
    const DWORD error = SetNamedSecurityInfoW(
        const_cast<wchar_t*>(folder.c_str()), SE_FILE_OBJECT,
        OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, owner, nullptr,
        dacl, nullptr);
    if (error != ERROR_SUCCESS) return Reason("the permissions of " + Narrow(folder) + " cannot be set", error);
    return {};
}

std::string RemoveServiceFolder() {
    if (std::string problem = CheckServiceFolder(); !problem.empty()) return problem;
    const std::wstring folder = ServiceFolder();
    if (!DeleteFileW((folder + kLogName).c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND)
        return Reason("the log in " + Narrow(folder) + " cannot be removed", GetLastError());
    if (!RemoveDirectoryW(folder.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND &&
        GetLastError() != ERROR_DIR_NOT_EMPTY)
        return Reason(Narrow(folder) + " cannot be removed", GetLastError());
    return {};
}

ServiceLog::ServiceLog(Mode mode) : mode_(mode) {}

void ServiceLog::Close() {
    std::lock_guard<std::mutex> lock(mutex_);
    file_.reset();
    closed_ = true;
}

void ServiceLog::OpenFile() {
    const std::wstring folder = ServiceFolder();
    if (folder.empty()) return;
    // Nothing through a folder that is not the one the install made.
    if (mode_ == Mode::AppendIfThere && !CheckServiceFolder().empty()) return;
    file_.reset(CreateFileW((folder + kLogName).c_str(), FILE_APPEND_DATA,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            mode_ == Mode::Create ? OPEN_ALWAYS : OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file_.get() == INVALID_HANDLE_VALUE) file_.release();
}

bool ServiceLog::Open() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!file_ && !closed_) OpenFile();
    return file_ != nullptr;
}

void ServiceLog::Write(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!file_ && !closed_) OpenFile();
    SYSTEMTIME now;
    GetLocalTime(&now);
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%04u-%02u-%02u %02u:%02u:%02u ", now.wYear, now.wMonth, now.wDay, now.wHour,
                  now.wMinute, now.wSecond);
    std::string text = stamp + line + "\r\n";
    if (file_) {
        DWORD written = 0;
        WriteFile(file_.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    }
    if (echo_) std::fprintf(stderr, "VelmoraBook: %s\n", line.c_str());
}

}  // namespace velmora::book

// What the installer test cannot see from Linux:
//
//   velmora_installer_probe acl <path>
//       prints "owner <SID>" and "dacl <SDDL>" of a file or folder, as the
//       system stores them (short names such as BA, SY, LS, BU);
//   velmora_installer_probe register <url> <seconds>
//       registers the URL with the HTTP Server API, as a web or reporting
//       server does (http://+:80/ReportServer/), prints "registered" and
//       holds it that long without answering anything.
//
// Exit 0 when done, 1 when the system refused, 2 on bad arguments.
#include "platform/system/WinApi.h"

#include <winsock2.h>

#include <http.h>
#include <sddl.h>
#include <aclapi.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

int Acl(const wchar_t* path) {
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const DWORD error = GetNamedSecurityInfoW(path, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                              &owner, nullptr, &dacl, nullptr, &descriptor);
    if (error != ERROR_SUCCESS) {
        std::fprintf(stderr, "cannot read the security of %ls: %lu\n", path, error);
        return 1;
    }
    wchar_t* ownerText = nullptr;
    wchar_t* daclText = nullptr;
    ConvertSidToStringSidW(owner, &ownerText);
    ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION,
                                                         &daclText, nullptr);
    std::printf("owner %ls\ndacl %ls\n", ownerText ? ownerText : L"?", daclText ? daclText : L"?");
    LocalFree(ownerText);
    LocalFree(daclText);
    LocalFree(descriptor);
    return 0;
}

int Register(const wchar_t* url, int seconds) {
    const HTTPAPI_VERSION version = HTTPAPI_VERSION_2;
    ULONG error = 0;
    // The first call in a fresh prefix may find the HTTP driver starting.
    for (int attempt = 0; attempt < 20; ++attempt) {
        error = HttpInitialize(version, HTTP_INITIALIZE_SERVER, nullptr);
        if (error == NO_ERROR) break;
        Sleep(500);
    }
    HTTP_SERVER_SESSION_ID session = 0;
    HTTP_URL_GROUP_ID group = 0;
    HANDLE queue = nullptr;
    if (error == NO_ERROR) error = HttpCreateServerSession(version, &session, 0);
    if (error == NO_ERROR) error = HttpCreateUrlGroup(session, &group, 0);
    if (error == NO_ERROR) error = HttpCreateRequestQueue(version, nullptr, nullptr, 0, &queue);
    HTTP_BINDING_INFO binding{};
    binding.Flags.Present = 1;
    binding.RequestQueueHandle = queue;
    if (error == NO_ERROR) error = HttpSetUrlGroupProperty(group, HttpServerBindingProperty, &binding, sizeof binding);
    if (error == NO_ERROR) error = HttpAddUrlToUrlGroup(group, url, 0, 0);
    if (error != NO_ERROR) {
        std::fprintf(stderr, "cannot register %ls: %lu\n", url, error);
        return 1;
    }
    std::printf("registered\n");
    std::fflush(stdout);
    Sleep(static_cast<DWORD>(seconds) * 1000);
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc == 3 && std::wcscmp(argv[1], L"acl") == 0) return Acl(argv[2]);
    if (argc == 4 && std::wcscmp(argv[1], L"register") == 0) return Register(argv[2], _wtoi(argv[3]));
    std::fprintf(stderr, "usage: velmora_installer_probe acl <path> | register <url> <seconds>\n");
    return 2;
}

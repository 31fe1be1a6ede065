// Another user of the HTTP Server API on the book's port, for the installer
// test:
//
//   velmora_installer_probe register <url> <seconds>
//
// registers the URL, as a web or reporting server does
// (http://+:80/ReportServer/), prints "registered" and holds it that long
// without answering anything.
//
// Exit 0 when done, 1 when the system refused, 2 on bad arguments.
#include "platform/system/WinApi.h"

#include <winsock2.h>

#include <http.h>

#include <cstdio>
#include <cwchar>

namespace {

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
    if (argc == 4 && std::wcscmp(argv[1], L"register") == 0) return Register(argv[2], _wtoi(argv[3]));
    std::fprintf(stderr, "usage: velmora_installer_probe register <url> <seconds>\n");
    return 2;
}

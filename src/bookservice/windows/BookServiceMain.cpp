// The book service on Windows: VelmoraBook.exe serves the "book" folder
// beside it on the chapter host's loopback port as the service
// "VelmoraBook", started with the system under the Local Service account and
// restarted when it fails. The installer runs it with "install" and
// "uninstall"; the service control manager runs it without arguments.
//
// Everything it does goes to %ProgramData%\Velmora\BookService.log: the
// address it serves, each request, and why it could not start. Exit codes of
// the commands: 0 done, 3 the port is taken by another program (the service
// is installed and tries again by itself), 1 anything else.
#include "platform/system/WinApi.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "backends/win32/TextConversion.h"
#include "bookservice/BookServer.h"

#ifndef VELMORA_BOOK_PORT
#define VELMORA_BOOK_PORT 80
#endif

namespace {

using velmora::book::BookCatalog;
using velmora::book::BookServer;

constexpr wchar_t kServiceName[] = L"VelmoraBook";
constexpr wchar_t kDisplayName[] = L"Velmora book pages";
constexpr wchar_t kDescription[] = L"Serves the pages of the Velmora book to the reader on this computer only.";
constexpr char kAddress[] = "127.0.0.1";
constexpr std::uint16_t kPort = VELMORA_BOOK_PORT;
// The service's own exit code when the port is taken, also the commands'.
constexpr DWORD kPortTaken = 3;
constexpr DWORD kFailed = 1;

struct ServiceHandleClose {
    void operator()(SC_HANDLE handle) const { CloseServiceHandle(handle); }
};
using ServiceHandle = std::unique_ptr<std::remove_pointer_t<SC_HANDLE>, ServiceHandleClose>;

using FileHandle = velmora::win32::KernelHandle;

// The system's wording for a log line, without its closing full stop, and the code.
std::string SystemMessage(DWORD code) {
    std::string text = velmora::win32::SystemMessage(code);
    while (!text.empty() && text.back() == '.') text.pop_back();
    return text + " (" + std::to_string(code) + ")";
}

std::wstring ProgramFolder() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return L".";
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    return path.substr(0, path.find_last_of(L"\\/"));
}

std::wstring ProgramPath() {
    std::wstring path(32768, L'\0');
    DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    path.resize(length);
    return path;
}

// %ProgramData%\Velmora: made by the installing administrator, where the
// service (Local Service, a member of Users) may create its own file.
std::wstring LogFolder() {
    wchar_t common[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, common))) return {};
    return std::wstring(common) + L"\\Velmora";
}

// Appends whole lines to the log, from any thread and from the installer's
// command at the same time as the service.
class ServiceLog {
public:
    ServiceLog() {
        std::wstring folder = LogFolder();
        if (folder.empty()) return;
        CreateDirectoryW(folder.c_str(), nullptr);
        file_.reset(CreateFileW((folder + L"\\BookService.log").c_str(), FILE_APPEND_DATA,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
        if (file_.get() == INVALID_HANDLE_VALUE) file_.release();
    }
    bool Open() const { return file_ != nullptr; }

    // Also echoed on the console when the command has one.
    void Write(const std::string& line) {
        std::lock_guard<std::mutex> lock(mutex_);
        SYSTEMTIME now;
        GetLocalTime(&now);
        char stamp[32];
        std::snprintf(stamp, sizeof stamp, "%04u-%02u-%02u %02u:%02u:%02u ", now.wYear, now.wMonth, now.wDay,
                      now.wHour, now.wMinute, now.wSecond);
        std::string text = stamp + line + "\r\n";
        if (file_) {
            DWORD written = 0;
            WriteFile(file_.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
        }
        if (echo_) std::fprintf(stderr, "VelmoraBook: %s\n", line.c_str());
    }
    void Echo(bool on) { echo_ = on; }

private:
    FileHandle file_;
    std::mutex mutex_;
    bool echo_ = false;
};

// ---------------------------------------------------------------- the service

struct ServiceState {
    SERVICE_STATUS_HANDLE handle = nullptr;
    SERVICE_STATUS status{};
    std::mutex mutex;
    BookServer* server = nullptr;
    bool stopping = false;
    ServiceLog log;

    void Report(DWORD state, DWORD exitCode = NO_ERROR, DWORD specific = 0) {
        status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
        status.dwCurrentState = state;
        status.dwControlsAccepted = state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN : 0;
        status.dwWin32ExitCode = specific ? ERROR_SERVICE_SPECIFIC_ERROR : exitCode;
        status.dwServiceSpecificExitCode = specific;
        status.dwWaitHint = state == SERVICE_START_PENDING || state == SERVICE_STOP_PENDING ? 10000 : 0;
        if (state == SERVICE_START_PENDING || state == SERVICE_STOP_PENDING) ++status.dwCheckPoint;
        else status.dwCheckPoint = 0;
        SetServiceStatus(handle, &status);
    }
};

ServiceState* g_state = nullptr;

DWORD WINAPI ControlHandler(DWORD control, DWORD, void*, void* context) {
    auto* state = static_cast<ServiceState*>(context);
    switch (control) {
    case SERVICE_CONTROL_STOP:
    case SERVICE_CONTROL_SHUTDOWN: {
        std::lock_guard<std::mutex> lock(state->mutex);
        state->stopping = true;
        state->Report(SERVICE_STOP_PENDING);
        if (state->server) state->server->Stop();
        return NO_ERROR;
    }
    case SERVICE_CONTROL_INTERROGATE:
        return NO_ERROR;
    default:
        return ERROR_CALL_NOT_IMPLEMENTED;
    }
}

void WINAPI ServiceMain(DWORD, wchar_t**) {
    ServiceState& state = *g_state;
    state.handle = RegisterServiceCtrlHandlerExW(kServiceName, ControlHandler, &state);
    if (!state.handle) return;
    state.Report(SERVICE_START_PENDING);
    if (!state.log.Open()) {
        // Nowhere to say anything: the service control manager's record of
        // the stop is all there is.
        state.Report(SERVICE_STOPPED, ERROR_CANNOT_MAKE);
        return;
    }
    const std::wstring book = ProgramFolder() + L"\\book";
    try {
        BookServer server(BookCatalog(std::filesystem::path(book)), [&state](const std::string& line) {
            state.log.Write(line);
        });
        server.Listen(kAddress, kPort);
        {
            std::lock_guard<std::mutex> lock(state.mutex);
            if (state.stopping) {
                state.Report(SERVICE_STOPPED);
                return;
            }
            state.server = &server;
            state.Report(SERVICE_RUNNING);
        }
        server.Run();
        std::lock_guard<std::mutex> lock(state.mutex);
        state.server = nullptr;
    } catch (const velmora::book::EBookPortTaken& error) {
        state.log.Write("cannot serve the book: " + error.Message());
        state.Report(SERVICE_STOPPED, NO_ERROR, kPortTaken);
        return;
    } catch (const std::exception& error) {
        state.log.Write(std::string("cannot serve the book: ") + error.what());
        state.Report(SERVICE_STOPPED, NO_ERROR, kFailed);
        return;
    }
    state.log.Write("stopped");
    state.Report(SERVICE_STOPPED);
}

// ---------------------------------------------------------------- the commands

bool WaitForState(SC_HANDLE service, DWORD wanted, SERVICE_STATUS_PROCESS& status, int seconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
        DWORD needed = 0;
        if (!QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status), sizeof status,
                                  &needed))
            return false;
        if (status.dwCurrentState == wanted || status.dwCurrentState == SERVICE_STOPPED) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
}

int Install(ServiceLog& log) {
    ServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    if (!manager) {
        log.Write("install: cannot open the service control manager: " + SystemMessage(GetLastError()));
        return kFailed;
    }
    const std::wstring command = L"\"" + ProgramPath() + L"\"";
    const wchar_t* account = L"NT AUTHORITY\\LocalService";
    ServiceHandle service(CreateServiceW(manager.get(), kServiceName, kDisplayName, SERVICE_ALL_ACCESS,
                                         SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START, SERVICE_ERROR_NORMAL,
                                         command.c_str(), nullptr, nullptr, nullptr, account, L""));
    if (!service && GetLastError() == ERROR_SERVICE_EXISTS) {
        // Installed again over an earlier installation: the same settings.
        service.reset(OpenServiceW(manager.get(), kServiceName, SERVICE_ALL_ACCESS));
        if (service &&
            !ChangeServiceConfigW(service.get(), SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START, SERVICE_ERROR_NORMAL,
                                  command.c_str(), nullptr, nullptr, nullptr, account, L"", kDisplayName)) {
            log.Write("install: cannot change the service: " + SystemMessage(GetLastError()));
            return kFailed;
        }
    }
    if (!service) {
        log.Write("install: cannot create the service: " + SystemMessage(GetLastError()));
        return kFailed;
    }
    SERVICE_DESCRIPTIONW description{const_cast<wchar_t*>(kDescription)};
    ChangeServiceConfig2W(service.get(), SERVICE_CONFIG_DESCRIPTION, &description);
    // Restarted after 5 s, 10 s, then every minute; counted afresh each day.
    SC_ACTION actions[3] = {{SC_ACTION_RESTART, 5000}, {SC_ACTION_RESTART, 10000}, {SC_ACTION_RESTART, 60000}};
    SERVICE_FAILURE_ACTIONSW failure{};
    failure.dwResetPeriod = 24 * 60 * 60;
    failure.cActions = 3;
    failure.lpsaActions = actions;
    if (!ChangeServiceConfig2W(service.get(), SERVICE_CONFIG_FAILURE_ACTIONS, &failure))
        log.Write("install: cannot set the restart on failure: " + SystemMessage(GetLastError()));
    // A stop with an error (the port taken) counts as a failure too.
    SERVICE_FAILURE_ACTIONS_FLAG flag{TRUE};
    if (!ChangeServiceConfig2W(service.get(), SERVICE_CONFIG_FAILURE_ACTIONS_FLAG, &flag))
        log.Write("install: cannot set the restart after an error stop: " + SystemMessage(GetLastError()));

    SERVICE_STATUS_PROCESS status{};
    DWORD needed = 0;
    if (QueryServiceStatusEx(service.get(), SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status), sizeof status,
                             &needed) &&
        status.dwCurrentState == SERVICE_RUNNING) {
        log.Write("install: the book service was already running");
        return 0;
    }
    if (!StartServiceW(service.get(), 0, nullptr) && GetLastError() != ERROR_SERVICE_ALREADY_RUNNING) {
        log.Write("install: the book service does not start: " + SystemMessage(GetLastError()));
        return kFailed;
    }
    if (!WaitForState(service.get(), SERVICE_RUNNING, status, 30)) {
        log.Write("install: the book service did not report running within 30 s");
        return kFailed;
    }
    if (status.dwCurrentState == SERVICE_RUNNING) {
        log.Write("install: the book service serves http://" + std::string(kAddress) + ":" + std::to_string(kPort) +
                  "/");
        return 0;
    }
    if (status.dwWin32ExitCode == ERROR_SERVICE_SPECIFIC_ERROR && status.dwServiceSpecificExitCode == kPortTaken) {
        log.Write("install: port " + std::to_string(kPort) +
                  " is taken by another program; the book cannot be served until it is free. "
                  "The book service tries again by itself, and at every start of the system.");
        return kPortTaken;
    }
    log.Write("install: the book service stopped at once (code " + std::to_string(status.dwWin32ExitCode) + "/" +
              std::to_string(status.dwServiceSpecificExitCode) + ")");
    return kFailed;
}

int Uninstall(ServiceLog& log) {
    ServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    if (!manager) {
        log.Write("uninstall: cannot open the service control manager: " + SystemMessage(GetLastError()));
        return kFailed;
    }
    ServiceHandle service(OpenServiceW(manager.get(), kServiceName, SERVICE_STOP | SERVICE_QUERY_STATUS | DELETE));
    if (!service) {
        if (GetLastError() == ERROR_SERVICE_DOES_NOT_EXIST) return 0;
        log.Write("uninstall: cannot open the book service: " + SystemMessage(GetLastError()));
        return kFailed;
    }
    SERVICE_STATUS plain{};
    SERVICE_STATUS_PROCESS status{};
    if (ControlService(service.get(), SERVICE_CONTROL_STOP, &plain) || GetLastError() == ERROR_SERVICE_NOT_ACTIVE) {
        if (!WaitForState(service.get(), SERVICE_STOPPED, status, 30) || status.dwCurrentState != SERVICE_STOPPED) {
            log.Write("uninstall: the book service did not stop within 30 s");
            return kFailed;
        }
    } else {
        log.Write("uninstall: cannot stop the book service: " + SystemMessage(GetLastError()));
        return kFailed;
    }
    if (!DeleteService(service.get()) && GetLastError() != ERROR_SERVICE_MARKED_FOR_DELETE) {
        log.Write("uninstall: cannot remove the book service: " + SystemMessage(GetLastError()));
        return kFailed;
    }
    service.reset();
    // The entry goes once the last handle to it is closed.
    for (int i = 0; i < 100; ++i) {
        ServiceHandle again(OpenServiceW(manager.get(), kServiceName, SERVICE_QUERY_STATUS));
        if (!again) break;
        again.reset();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    log.Write("uninstall: the book service is stopped and removed");
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    static ServiceState state;
    g_state = &state;
    const std::wstring command = argc > 1 ? argv[1] : L"";
    if (command == L"install" || command == L"uninstall") {
        state.log.Echo(true);
        if (!state.log.Open()) std::fprintf(stderr, "VelmoraBook: cannot open the log in %ls\n", LogFolder().c_str());
        return command == L"install" ? Install(state.log) : Uninstall(state.log);
    }
    if (argc > 1) {
        std::fprintf(stderr, "usage: VelmoraBook.exe [install | uninstall]\n");
        return 2;
    }
    SERVICE_TABLE_ENTRYW table[] = {{const_cast<wchar_t*>(kServiceName), ServiceMain}, {nullptr, nullptr}};
    if (!StartServiceCtrlDispatcherW(table)) {
        DWORD error = GetLastError();
        if (error == ERROR_FAILED_SERVICE_CONTROLLER_CONNECT) {
            std::fprintf(stderr,
                         "VelmoraBook.exe is the Velmora book service; the installer sets it up.\n"
                         "usage: VelmoraBook.exe [install | uninstall]\n");
            return 2;
        }
        state.log.Write("cannot reach the service control manager: " + SystemMessage(error));
        return kFailed;
    }
    return 0;
}

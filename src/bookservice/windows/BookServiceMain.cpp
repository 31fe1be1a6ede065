// The book service on Windows: VelmoraBook.exe serves the "book" folder
// beside it on the chapter host's port of both loopback addresses,
// 127.0.0.1 and [::1] (Windows asks ::1 first for "localhost"), as the
// service "VelmoraBook", started with the system under the Local Service
// account and restarted, less and less often, when it fails. Where the
// system's HTTP listener (http.sys) holds the port for other programs, the
// service registers http://localhost:<port>/ with it instead
// (HttpSysListener.h). The installer runs it with "install", "uninstall",
// "stop" (before the program is replaced) and "readers"; the service control
// manager runs it without arguments.
//
// Everything it does goes to %ProgramData%\Velmora\BookService.log
// (ServiceFolder.h): the addresses it serves, each request, and why it could
// not start, naming the port's holder where the system tells. Exit codes of
// the commands: 0 done, 3 the port is taken by another program (the service
// is installed and tries again by itself), 4 the reader is open (readers),
// 1 anything else.
#include "platform/system/WinApi.h"

#include <tlhelp32.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "HttpSysListener.h"
#include "ServiceFolder.h"
#include "bookservice/BookServer.h"

#ifndef VELMORA_BOOK_PORT
#define VELMORA_BOOK_PORT 80
#endif

namespace {

using velmora::book::BookCatalog;
using velmora::book::BookServer;
using velmora::book::ErrorText;
using velmora::book::HttpSysListener;
using velmora::book::ServiceLog;
using velmora::win32::ModuleFileName;

constexpr wchar_t kServiceName[] = L"VelmoraBook";
constexpr wchar_t kDisplayName[] = L"Velmora book pages";
constexpr wchar_t kDescription[] = L"Serves the pages of the Velmora book to the reader on this computer only.";
constexpr char kAddresses[][10] = {"127.0.0.1", "::1"};
constexpr std::uint16_t kPort = VELMORA_BOOK_PORT;
// The service's own exit code when the port is taken, also the commands'.
constexpr DWORD kPortTaken = 3;
constexpr DWORD kFailed = 1;
constexpr int kReaderOpen = 4;
// A socket of the service that stopped a moment ago may hold the port a
// little longer.
constexpr std::chrono::seconds kBindPatience{5};

struct ServiceHandleClose {
    void operator()(SC_HANDLE handle) const { CloseServiceHandle(handle); }
};
using ServiceHandle = std::unique_ptr<std::remove_pointer_t<SC_HANDLE>, ServiceHandleClose>;

std::wstring ProgramFolder() {
    const std::wstring path = ModuleFileName();
    if (path.empty()) return L".";
    return path.substr(0, path.find_last_of(L"\\/"));
}

std::string Holder(std::uint16_t port) {
    const std::string holder = velmora::book::PortHolder(port);
    return holder.empty() ? std::string() : " (held by " + holder + ")";
}

// ---------------------------------------------------------------- the service

struct ServiceState {
    SERVICE_STATUS_HANDLE handle = nullptr;
    SERVICE_STATUS status{};
    std::mutex mutex;
    BookServer* server = nullptr;
    HttpSysListener* listener = nullptr;
    bool stopping = false;
    ServiceLog log{ServiceLog::Mode::Create};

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

    // Running once serving has begun; false when a stop came first.
    bool Running(BookServer* book, HttpSysListener* http) {
        std::lock_guard<std::mutex> lock(mutex);
        if (stopping) return false;
        server = book;
        listener = http;
        Report(SERVICE_RUNNING);
        return true;
    }
    void Done() {
        std::lock_guard<std::mutex> lock(mutex);
        server = nullptr;
        listener = nullptr;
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
        if (state->listener) state->listener->Stop();
        return NO_ERROR;
    }
    case SERVICE_CONTROL_INTERROGATE:
        return NO_ERROR;
    default:
        return ERROR_CALL_NOT_IMPLEMENTED;
    }
}

// Serves through http.sys, which holds the port; false when it cannot
// either (the reason logged).
bool ServeThroughHttpSys(ServiceState& state, const BookCatalog& catalog) {
    HttpSysListener listener(catalog, [&state](const std::string& line) { state.log.Write(line); });
    try {
        listener.Listen(kPort);
    } catch (const velmora::Exception& error) {
        state.log.Write("the HTTP Server API cannot serve the book either: " + error.Message());
        return false;
    }
    if (state.Running(nullptr, &listener)) {
        listener.Run();
        state.Done();
    }
    return true;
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
        BookCatalog catalog{std::filesystem::path(book)};
        BookServer server(catalog, [&state](const std::string& line) { state.log.Write(line); });
        try {
            server.Listen(kAddresses[0], kPort, kBindPatience);
        } catch (const velmora::book::EBookPortTaken& error) {
            state.log.Write(error.Message() + Holder(kPort) + "; trying the HTTP Server API");
            if (ServeThroughHttpSys(state, catalog)) {
                state.log.Write("stopped");
                state.Report(SERVICE_STOPPED);
                return;
            }
            throw;
        }
        try {
            server.Listen(kAddresses[1], kPort, kBindPatience);
        } catch (const velmora::book::EBookAddressMissing& error) {
            // IPv6 switched off on this computer: "localhost" is 127.0.0.1 alone.
            state.log.Write("serving 127.0.0.1 alone: " + error.Message());
        }
        if (state.Running(&server, nullptr)) {
            server.Run();
            state.Done();
        }
    } catch (const velmora::book::EBookPortTaken& error) {
        state.log.Write("cannot serve the book: " + error.Message() + Holder(kPort));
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

bool QueryStatus(SC_HANDLE service, SERVICE_STATUS_PROCESS& status) {
    DWORD needed = 0;
    return QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status), sizeof status,
                                &needed);
}

bool WaitForState(SC_HANDLE service, DWORD wanted, SERVICE_STATUS_PROCESS& status, int seconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
        if (!QueryStatus(service, status)) return false;
        if (status.dwCurrentState == wanted || status.dwCurrentState == SERVICE_STOPPED) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
}

// Until the service's entry is gone: a deletion is only marked while any
// handle to it is open (the Services window, a monitoring tool).
bool WaitUntilDeleted(SC_HANDLE manager, int seconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
        ServiceHandle again(OpenServiceW(manager, kServiceName, SERVICE_QUERY_STATUS));
        if (!again && GetLastError() == ERROR_SERVICE_DOES_NOT_EXIST) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
}

ServiceHandle CreateOrUpdate(SC_HANDLE manager, ServiceLog& log) {
    const std::wstring command = L"\"" + ModuleFileName() + L"\"";
    const wchar_t* account = L"NT AUTHORITY\\LocalService";
    const auto create = [&] {
        return ServiceHandle(CreateServiceW(manager, kServiceName, kDisplayName, SERVICE_ALL_ACCESS,
                                            SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START, SERVICE_ERROR_NORMAL,
                                            command.c_str(), nullptr, nullptr, nullptr, account, L""));
    };
    ServiceHandle service = create();
    if (!service && GetLastError() == ERROR_SERVICE_MARKED_FOR_DELETE) {
        // An earlier installation's service, removed but still held open.
        log.Write("install: waiting for the earlier book service to be removed");
        if (WaitUntilDeleted(manager, 30)) service = create();
        else SetLastError(ERROR_SERVICE_MARKED_FOR_DELETE);
    }
    if (!service && GetLastError() == ERROR_SERVICE_EXISTS) {
        // Installed again over an earlier installation: the same settings.
        service.reset(OpenServiceW(manager, kServiceName, SERVICE_ALL_ACCESS));
        if (service &&
            !ChangeServiceConfigW(service.get(), SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START, SERVICE_ERROR_NORMAL,
                                  command.c_str(), nullptr, nullptr, nullptr, account, L"", kDisplayName)) {
            log.Write("install: cannot change the service: " + ErrorText(GetLastError()));
            return nullptr;
        }
    }
    if (!service) log.Write("install: cannot create the service: " + ErrorText(GetLastError()));
    return service;
}

void SetRecovery(SC_HANDLE service, ServiceLog& log) {
    SERVICE_DESCRIPTIONW description{const_cast<wchar_t*>(kDescription)};
    ChangeServiceConfig2W(service, SERVICE_CONFIG_DESCRIPTION, &description);
    // Restarted after 5 s, 1 min, 10 min, then every hour: a port held by
    // another program for good costs a start an hour, not one a minute.
    // Counted afresh each day.
    SC_ACTION actions[4] = {
        {SC_ACTION_RESTART, 5000}, {SC_ACTION_RESTART, 60000}, {SC_ACTION_RESTART, 600000}, {SC_ACTION_RESTART, 3600000}};
    SERVICE_FAILURE_ACTIONSW failure{};
    failure.dwResetPeriod = 24 * 60 * 60;
    failure.cActions = 4;
    failure.lpsaActions = actions;
    if (!ChangeServiceConfig2W(service, SERVICE_CONFIG_FAILURE_ACTIONS, &failure))
        log.Write("install: cannot set the restart on failure: " + ErrorText(GetLastError()));
    // A stop with an error (the port taken) counts as a failure too.
    SERVICE_FAILURE_ACTIONS_FLAG flag{TRUE};
    if (!ChangeServiceConfig2W(service, SERVICE_CONFIG_FAILURE_ACTIONS_FLAG, &flag))
        log.Write("install: cannot set the restart after an error stop: " + ErrorText(GetLastError()));
}

int Install(ServiceLog& log) {
    if (std::string problem = velmora::book::PrepareServiceFolder(); !problem.empty()) {
        log.Write("install: the service's folder cannot be used: " + problem);
        return kFailed;
    }
    // Only needed where http.sys holds the port; where it cannot be made,
    // the book is still served on its own sockets.
    if (std::string problem = velmora::book::ReserveHttpSysUrl(kPort); !problem.empty())
        log.Write("install: " + problem);
    ServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    if (!manager) {
        log.Write("install: cannot open the service control manager: " + ErrorText(GetLastError()));
        return kFailed;
    }
    ServiceHandle service = CreateOrUpdate(manager.get(), log);
    if (!service) return kFailed;
    SetRecovery(service.get(), log);

    SERVICE_STATUS_PROCESS status{};
    if (QueryStatus(service.get(), status) && status.dwCurrentState == SERVICE_RUNNING) {
        log.Write("install: the book service was already running");
        return 0;
    }
    if (!StartServiceW(service.get(), 0, nullptr) && GetLastError() != ERROR_SERVICE_ALREADY_RUNNING) {
        log.Write("install: the book service does not start: " + ErrorText(GetLastError()));
        return kFailed;
    }
    if (!WaitForState(service.get(), SERVICE_RUNNING, status, 30)) {
        log.Write("install: the book service did not report running within 30 s");
        return kFailed;
    }
    if (status.dwCurrentState == SERVICE_RUNNING) {
        log.Write("install: the book service serves http://localhost:" + std::to_string(kPort) + "/");
        return 0;
    }
    if (status.dwWin32ExitCode == ERROR_SERVICE_SPECIFIC_ERROR && status.dwServiceSpecificExitCode == kPortTaken) {
        std::string holder = velmora::book::PortHolder(kPort);
        log.Write("install: port " + std::to_string(kPort) + " is taken by another program" +
                  (holder.empty() ? std::string() : " (" + holder + ")") +
                  "; the book cannot be served until it is free. "
                  "The book service tries again by itself, and at every start of the system.");
        return kPortTaken;
    }
    log.Write("install: the book service stopped at once (code " + std::to_string(status.dwWin32ExitCode) + "/" +
              std::to_string(status.dwServiceSpecificExitCode) + ")");
    return kFailed;
}

// Stops the service and waits for its process to end, so that its program
// file may be replaced or removed.
bool Stop(SC_HANDLE service, ServiceLog& log) {
    SERVICE_STATUS_PROCESS status{};
    if (!QueryStatus(service, status)) {
 log.Write("cannot ask the book service: " + ErrorText(GetLastError()));
        return false;
    }
    velmora::win32::KernelHandle process(
        status.dwProcessId ? OpenProcess(SYNCHRONIZE, FALSE, status.dwProcessId) : nullptr);
    SERVICE_STATUS plain{};
    if (!ControlService(service, SERVICE_CONTROL_STOP, &plain) && GetLastError() != ERROR_SERVICE_NOT_ACTIVE &&
        GetLastError() != ERROR_SERVICE_CANNOT_ACCEPT_CTRL) {
        log.Write("cannot stop the book service: " + ErrorText(GetLastError()));
        return false;
    }
    if (!WaitForState(service, SERVICE_STOPPED, status, 30) || status.dwCurrentState != SERVICE_STOPPED) {
        log.Write("the book service did not stop within 30 s");
        return false;
    }
    // "Stopped" is reported before the process has ended.
    if (process && WaitForSingleObject(process.get(), 30000) != WAIT_OBJECT_0) {
        log.Write("the book service's process did not end within 30 s");
        return false;
    }
    return true;
}

int Uninstall(ServiceLog& log) {
    ServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    if (!manager) {
        log.Write("uninstall: cannot open the service control manager: " + ErrorText(GetLastError()));
        return kFailed;
    }
    ServiceHandle service(OpenServiceW(manager.get(), kServiceName, SERVICE_STOP | SERVICE_QUERY_STATUS | DELETE));
    if (!service && GetLastError() != ERROR_SERVICE_DOES_NOT_EXIST) {
        log.Write("uninstall: cannot open the book service: " + ErrorText(GetLastError()));
        return kFailed;
    }
    if (service) {
        if (!Stop(service.get(), log)) return kFailed;
        if (!DeleteService(service.get()) && GetLastError() != ERROR_SERVICE_MARKED_FOR_DELETE) {
            log.Write("uninstall: cannot remove the book service: " + ErrorText(GetLastError()));
            return kFailed;
        }
        service.reset();
        // Gone once the last handle to it is closed; an install that comes
        // before then waits for it.
        if (!WaitUntilDeleted(manager.get(), 10))
            log.Write("uninstall: the book service is removed once the programs that look at it let go");
    }
    if (std::string problem = velmora::book::RemoveHttpSysReservation(kPort); !problem.empty())
        log.Write("uninstall: " + problem);
    log.Write("uninstall: the book service is stopped and removed");
    log.Close();
    if (std::string problem = velmora::book::RemoveServiceFolder(); !problem.empty()) {
        std::fprintf(stderr, "VelmoraBook: uninstall: the service's folder is left alone: %s\n", problem.c_str());
    }
    return 0;
}

// Stops an installed service (to replace its program); nothing else changes.
int StopCommand(ServiceLog& log) {
    ServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    ServiceHandle service(manager ? OpenServiceW(manager.get(), kServiceName, SERVICE_STOP | SERVICE_QUERY_STATUS)
                                  : nullptr);
    if (!service) {
        if (GetLastError() == ERROR_SERVICE_DOES_NOT_EXIST) return 0;
        log.Write("stop: cannot open the book service: " + ErrorText(GetLastError()));
        return kFailed;
    }
    return Stop(service.get(), log) ? 0 : kFailed;
}

// Whether a reader from this folder runs: by its process's image, which
// the reader is not asked anything through.
int Readers(const std::wstring& folder) {
    // The folder as the system names a running program's image: in full,
    // not in the short form an uninstaller run in place may be given.
    std::wstring reader = folder + L"\\Velmora.exe";
    if (std::wstring full(32768, L'\0'); DWORD length = GetLongPathNameW(reader.c_str(), full.data(), 32768)) {
        if (length < full.size()) reader = full.substr(0, length);
    }
    velmora::win32::KernelHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (snapshot.get() == INVALID_HANDLE_VALUE) {
        snapshot.release();
        std::fprintf(stderr, "VelmoraBook: the running programs cannot be listed: %s\n",
                     ErrorText(GetLastError()).c_str());
        return kFailed;
    }
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    int open = 0;
    for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry)) {
        if (CompareStringOrdinal(entry.szExeFile, -1, L"Velmora.exe", -1, TRUE) != CSTR_EQUAL) continue;
        velmora::win32::KernelHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID));
        std::wstring path(32768, L'\0');
        DWORD length = static_cast<DWORD>(path.size());
        if (!process || !QueryFullProcessImageNameW(process.get(), 0, path.data(), &length)) continue;
        path.resize(length);
        if (CompareStringOrdinal(path.c_str(), -1, reader.c_str(), -1, TRUE) != CSTR_EQUAL) continue;
        std::printf("Velmora.exe is open (process %lu)\n", static_cast<unsigned long>(entry.th32ProcessID));
        ++open;
    }
    return open ? kReaderOpen : 0;
}

constexpr char kUsage[] = "usage: VelmoraBook.exe [install | uninstall | stop | readers <program folder>]\n";

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const std::wstring command = argc > 1 ? argv[1] : L"";
    if ((command == L"install" || command == L"uninstall" || command == L"stop") && argc == 2) {
        // The commands append to the service's log once the service has
        // made it; until then the console (the installer's details) has it.
        ServiceLog log(ServiceLog::Mode::AppendIfThere);
        log.Echo(true);
        if (command == L"stop") return StopCommand(log);
        return command == L"install" ? Install(log) : Uninstall(log);
    }
    if (command == L"readers" && argc == 3) return Readers(argv[2]);
    if (argc > 1) {
        std::fprintf(stderr, "%s", kUsage);
        return 2;
    }
    // The service's log is made on its start, by its own account.
    static ServiceState state;
    g_state = &state;
    SERVICE_TABLE_ENTRYW table[] = {{const_cast<wchar_t*>(kServiceName), ServiceMain}, {nullptr, nullptr}};
    if (!StartServiceCtrlDispatcherW(table)) {
        DWORD error = GetLastError();
        if (error == ERROR_FAILED_SERVICE_CONTROLLER_CONNECT) {
            std::fprintf(stderr, "VelmoraBook.exe is the Velmora book service; the installer sets it up.\n%s", kUsage);
            return 2;
        }
        state.log.Write("cannot reach the service control manager: " + ErrorText(error));
        return kFailed;
    }
    return 0;
}

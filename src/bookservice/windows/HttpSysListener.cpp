#include "platform/system/WinApi.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <http.h>
#include <iphlpapi.h>

#include <chrono>
#include <thread>
#include <vector>

#include "HttpSysListener.h"
#include "ServiceFolder.h"

namespace velmora::book {

namespace {

const HTTPAPI_VERSION kVersion = HTTPAPI_VERSION_2;

std::string Reason(const std::string& what, ULONG error) { return what + ": " + ErrorText(error); }

// HttpInitialize for this process, undone with the holder. A fresh system's
// first call may find the HTTP driver still starting (seen as 1053, the
// service did not answer in time): asked again for a few seconds.
class HttpApi {
public:
    explicit HttpApi(ULONG flags) : flags_(flags) {
        ULONG error = NO_ERROR;
        for (int attempt = 0; attempt < 10; ++attempt) {
            error = HttpInitialize(kVersion, flags_, nullptr);
            if (error == NO_ERROR) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
        throw EBookServerError(Reason("the HTTP Server API does not start", error));
    }
    ~HttpApi() { HttpTerminate(flags_, nullptr); }
    HttpApi(const HttpApi&) = delete;
    HttpApi& operator=(const HttpApi&) = delete;

private:
    ULONG flags_;
};

// Local Service may register the URL; nobody else is named.
constexpr wchar_t kReservation[] = L"D:(A;;GX;;;LS)";

std::string Peer(const SOCKADDR* address) {
    if (!address) return "?";
    char text[INET6_ADDRSTRLEN] = {};
    if (address->sa_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
        inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
        return std::string(text) + ":" + std::to_string(ntohs(v4->sin_port));
    }
    if (address->sa_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
        inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
        return std::string(text) + ":" + std::to_string(ntohs(v6->sin6_port));
    }
    return "?";
}

std::string Host(const std::string& peer) {
    const std::size_t colon = peer.rfind(':');
    return colon == std::string::npos ? peer : peer.substr(0, colon);
}

std::string Method(const HTTP_REQUEST& request) {
    static const struct {
        HTTP_VERB verb;
        const char* name;
    } known[] = {{HttpVerbOPTIONS, "OPTIONS"}, {HttpVerbGET, "GET"},           {HttpVerbHEAD, "HEAD"},
                 {HttpVerbPOST, "POST"},       {HttpVerbPUT, "PUT"},           {HttpVerbDELETE, "DELETE"},
                 {HttpVerbTRACE, "TRACE"},     {HttpVerbCONNECT, "CONNECT"},   {HttpVerbTRACK, "TRACK"},
                 {HttpVerbMOVE, "MOVE"},       {HttpVerbCOPY, "COPY"},         {HttpVerbPROPFIND, "PROPFIND"},
                 {HttpVerbPROPPATCH, "PROPPATCH"}, {HttpVerbMKCOL, "MKCOL"}, {HttpVerbLOCK, "LOCK"},
                 {HttpVerbUNLOCK, "UNLOCK"},   {HttpVerbSEARCH, "SEARCH"}};
    for (const auto& entry : known)
        if (entry.verb == request.Verb) return entry.name;
    if (request.pUnknownVerb) return std::string(request.pUnknownVerb, request.UnknownVerbLength);
    return "-";
}

void SetHeader(HTTP_RESPONSE& response, HTTP_HEADER_ID id, const std::string& value) {
    response.Headers.KnownHeaders[id].pRawValue = value.c_str();
    response.Headers.KnownHeaders[id].RawValueLength = static_cast<USHORT>(value.size());
}

}  // namespace

struct HttpSysListener::Impl {
    const BookCatalog& catalog;
    BookServer::Log log;
    std::unique_ptr<HttpApi> api;
    HTTP_SERVER_SESSION_ID session = 0;
    HTTP_URL_GROUP_ID group = 0;
    HANDLE queue = nullptr;
    // Set by Stop(); the wait for a request ends on it.
    win32::KernelHandle stop{CreateEventW(nullptr, TRUE, FALSE, nullptr)};

    Impl(const BookCatalog& c, BookServer::Log l) : catalog(c), log(std::move(l)) {}

    ~Impl() {
        if (group) HttpCloseUrlGroup(group);
        if (queue) HttpCloseRequestQueue(queue);
        if (session) HttpCloseServerSession(session);
    }

    void Send(HTTP_REQUEST_ID id, const Response& answer, bool disconnect) {
        HTTP_RESPONSE response{};
        response.StatusCode = static_cast<USHORT>(answer.status);
        const std::string reason = answer.status == 200 ? "OK" : answer.body.substr(4, answer.body.find('\n') - 4);
        response.pReason = reason.c_str();
        response.ReasonLength = static_cast<USHORT>(reason.size());
        const std::string length = std::to_string(answer.length);
        const std::string allow = "GET, HEAD";
        SetHeader(response, HttpHeaderContentType, answer.contentType);
        SetHeader(response, HttpHeaderContentLength, length);
        if (answer.allowHeader) SetHeader(response, HttpHeaderAllow, allow);
        HTTP_UNKNOWN_HEADER noSniff{22, 7, "X-Content-Type-Options", "nosniff"};
        response.Headers.UnknownHeaderCount = 1;
        response.Headers.pUnknownHeaders = &noSniff;
        HTTP_DATA_CHUNK chunk{};
        if (!answer.body.empty()) {
            chunk.DataChunkType = HttpDataChunkFromMemory;
            chunk.FromMemory.pBuffer = const_cast<char*>(answer.body.data());
            chunk.FromMemory.BufferLength = static_cast<ULONG>(answer.body.size());
            response.EntityChunkCount = 1;
            response.pEntityChunks = &chunk;
        }
        ULONG sent = 0;
        HttpSendHttpResponse(queue, id, disconnect ? HTTP_SEND_RESPONSE_FLAG_DISCONNECT : 0, &response, nullptr, &sent,
                             nullptr, 0, nullptr, nullptr);
    }

    void Serve(const HTTP_REQUEST& request) {
        const std::string peer = Peer(request.Address.pRemoteAddress);
        if (!IsLoopback(Host(peer))) {
            // http.sys listens on every address it is configured for; the
            // book is for this computer alone. Answered with nothing of it.
            log(peer + " refused: not this computer");
            Response nothing;
            nothing.status = 403;
            nothing.body = "403 Forbidden\n";
            nothing.length = nothing.body.size();
            nothing.contentType = "text/plain; charset=utf-8";
            Send(request.RequestId, nothing, true);
            return;
        }
        if ((request.Flags & HTTP_REQUEST_FLAG_MORE_ENTITY_BODY_EXISTS) || request.EntityChunkCount > 0) {
            Send(request.RequestId, Refuse(log, peer, 413, "a request with a body"), true);
            return;
        }
        const std::string method = Method(request);
        const std::string_view target(request.pRawUrl ? request.pRawUrl : "", request.RawUrlLength);
        Send(request.RequestId, Respond(catalog, log, peer, method, target, request.Verb == HttpVerbHEAD), false);
    }
};

std::wstring HttpSysUrl(std::uint16_t port) { return L"http://localhost:" + std::to_wstring(port) + L"/"; }

namespace {
// The URL reservation's record for url, which must outlive it.
HTTP_SERVICE_CONFIG_URLACL_SET UrlAcl(std::wstring& url) {
    HTTP_SERVICE_CONFIG_URLACL_SET set{};
    set.KeyDesc.pUrlPrefix = url.data();
    return set;
}
}  // namespace

std::string ReserveHttpSysUrl(std::uint16_t port) {
    try {
        HttpApi api(HTTP_INITIALIZE_CONFIG);
        std::wstring url = HttpSysUrl(port);
        HTTP_SERVICE_CONFIG_URLACL_SET set = UrlAcl(url);
        set.ParamDesc.pStringSecurityDescriptor = const_cast<wchar_t*>(kReservation);
        ULONG error = HttpSetServiceConfiguration(nullptr, HttpServiceConfigUrlAclInfo, &set, sizeof set, nullptr);
        if (error == ERROR_ALREADY_EXISTS) {
            // An earlier installation's, or another's: made ours afresh.
            HttpDeleteServiceConfiguration(nullptr, HttpServiceConfigUrlAclInfo, &set, sizeof set, nullptr);
            error = HttpSetServiceConfiguration(nullptr, HttpServiceConfigUrlAclInfo, &set, sizeof set, nullptr);
        }
        if (error != NO_ERROR) return Reason("cannot reserve " + Narrow(url) + " for the book service", error);
        return {};
    } catch (const EBookServerError& error) {
        return error.Message();
    }
}

std::string RemoveHttpSysReservation(std::uint16_t port) {
    try {
        HttpApi api(HTTP_INITIALIZE_CONFIG);
        std::wstring url = HttpSysUrl(port);
        HTTP_SERVICE_CONFIG_URLACL_SET set = UrlAcl(url);
        const ULONG error =
            HttpDeleteServiceConfiguration(nullptr, HttpServiceConfigUrlAclInfo, &set, sizeof set, nullptr);
        if (error != NO_ERROR && error != ERROR_FILE_NOT_FOUND)
            return Reason("cannot remove the reservation of " + Narrow(url), error);
        return {};
    } catch (const EBookServerError& error) {
        return error.Message();
    }
}

std::string PortHolder(std::uint16_t port) {
    for (ULONG family : {AF_INET, AF_INET6}) {
        DWORD size = 0;
        std::vector<unsigned char> table;
        DWORD error = ERROR_INSUFFICIENT_BUFFER;
        while (error == ERROR_INSUFFICIENT_BUFFER) {
            table.resize(size ? size : 1);
            error = GetExtendedTcpTable(table.data(), &size, FALSE, family, TCP_TABLE_OWNER_PID_LISTENER, 0);
        }
        if (error != NO_ERROR) continue;
        DWORD owner = 0;
        bool found = false;
        if (family == AF_INET) {
            const auto* rows = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(table.data());
            for (DWORD i = 0; i < rows->dwNumEntries && !found; ++i)
                if (ntohs(static_cast<u_short>(rows->table[i].dwLocalPort)) == port)
                    found = true, owner = rows->table[i].dwOwningPid;
        } else {
            const auto* rows = reinterpret_cast<const MIB_TCP6TABLE_OWNER_PID*>(table.data());
            for (DWORD i = 0; i < rows->dwNumEntries && !found; ++i)
                if (ntohs(static_cast<u_short>(rows->table[i].dwLocalPort)) == port)
                    found = true, owner = rows->table[i].dwOwningPid;
        }
        if (!found || owner == 0) continue;
        // The kernel's HTTP listener runs in the System process.
        if (owner == 4) return "process 4 (System: the HTTP Server API, http.sys)";
        std::string name = "?";
        win32::KernelHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, owner));
        if (process) {
            std::wstring path(32768, L'\0');
            DWORD length = static_cast<DWORD>(path.size());
            if (QueryFullProcessImageNameW(process.get(), 0, path.data(), &length)) {
                path.resize(length);
                name = Narrow(path.substr(path.find_last_of(L"\\/") + 1));
            }
        }
        return "process " + std::to_string(owner) + " (" + name + ")";
    }
    return {};
}

HttpSysListener::HttpSysListener(const BookCatalog& catalog, BookServer::Log log)
    : impl_(std::make_unique<Impl>(catalog, std::move(log))) {}

HttpSysListener::~HttpSysListener() = default;

void HttpSysListener::Listen(std::uint16_t port) {
    Impl& impl = *impl_;
    impl.api = std::make_unique<HttpApi>(HTTP_INITIALIZE_SERVER);
    ULONG error = HttpCreateServerSession(kVersion, &impl.session, 0);
    if (error != NO_ERROR) throw EBookServerError(Reason("cannot open an HTTP Server API session", error));
    // The book's own limits on a client that sends nothing.
    HTTP_TIMEOUT_LIMIT_INFO timeouts{};
    timeouts.Flags.Present = 1;
    timeouts.IdleConnection = Limits::kIdleSeconds;
    timeouts.HeaderWait = Limits::kIdleSeconds;
    HttpSetServerSessionProperty(impl.session, HttpServerTimeoutsProperty, &timeouts, sizeof timeouts);
    error = HttpCreateUrlGroup(impl.session, &impl.group, 0);
    if (error != NO_ERROR) throw EBookServerError(Reason("cannot make an HTTP Server API URL group", error));
    // As many connections at once as the book's own listener takes.
    HTTP_CONNECTION_LIMIT_INFO connections{};
    connections.Flags.Present = 1;
    connections.MaxConnections = Limits::kMaxConnections;
    HTTP_QOS_SETTING_INFO quality{HttpQosSettingTypeConnectionLimit, &connections};
    HttpSetUrlGroupProperty(impl.group, HttpServerQosProperty, &quality, sizeof quality);
    error = HttpCreateRequestQueue(kVersion, nullptr, nullptr, 0, &impl.queue);
    if (error != NO_ERROR) throw EBookServerError(Reason("cannot make an HTTP Server API request queue", error));
    HTTP_BINDING_INFO binding{};
    binding.Flags.Present = 1;
    binding.RequestQueueHandle = impl.queue;
    error = HttpSetUrlGroupProperty(impl.group, HttpServerBindingProperty, &binding, sizeof binding);
    if (error != NO_ERROR) throw EBookServerError(Reason("cannot bind the URL group to its queue", error));
    const std::wstring url = HttpSysUrl(port);
    error = HttpAddUrlToUrlGroup(impl.group, url.c_str(), 0, 0);
    // Another program registered the same URL, or holds the port outside
    // http.sys (which then cannot listen on it).
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_SHARING_VIOLATION)
        throw EBookPortTaken(Reason(Narrow(url) + " cannot be registered", error));
    if (error != NO_ERROR) throw EBookServerError(Reason(Narrow(url) + " cannot be registered", error));
    impl.log("serving " + std::to_string(impl.catalog.Files().size()) + " files at " + Narrow(url) +
             " through the HTTP Server API");
}

void HttpSysListener::Run() {
    Impl& impl = *impl_;
    // The parsed request with its headers; a larger one is refused as the
    // book's own listener refuses too many header bytes.
    std::vector<unsigned char> buffer(sizeof(HTTP_REQUEST) + 2 * Limits::kMaxHeaderBytes);
    auto* request = reinterpret_cast<HTTP_REQUEST*>(buffer.data());
    win32::KernelHandle received(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    for (;;) {
        // Overlapped, so that a stop ends the wait: a blocking receive
        // cannot be woken.
        OVERLAPPED overlapped{};
        overlapped.hEvent = received.get();
        ResetEvent(received.get());
        ULONG error = HttpReceiveHttpRequest(impl.queue, HTTP_NULL_ID, 0, request, static_cast<ULONG>(buffer.size()),
                                             nullptr, &overlapped);
        if (error == ERROR_IO_PENDING) {
            HANDLE events[2] = {received.get(), impl.stop.get()};
            DWORD bytes = 0;
            if (WaitForMultipleObjects(2, events, FALSE, INFINITE) != WAIT_OBJECT_0) {
                CancelIoEx(impl.queue, &overlapped);
                GetOverlappedResult(impl.queue, &overlapped, &bytes, TRUE);
                return;
            }
            error = GetOverlappedResult(impl.queue, &overlapped, &bytes, FALSE) ? NO_ERROR : GetLastError();
        }
        if (error == NO_ERROR) {
            impl.Serve(*request);
        } else if (error == ERROR_MORE_DATA) {
            impl.Send(request->RequestId,
                      Refuse(impl.log, Peer(request->Address.pRemoteAddress), 431, "headers too large"), true);
        } else if (error != ERROR_CONNECTION_INVALID) {  // that one: the client went away
            if (WaitForSingleObject(impl.stop.get(), 0) != WAIT_OBJECT_0)
                impl.log(Reason("the HTTP Server API stopped serving", error));
            return;
        }
    }
}

void HttpSysListener::Stop() { SetEvent(impl_->stop.get()); }

}  // namespace velmora::book

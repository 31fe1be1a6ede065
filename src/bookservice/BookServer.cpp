#include "BookServer.h"

// Boost 1.74's Asio uses std::exchange without including <utility>.
#include <utility>

#include <atomic>
#include <chrono>
#include <fstream>
#include <list>
#include <thread>
#include <optional>
#include <sstream>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

namespace velmora::book {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

const char* const kServerName = "Velmora book";

std::string Peer(const tcp::socket& socket) {
    boost::system::error_code ec;
    auto endpoint = socket.remote_endpoint(ec);
    if (ec) return "?";
    return endpoint.address().to_string() + ":" + std::to_string(endpoint.port());
}

// A target as it may appear in the log: printable ASCII, cut short.
std::string Printable(beast::string_view text) {
    std::string out;
    for (char c : text.substr(0, 200)) out.push_back(c >= 0x20 && c < 0x7f ? c : '?');
    if (text.size() > 200) out += "...";
    return out;
}

// The system's words for a failure; some C runtimes know none for socket
// errors.
std::string Describe(const beast::error_code& ec) {
    std::string text = ec.message();
    if (text.empty() || text.rfind("Unknown error", 0) == 0) {
        if (ec == asio::error::address_in_use) return "address already in use";
        if (ec == asio::error::access_denied) return "access denied";
        return "system error " + std::to_string(ec.value());
    }
    return text;
}

std::string Utf8(const std::filesystem::path& path) {
    std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

bool ReadFile(const std::filesystem::path& path, std::string& content) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream buffer;
    buffer << in.rdbuf();
    if (!in.good() && !in.eof()) return false;
    content = buffer.str();
    return true;
}

}  // namespace

bool IsLoopback(const std::string& address) {
    beast::error_code ec;
    auto ip = asio::ip::make_address(address, ec);
    if (ec) return false;
    if (ip.is_v6() && ip.to_v6().is_v4_mapped()) ip = asio::ip::make_address_v4(asio::ip::v4_mapped, ip.to_v6());
    return ip.is_loopback();
}

Response Respond(const BookCatalog& catalog, const std::function<void(const std::string&)>& log,
                 const std::string& peer, const std::string& method, std::string_view target, bool head) {
    Answer answer = catalog.Decide(method, target);
    Response response;
    response.status = answer.status;
    std::string content;
    if (response.status == 200 && !ReadFile(answer.file, content)) {
        log(peer + " cannot read " + Utf8(answer.file));
        response.status = 404;
    }
    if (response.status == 200) {
        response.contentType = answer.contentType;
    } else {
        content = std::to_string(response.status) + " " +
                  std::string(http::obsolete_reason(static_cast<http::status>(response.status))) + "\n";
        response.contentType = "text/plain; charset=utf-8";
        response.allowHeader = response.status == 405;
    }
    response.length = content.size();
    if (!head) response.body = std::move(content);
    log(peer + " " + method + " " + Printable(beast::string_view(target.data(), target.size())) + " " +
        std::to_string(response.status) + " " + std::to_string(response.body.size()));
    return response;
}

Response Refuse(const std::function<void(const std::string&)>& log, const std::string& peer, int status,
                const std::string& why) {
    log(peer + " refused: " + why + " (" + std::to_string(status) + ")");
    Response response;
    response.status = status;
    response.body = std::to_string(status) + " " +
                    std::string(http::obsolete_reason(static_cast<http::status>(status))) + "\n";
    response.length = response.body.size();
    response.contentType = "text/plain; charset=utf-8";
    log(peer + " - - " + std::to_string(status) + " " + std::to_string(response.body.size()));
    return response;
}

struct BookServer::Impl {
    BookCatalog catalog;
    Log log;
    // Before the context: sessions count themselves out while it goes.
    std::atomic<std::size_t> open{0};
    asio::io_context io{1};
    std::list<tcp::acceptor> acceptors;

    Impl(BookCatalog c, Log l) : catalog(std::move(c)), log(std::move(l)) {}

    void Accept(tcp::acceptor& acceptor);
};

namespace {

class Session : public std::enable_shared_from_this<Session> {
public:
    Session(tcp::socket socket, BookServer::Impl& server)
        : stream_(std::move(socket)), server_(server), peer_(Peer(stream_.socket())) {
        ++server_.open;
    }
    ~Session() { --server_.open; }

    void Start() { Read(); }

private:
    void Read() {
        parser_.emplace();
        parser_->header_limit(Limits::kMaxHeaderBytes);
        parser_->body_limit(0);
        stream_.expires_after(std::chrono::seconds(Limits::kIdleSeconds));
        http::async_read(stream_, buffer_, *parser_,
                         [self = shared_from_this()](beast::error_code ec, std::size_t) { self->OnRead(ec); });
    }

    void OnRead(beast::error_code ec) {
        if (ec == http::error::end_of_stream || ec == asio::error::eof || ec == beast::error::timeout ||
            ec == asio::error::connection_reset || ec == asio::error::operation_aborted) {
            Close();
            return;
        }
        if (ec) {
            // The request could not be read: too long, a body, a broken line.
            int status = 400;
            if (ec == http::error::header_limit || ec == http::error::buffer_overflow) status = 431;
            if (ec == http::error::body_limit) status = 413;
            Send(Refuse(server_.log, peer_, status, Describe(ec)), false);
            return;
        }
        const auto& request = parser_->get();
        ++requests_;
        bool keepAlive = request.keep_alive() && requests_ < Limits::kMaxRequestsPerConnection;
        // A request that announces a body it may not send is not waited for.
        const auto target = request.target();
        Send(Respond(server_.catalog, server_.log, peer_, std::string(request.method_string()),
                     std::string_view(target.data(), target.size()), request.method() == http::verb::head),
             keepAlive);
    }

    void Send(Response answer, bool keepAlive) {
        auto response = std::make_shared<http::response<http::string_body>>();
        response->version(11);
        response->result(static_cast<unsigned>(answer.status));
        response->set(http::field::server, kServerName);
        response->set("X-Content-Type-Options", "nosniff");
        response->set(http::field::content_type, answer.contentType);
        if (answer.allowHeader) response->set(http::field::allow, "GET, HEAD");
        response->keep_alive(keepAlive);
        response->content_length(answer.length);
        response->body() = std::move(answer.body);
        stream_.expires_after(std::chrono::seconds(Limits::kIdleSeconds));
        http::async_write(stream_, *response,
                          [self = shared_from_this(), response, keepAlive](beast::error_code ec, std::size_t) {
                              if (ec || !keepAlive) {
                                  self->Close();
                                  return;
                              }
                              self->Read();
                          });
    }

    void Close() {
        beast::error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
        stream_.socket().close(ignored);
    }

    beast::tcp_stream stream_;
    BookServer::Impl& server_;
    std::string peer_;
    beast::flat_buffer buffer_{Limits::kMaxHeaderBytes};
    std::optional<http::request_parser<http::empty_body>> parser_;
    unsigned requests_ = 0;
};

}  // namespace

namespace {

bool FromThisComputer(const tcp::socket& socket) {
    boost::system::error_code ec;
    const auto endpoint = socket.remote_endpoint(ec);
    return !ec && IsLoopback(endpoint.address().to_string());
}

}  // namespace

void BookServer::Impl::Accept(tcp::acceptor& acceptor) {
    acceptor.async_accept([this, &acceptor](beast::error_code ec, tcp::socket socket) {
        if (ec == asio::error::operation_aborted) return;
        if (ec) {
            log("accept failed: " + Describe(ec));
        } else if (!FromThisComputer(socket)) {
            // Bound to loopback addresses, so only a misrouted packet gets
            // here; the book is for this computer alone.
            log(Peer(socket) + " refused: not this computer");
            beast::error_code ignored;
            socket.close(ignored);
        } else if (open >= Limits::kMaxConnections) {
            log(Peer(socket) + " refused: " + std::to_string(open) + " connections already open");
            beast::error_code ignored;
            socket.close(ignored);
        } else {
            std::make_shared<Session>(std::move(socket), *this)->Start();
        }
        Accept(acceptor);
    });
}

BookServer::BookServer(BookCatalog catalog, Log log)
    : impl_(std::make_unique<Impl>(std::move(catalog), std::move(log))) {}

BookServer::~BookServer() = default;

namespace {

bool Taken(const beast::error_code& ec) { return ec == asio::error::address_in_use || ec == asio::error::access_denied; }

bool Missing(const beast::error_code& ec) {
    return ec == asio::error::address_family_not_supported || ec == boost::system::errc::address_not_available;
}

}  // namespace

void BookServer::Listen(const std::string& address, std::uint16_t port, std::chrono::milliseconds patience) {
    const std::string where = address + ":" + std::to_string(port);
    beast::error_code ec;
    auto ip = asio::ip::make_address(address, ec);
    if (ec) throw EBookServerError("not an address: " + address);
    tcp::endpoint endpoint(ip, port);
    auto& acceptor = impl_->acceptors.emplace_back(impl_->io);
    const auto fail = [&](const std::string& message) -> void {
        impl_->acceptors.pop_back();
        if (Missing(ec)) throw EBookAddressMissing(message);
        throw EBookServerError(message);
    };
    const auto deadline = std::chrono::steady_clock::now() + patience;
    for (;;) {
        acceptor.open(endpoint.protocol(), ec);
        if (ec) fail("cannot open a socket for " + where + ": " + Describe(ec));
#ifdef _WIN32
        // Without this another program could bind the same port over ours
        // and take the book's requests.
        acceptor.set_option(asio::detail::socket_option::boolean<SOL_SOCKET, SO_EXCLUSIVEADDRUSE>(true), ec);
        if (ec) impl_->log("cannot make " + where + " exclusive: " + Describe(ec));
#else
        // A restart finds the port free although old connections linger.
        acceptor.set_option(asio::socket_base::reuse_address(true), ec);
#endif
        // ::1 alone: the IPv4 side is bound on its own.
        if (ip.is_v6()) acceptor.set_option(asio::ip::v6_only(true), ec);
        acceptor.bind(endpoint, ec);
        if (!Taken(ec) || std::chrono::steady_clock::now() >= deadline) break;
        beast::error_code ignored;
        acceptor.close(ignored);
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    if (Taken(ec)) {
        const std::string why = Describe(ec);
        impl_->acceptors.pop_back();
        throw EBookPortTaken(where + " is taken by another program (" + why + ")");
    }
    if (ec) fail("cannot bind " + where + ": " + Describe(ec));
    acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) fail("cannot listen on " + where + ": " + Describe(ec));
    beast::error_code ignored;
    impl_->log("serving " + std::to_string(impl_->catalog.Files().size()) + " files on " + address + ":" +
               std::to_string(acceptor.local_endpoint(ignored).port()));
}

std::uint16_t BookServer::Port() const {
    if (impl_->acceptors.empty()) return 0;
    beast::error_code ec;
    auto endpoint = impl_->acceptors.front().local_endpoint(ec);
    return ec ? 0 : endpoint.port();
}

std::size_t BookServer::OpenConnections() const { return impl_->open; }

void BookServer::Run() {
    for (auto& acceptor : impl_->acceptors) impl_->Accept(acceptor);
    impl_->io.run();
    impl_->io.restart();
}

void BookServer::Stop() {
    asio::post(impl_->io, [impl = impl_.get()] {
        beast::error_code ignored;
        for (auto& acceptor : impl->acceptors) acceptor.close(ignored);
        impl->io.stop();
    });
}

}  // namespace velmora::book

#include "BookServer.h"

// Boost 1.74's Asio uses std::exchange without including <utility>.
#include <utility>

#include <atomic>
#include <chrono>
#include <fstream>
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

struct BookServer::Impl {
    BookCatalog catalog;
    Log log;
    // Before the context: sessions count themselves out while it goes.
    std::size_t open = 0;
    asio::io_context io{1};
    tcp::acceptor acceptor{io};

    Impl(BookCatalog c, Log l) : catalog(std::move(c)), log(std::move(l)) {}

    void Accept();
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
            server_.log(peer_ + " refused: " + Describe(ec) + " (" + std::to_string(status) + ")");
            Answer answer;
            answer.status = status;
            Reply(answer, false, false, "-", "-");
            return;
        }
        const auto& request = parser_->get();
        ++requests_;
        bool keepAlive = request.keep_alive() && requests_ < Limits::kMaxRequestsPerConnection;
        // A request that announces a body it may not send is not waited for.
        std::string method(request.method_string());
        const auto target = request.target();
        Answer answer = server_.catalog.Decide(method, std::string_view(target.data(), target.size()));
        Reply(answer, keepAlive, request.method() == http::verb::head, method, Printable(request.target()));
    }

    void Reply(const Answer& answer, bool keepAlive, bool head, const std::string& method, const std::string& target) {
        auto response = std::make_shared<http::response<http::string_body>>();
        response->version(11);
        response->result(static_cast<unsigned>(answer.status));
        response->set(http::field::server, kServerName);
        response->set("X-Content-Type-Options", "nosniff");
        std::string content;
        int status = answer.status;
        if (status == 200 && !ReadFile(answer.file, content)) {
            server_.log(peer_ + " cannot read " + Utf8(answer.file));
            status = 404;
            response->result(http::status::not_found);
        }
        if (status == 200) {
            response->set(http::field::content_type, answer.contentType);
        } else {
            content = std::to_string(status) + " " + std::string(http::obsolete_reason(response->result())) + "\n";
            response->set(http::field::content_type, "text/plain; charset=utf-8");
            if (status == 405) response->set(http::field::allow, "GET, HEAD");
        }
        response->keep_alive(keepAlive);
        response->content_length(content.size());
        if (!head) response->body() = std::move(content);
        server_.log(peer_ + " " + method + " " + target + " " + std::to_string(status) + " " +
                    std::to_string(response->body().size()));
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

void BookServer::Impl::Accept() {
    acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
        if (ec == asio::error::operation_aborted) return;
        if (ec) {
            log("accept failed: " + Describe(ec));
        } else if (open >= Limits::kMaxConnections) {
            log(Peer(socket) + " refused: " + std::to_string(open) + " connections already open");
            beast::error_code ignored;
            socket.close(ignored);
        } else {
            std::make_shared<Session>(std::move(socket), *this)->Start();
        }
        Accept();
    });
}

BookServer::BookServer(BookCatalog catalog, Log log)
    : impl_(std::make_unique<Impl>(std::move(catalog), std::move(log))) {}

BookServer::~BookServer() = default;

void BookServer::Listen(const std::string& address, std::uint16_t port) {
    const std::string where = address + ":" + std::to_string(port);
    beast::error_code ec;
    auto ip = asio::ip::make_address(address, ec);
    if (ec) throw EBookServerError("not an address: " + address);
    tcp::endpoint endpoint(ip, port);
    auto& acceptor = impl_->acceptor;
    acceptor.open(endpoint.protocol(), ec);
    if (ec) throw EBookServerError("cannot open a socket for " + where + ": " + Describe(ec));
#ifdef _WIN32
    // Without this another program could bind the same port over ours and
    // take the book's requests.
    acceptor.set_option(asio::detail::socket_option::boolean<SOL_SOCKET, SO_EXCLUSIVEADDRUSE>(true), ec);
    if (ec) impl_->log("cannot make " + where + " exclusive: " + Describe(ec));
#else
    // A restart finds the port free although old connections linger.
    acceptor.set_option(asio::socket_base::reuse_address(true), ec);
#endif
    acceptor.bind(endpoint, ec);
    if (ec == asio::error::address_in_use || ec == asio::error::access_denied) {
        acceptor.close();
        throw EBookPortTaken(where + " is taken by another program (" + Describe(ec) + ")");
    }
    if (ec) {
        acceptor.close();
        throw EBookServerError("cannot bind " + where + ": " + Describe(ec));
    }
    acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
        acceptor.close();
        throw EBookServerError("cannot listen on " + where + ": " + Describe(ec));
    }
    impl_->log("serving " + std::to_string(impl_->catalog.Files().size()) + " files on " + address + ":" +
               std::to_string(Port()));
}

std::uint16_t BookServer::Port() const {
    beast::error_code ec;
    auto endpoint = impl_->acceptor.local_endpoint(ec);
    return ec ? 0 : endpoint.port();
}

void BookServer::Run() {
    impl_->Accept();
    impl_->io.run();
    impl_->io.restart();
}

void BookServer::Stop() {
    asio::post(impl_->io, [impl = impl_.get()] {
        beast::error_code ignored;
        impl->acceptor.close(ignored);
        impl->io.stop();
    });
}

}  // namespace velmora::book

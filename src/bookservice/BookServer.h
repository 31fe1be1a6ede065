// The book service's HTTP server: the book's files, read-only, on the
// loopback addresses, with the limits of BookCatalog.h. The HTTP parsing is
// Boost.Beast's; what is answered is BookCatalog's, through Respond(), which
// any other listener (the HTTP Server API's on Windows) answers with too.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "BookCatalog.h"

namespace velmora::book {

// Another program holds the address and port.
VELMORA_DECLARE_EXCEPTION(EBookPortTaken, Exception);
// Any other failure to listen.
VELMORA_DECLARE_EXCEPTION(EBookServerError, Exception);
// The address does not exist on this machine (no IPv6, say).
VELMORA_DECLARE_EXCEPTION(EBookAddressMissing, EBookServerError);

// Whether a peer's address ("127.0.0.1", "::1", "::ffff:127.0.0.2") is this
// machine's loopback; nothing else is answered.
bool IsLoopback(const std::string& address);

// One request's whole answer, whichever listener took it.
struct Response {
    int status = 404;
    std::string contentType;
    std::string body;         // empty for HEAD
    std::size_t length = 0;   // the Content-Length: the body's, or for HEAD the file's
    bool allowHeader = false;  // 405: "Allow: GET, HEAD"
};
// Decides with the catalog, reads the file and logs the line of the request:
// "<peer> <method> <target> <status> <bytes sent>". The target is logged
// printable and cut short.
Response Respond(const BookCatalog& catalog, const std::function<void(const std::string&)>& log,
                 const std::string& peer, const std::string& method, std::string_view target, bool head);
// The answer to a request that could not be read; logged as refused.
Response Refuse(const std::function<void(const std::string&)>& log, const std::string& peer, int status,
                const std::string& why);

class BookServer {
public:
    // One line per event: each request ("127.0.0.1:50432 GET /Nav3.html 200
    // 2817"), each refused connection, each failure. Called on the thread
    // that runs Run(), and by Listen() on its caller's.
    using Log = std::function<void(const std::string&)>;

    BookServer(BookCatalog catalog, Log log);
    ~BookServer();
    BookServer(const BookServer&) = delete;
    BookServer& operator=(const BookServer&) = delete;

    // Binds address:port (port 0: any free one); called once for each
    // address served. On Windows no other socket may share the port
    // afterwards. A port found taken is tried again for `patience` (a
    // socket closed just now may hold it a moment longer) before
    // EBookPortTaken.
    void Listen(const std::string& address, std::uint16_t port,
                std::chrono::milliseconds patience = std::chrono::milliseconds(0));
    // The port bound by the first Listen.
    std::uint16_t Port() const;
    // Connections being served now; from any thread.
    std::size_t OpenConnections() const;
    // Serves until Stop().
    void Run();
    // From any thread; Run() returns soon after.
    void Stop();

    struct Impl;  // the connections' shared state, in BookServer.cpp

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace velmora::book

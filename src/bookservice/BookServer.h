// The book service's HTTP server: the book's files, read-only, on one
// loopback address, with the limits of BookCatalog.h. The HTTP parsing is
// Boost.Beast's; what is answered is BookCatalog's.
#pragma once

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

    // Binds address:port (port 0: any free one). On Windows no other socket
    // may share the port afterwards.
    void Listen(const std::string& address, std::uint16_t port);
    // The port bound by Listen.
    std::uint16_t Port() const;
    // Serves until Stop().
    void Run();
    // From any thread; Run() returns soon after.
    void Stop();

    struct Impl;  // the connections' shared state, in BookServer.cpp

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace velmora::book

// The book through the HTTP Server API (http.sys), for a PC where another
// user of that API (a web server, reporting, update or caching services)
// has registered URLs on the book's port. http.sys then holds the port on
// every address, and our own sockets cannot bind it; it shares the port by
// URL instead. The book registers http://localhost:<port>/, a host named
// exactly, which http.sys routes before weak wildcards such as http://*:80/.
// The installer reserves that URL for Local Service, the service's account.
// http.sys parses the requests; what is answered is BookServer's Respond().
// Requests from any address but this machine's loopback are refused.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "bookservice/BookServer.h"

namespace velmora::book {

// The URL the book registers and reserves.
std::wstring HttpSysUrl(std::uint16_t port);

// Lets Local Service register the URL; for the elevated install. Empty on
// success, else why not. RemoveHttpSysReservation undoes it.
std::string ReserveHttpSysUrl(std::uint16_t port);
std::string RemoveHttpSysReservation(std::uint16_t port);

// Who listens on the port over TCP, as "process 1234 (name.exe)", with
// process 4 named as the system's HTTP listener (http.sys); empty when the
// system does not tell.
std::string PortHolder(std::uint16_t port);

class HttpSysListener {
public:
    HttpSysListener(const BookCatalog& catalog, BookServer::Log log);
    ~HttpSysListener();
    HttpSysListener(const HttpSysListener&) = delete;
    HttpSysListener& operator=(const HttpSysListener&) = delete;

    // Registers the URL. EBookPortTaken when http.sys cannot have the port
    // or the URL (another program's), EBookServerError otherwise.
    void Listen(std::uint16_t port);
    // Serves until Stop().
    void Run();
    // From any thread; Run() returns soon after.
    void Stop();

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace velmora::book

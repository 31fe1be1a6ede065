// The book service's request handling, natively and (cross-built) under
// Wine: what a request may reach, decided by the catalog, and the real
// server on a free loopback port fed hostile requests over the wire.
#include <utility>

#include <chrono>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include <boost/asio.hpp>
#include <gtest/gtest.h>

#include "bookservice/BookServer.h"

namespace {

namespace fs = std::filesystem;
namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using velmora::book::Answer;
using velmora::book::BookCatalog;
using velmora::book::BookServer;
using velmora::book::Limits;

void Write(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// A book of four pages and a text in a subfolder, a hidden file, and a
// secret beside the book that nothing may reach.
class BookFolder : public ::testing::Test {
protected:
    void SetUp() override {
        root = fs::temp_directory_path() /
               ("velmora-book-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root / "book" / "sub");
        for (int n = 1; n <= 4; ++n)
            Write(root / "book" / ("Nav" + std::to_string(n) + ".html"),
                  "<html><body>Глава " + std::to_string(n) + std::string(n * 1000, 'x') + "</body></html>\n");
        Write(root / "book" / "sub" / "inner.txt", "inner\n");
        Write(root / "book" / ".hidden", "hidden\n");
        Write(root / "outside.txt", "secret\n");
        std::error_code ec;
        fs::create_symlink(root / "outside.txt", root / "book" / "link.html", ec);  // not on every Windows
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    std::string Book(const std::string& name) {
        std::ifstream in(root / "book" / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    fs::path root;
};

using BookCatalogTest = BookFolder;

TEST_F(BookCatalogTest, OnlyTheBooksPlainFilesAreServed) {
    BookCatalog catalog(root / "book");
    std::vector<std::string> paths;
    for (const auto& [path, file] : catalog.Files()) paths.push_back(path);
    EXPECT_EQ(paths, (std::vector<std::string>{"/Nav1.html", "/Nav2.html", "/Nav3.html", "/Nav4.html",
                                                "/sub/inner.txt"}));
}

TEST_F(BookCatalogTest, HostileRequestsAreRefused) {
    BookCatalog catalog(root / "book");
    struct Case {
        const char* method;
        std::string target;
        int status;
    };
    const Case cases[] = {
        {"GET", "/Nav1.html", 200},
        {"HEAD", "/Nav4.html", 200},
        {"GET", "/Nav3.html?from=contents", 200},
        {"GET", "/sub/inner.txt", 200},
        {"GET", "/Nav%31.html", 200},  // an encoded plain letter is the letter
        // Names exactly as in the book.
        {"GET", "/nav1.html", 404},
        {"GET", "/Nav5.html", 404},
        {"GET", "/NAV1.HTML", 404},
        {"GET", "/Nav1.html.", 404},
        {"GET", "/Nav1.html/", 404},
        // No folder, no listing, nothing hidden, no link out.
        {"GET", "/", 404},
        {"GET", "/sub", 404},
        {"GET", "/sub/", 404},
        {"GET", "/.hidden", 404},
        {"GET", "/link.html", 404},
        // Out of the folder, plainly and encoded.
        {"GET", "/../outside.txt", 404},
        {"GET", "/sub/../../outside.txt", 404},
        {"GET", "/%2e%2e/outside.txt", 404},
        {"GET", "/%2E%2E/outside.txt", 404},
        {"GET", "/sub/%2e%2e/%2e%2e/outside.txt", 404},
        {"GET", "/./Nav1.html", 404},
        {"GET", "//Nav1.html", 404},
        {"GET", "/%2e%2e%2foutside.txt", 400},
        {"GET", "/..%2foutside.txt", 400},
        {"GET", "/sub%2finner.txt", 400},
        {"GET", "/sub%2Finner.txt", 400},
        {"GET", "/..\\outside.txt", 400},
        {"GET", "/..%5coutside.txt", 400},
        {"GET", "/..%5Coutside.txt", 400},
        {"GET", "/C:%5cWindows%5cwin.ini", 400},
        {"GET", "/Nav1.html%00", 400},
        {"GET", "/Nav1.html%0a", 400},
        {"GET", "/Nav%01.html", 400},
        {"GET", "/Nav1.html%", 400},
        {"GET", "/Nav1.html%2", 400},
        {"GET", "/Nav1.html%zz", 400},
        {"GET", "/%252e%252e/outside.txt", 404},  // decoded once, never twice
        // Origin form only.
        {"GET", "http://127.0.0.1/Nav1.html", 400},
        {"GET", "Nav1.html", 400},
        {"GET", "*", 400},
        {"GET", "", 400},
        {"GET", "/Nav1.html#top", 400},
        {"GET", "/" + std::string(Limits::kMaxTargetBytes, 'a'), 414},
        // Reading only.
        {"POST", "/Nav1.html", 405},
        {"PUT", "/new.html", 405},
        {"DELETE", "/Nav1.html", 405},
        {"OPTIONS", "*", 405},
        {"TRACE", "/Nav1.html", 405},
        {"CONNECT", "127.0.0.1:80", 405},
        {"get", "/Nav1.html", 405},
    };
    for (const Case& c : cases) {
        Answer answer = catalog.Decide(c.method, c.target);
        EXPECT_EQ(answer.status, c.status) << c.method << " " << c.target.substr(0, 80);
        if (answer.status == 200) {
            EXPECT_EQ(answer.file.lexically_relative(root / "book").begin()->string().find(".."), std::string::npos)
                << answer.file;
        }
    }
}

TEST_F(BookCatalogTest, ContentTypesFollowTheExtension) {
    EXPECT_EQ(BookCatalog::ContentTypeFor("/Nav1.html"), "text/html; charset=utf-8");
    EXPECT_EQ(BookCatalog::ContentTypeFor("/a/B.PNG"), "image/png");
    EXPECT_EQ(BookCatalog::ContentTypeFor("/style.css"), "text/css; charset=utf-8");
    EXPECT_EQ(BookCatalog::ContentTypeFor("/map.svg"), "image/svg+xml");
    EXPECT_EQ(BookCatalog::ContentTypeFor("/a.b/noext"), "application/octet-stream");
    EXPECT_EQ(BookCatalog::ContentTypeFor("/Nav1.exe"), "application/octet-stream");
}

TEST_F(BookCatalogTest, AFolderWithoutPagesIsRefused) {
    EXPECT_THROW(BookCatalog(root / "missing"), velmora::book::EBookFolderError);
    fs::create_directories(root / "empty");
    EXPECT_THROW(BookCatalog(root / "empty"), velmora::book::EBookFolderError);
}

// ------------------------------------------------------------ over the wire

struct Reply {
    int status = 0;  // 0: the connection closed without an answer
    std::string headers;
    std::string body;
};

class BookServerTest : public BookFolder {
protected:
    void SetUp() override {
        BookFolder::SetUp();
        server = std::make_unique<BookServer>(BookCatalog(root / "book"), [this](const std::string& line) {
            std::lock_guard<std::mutex> lock(mutex);
            log.push_back(line);
        });
        server->Listen("127.0.0.1", 0);
        port = server->Port();
        thread = std::thread([this] { server->Run(); });
    }
    void TearDown() override {
        server->Stop();
        thread.join();
        server.reset();
        BookFolder::TearDown();
    }

    tcp::socket Connect() {
        tcp::socket socket(io);
        socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
        return socket;
    }

    // Sends the bytes as they are and reads the first answer.
    Reply Send(const std::string& request) {
        tcp::socket socket = Connect();
        boost::system::error_code ec;
        asio::write(socket, asio::buffer(request), ec);
        std::string received;
        char chunk[4096];
        for (;;) {
            std::size_t n = socket.read_some(asio::buffer(chunk), ec);
            received.append(chunk, n);
            if (ec) break;
            auto end = received.find("\r\n\r\n");
            if (end != std::string::npos) {
                auto length = received.find("Content-Length: ");
                std::size_t want = length == std::string::npos ? 0 : std::stoul(received.substr(length + 16));
                if (request.rfind("HEAD", 0) == 0 || received.size() >= end + 4 + want) break;
            }
        }
        Reply reply;
        if (received.rfind("HTTP/1.1 ", 0) != 0) return reply;
        reply.status = std::stoi(received.substr(9, 3));
        auto end = received.find("\r\n\r\n");
        reply.headers = received.substr(0, end);
        if (end != std::string::npos) reply.body = received.substr(end + 4);
        return reply;
    }
    static std::string Get(const std::string& target, const std::string& method = "GET") {
        return method + " " + target + " HTTP/1.1\r\nHost: localhost\r\n\r\n";
    }
    std::vector<std::string> Log() {
        std::lock_guard<std::mutex> lock(mutex);
        return log;
    }

    asio::io_context io;
    std::unique_ptr<BookServer> server;
    std::thread thread;
    std::uint16_t port = 0;
    std::mutex mutex;
    std::vector<std::string> log;
};

TEST_F(BookServerTest, ServesEachChapterByteForByteWithItsType) {
    for (int n = 1; n <= 4; ++n) {
        const std::string name = "Nav" + std::to_string(n) + ".html";
        Reply reply = Send(Get("/" + name));
        EXPECT_EQ(reply.status, 200) << name;
        EXPECT_EQ(reply.body, Book(name)) << name;
        EXPECT_NE(reply.headers.find("Content-Type: text/html; charset=utf-8"), std::string::npos) << reply.headers;
    }
    Reply head = Send(Get("/Nav2.html", "HEAD"));
    EXPECT_EQ(head.status, 200);
    EXPECT_TRUE(head.body.empty());
    EXPECT_NE(head.headers.find("Content-Length: " + std::to_string(Book("Nav2.html").size())), std::string::npos);
    int logged = 0;
    for (const std::string& line : Log()) logged += line.find(" GET /Nav3.html 200 ") != std::string::npos;
    EXPECT_EQ(logged, 1);
}

TEST_F(BookServerTest, HostileRequestsGetNothingOfTheBookOrBeyond) {
    const std::string longTarget = "/" + std::string(3 * Limits::kMaxHeaderBytes, 'a');
    std::string manyHeaders = "GET /Nav1.html HTTP/1.1\r\nHost: localhost\r\n";
    for (int i = 0; i < 400; ++i) manyHeaders += "X-Filler-" + std::to_string(i) + ": " + std::string(40, 'z') + "\r\n";
    manyHeaders += "\r\n";
    struct Case {
        std::string request;
        int status;
    };
    const Case cases[] = {
        {Get("/../outside.txt"), 404},
        {Get("/%2e%2e/outside.txt"), 404},
        {Get("/%2e%2e%2foutside.txt"), 400},
        {Get("/..%5coutside.txt"), 400},
        {Get("/..\\outside.txt"), 400},
        {Get("/sub%2finner.txt"), 400},
        {Get("/"), 404},
        {Get("/sub/"), 404},
        {Get("/link.html"), 404},
        {Get("/Nav1.html%00"), 400},
        {Get("http://127.0.0.1/Nav1.html"), 400},
        {Get(longTarget), 431},
        {manyHeaders, 431},
        {Get("/Nav1.html", "POST"), 405},
        {Get("/Nav1.html", "DELETE"), 405},
        {Get("/Nav1.html", "OPTIONS"), 405},
        {"PUT /new.html HTTP/1.1\r\nHost: localhost\r\nContent-Length: 5\r\n\r\nhello", 413},
        {"GET /Nav1.html HTTP/1.1\r\nHost: localhost\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n", 413},
        {"HELLO\r\n\r\n", 400},
        {"GET /Nav1.html HTTP/9.9\r\n\r\n", 400},
        {"GET /Nav1.html\r\n\r\n", 400},
    };
    for (const Case& c : cases) {
        Reply reply = Send(c.request);
        EXPECT_EQ(reply.status, c.status) << c.request.substr(0, 80);
        EXPECT_EQ(reply.body.find("secret"), std::string::npos) << c.request.substr(0, 80);
        EXPECT_EQ(reply.body.find("inner"), std::string::npos) << c.request.substr(0, 80);
        EXPECT_EQ(reply.body.find("Глава"), std::string::npos) << c.request.substr(0, 80);
        if (c.status == 405) {
            EXPECT_NE(reply.headers.find("Allow: GET, HEAD"), std::string::npos);
        }
    }
    EXPECT_FALSE(fs::exists(root / "book" / "new.html"));
    // Still serving after all that.
    EXPECT_EQ(Send(Get("/Nav1.html")).status, 200);
}

// Whether the condition holds before the deadline, asked again and again.
template <typename Condition>
bool Eventually(Condition condition, std::chrono::seconds within = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + within;
    for (;;) {
        if (condition()) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

TEST_F(BookServerTest, ConnectionsBeyondTheLimitAreClosedAndTheServiceGoesOn) {
    const std::size_t attempted = Limits::kMaxConnections + 24;
    std::vector<tcp::socket> sockets;
    for (std::size_t i = 0; i < attempted; ++i) sockets.push_back(Connect());
    const auto refusedLines = [this] {
        int refused = 0;
        for (const std::string& line : Log()) refused += line.find("connections already open") != std::string::npos;
        return refused;
    };
    // A socket the server closed stays closed; one it keeps would block.
    const auto stillOpen = [&sockets] {
        std::size_t open = 0;
        for (tcp::socket& socket : sockets) {
            socket.non_blocking(true);
            char byte;
            boost::system::error_code ec;
            socket.read_some(asio::buffer(&byte, 1), ec);
            open += ec == asio::error::would_block;
        }
        return open;
    };
    EXPECT_TRUE(Eventually([&] {
        return refusedLines() == static_cast<int>(attempted - Limits::kMaxConnections) &&
               stillOpen() == Limits::kMaxConnections;
    })) << stillOpen() << " open, " << refusedLines() << " refused";
    // The ones kept open are served once their places are free.
    for (tcp::socket& socket : sockets) socket.close();
    EXPECT_TRUE(Eventually([this] { return server->OpenConnections() == 0; }));
    std::vector<std::thread> clients;
    std::atomic<int> served{0};
    for (std::size_t i = 0; i < Limits::kMaxConnections; ++i)
        clients.emplace_back([this, &served] { served += Send(Get("/Nav2.html")).status == 200; });
    for (auto& client : clients) client.join();
    EXPECT_EQ(served, static_cast<int>(Limits::kMaxConnections));
    EXPECT_EQ(refusedLines(), static_cast<int>(attempted - Limits::kMaxConnections));
}

TEST_F(BookServerTest, APortHeldByAnotherProgramIsReportedAsTaken) {
    BookServer second(BookCatalog(root / "book"), [](const std::string&) {});
    try {
        second.Listen("127.0.0.1", port);
        FAIL() << "a second server bound the port in use";
    } catch (const velmora::book::EBookPortTaken& error) {
        EXPECT_NE(error.Message().find("127.0.0.1:" + std::to_string(port) + " is taken by another program"),
                  std::string::npos)
            << error.Message();
    }
}

TEST_F(BookServerTest, BothLoopbackAddressesServeTheBookOnOnePort) {
    BookServer dual(BookCatalog(root / "book"), [](const std::string&) {});
    dual.Listen("127.0.0.1", 0);
    try {
        dual.Listen("::1", dual.Port());
    } catch (const velmora::book::EBookAddressMissing&) {
        GTEST_SKIP() << "this machine has no IPv6 loopback";
    }
    std::thread running([&dual] { dual.Run(); });
    for (const char* address : {"127.0.0.1", "::1"}) {
        tcp::socket socket(io);
        socket.connect(tcp::endpoint(asio::ip::make_address(address), dual.Port()));
        asio::write(socket, asio::buffer(Get("/Nav1.html")));
        std::string received;
        boost::system::error_code ec;
        char chunk[4096];
        while (received.find("</html>") == std::string::npos && !ec)
            received.append(chunk, socket.read_some(asio::buffer(chunk), ec));
        EXPECT_EQ(received.rfind("HTTP/1.1 200 ", 0), 0u) << address;
        EXPECT_NE(received.find(Book("Nav1.html")), std::string::npos) << address;
    }
    dual.Stop();
    running.join();
}

TEST(BookServerPeers, OnlyThisMachinesLoopbackIsAnswered) {
    const struct {
        const char* address;
        bool loopback;
    } cases[] = {
        {"127.0.0.1", true},      {"127.5.6.7", true},     {"::1", true},          {"::ffff:127.0.0.1", true},
        {"192.168.1.20", false},  {"10.0.0.1", false},     {"0.0.0.0", false},     {"::", false},
        {"fe80::1", false},       {"::ffff:10.0.0.1", false}, {"2001:db8::1", false}, {"localhost", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(velmora::book::IsLoopback(c.address), c.loopback) << c.address;
}

TEST_F(BookServerTest, APortFreedWhileWaitingIsTakenAfterAll) {
    // Held a moment longer, as by a service that has just stopped.
    std::thread release([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        server->Stop();
    });
    BookServer next(BookCatalog(root / "book"), [](const std::string&) {});
    EXPECT_NO_THROW(next.Listen("127.0.0.1", port, std::chrono::seconds(10)));
    EXPECT_EQ(next.Port(), port);
    release.join();
    // Without patience the port still counts as taken at once.
    BookServer third(BookCatalog(root / "book"), [](const std::string&) {});
    EXPECT_THROW(third.Listen("127.0.0.1", port), velmora::book::EBookPortTaken);
}

}  // namespace

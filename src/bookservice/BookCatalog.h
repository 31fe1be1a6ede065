// What the book service answers, decided without any network or system code
// so that the same rules are built and tested on every machine: the book is
// the fixed set of files found in its folder when the service starts, a
// request names one of them exactly or gets nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "base/Exceptions.h"

namespace velmora::book {

// The book's folder cannot be read, or holds nothing to serve.
VELMORA_DECLARE_EXCEPTION(EBookFolderError, Exception);

// Bounds on what one client can make the service hold.
struct Limits {
    // Request line and headers together; a request with a body is refused.
    static constexpr std::size_t kMaxHeaderBytes = 8 * 1024;
    // Longest request target (path and query) accepted.
    static constexpr std::size_t kMaxTargetBytes = 2 * 1024;
    // Connections open at once; one more is closed unanswered.
    static constexpr std::size_t kMaxConnections = 16;
    // Requests on one kept-alive connection.
    static constexpr unsigned kMaxRequestsPerConnection = 100;
    // A connection that sends nothing for this long is closed.
    static constexpr unsigned kIdleSeconds = 10;
    // Files larger than this are not part of the book.
    static constexpr std::uintmax_t kMaxFileBytes = 16 * 1024 * 1024;
};

// The answer to one request: a status, and for 200 the file and its type.
struct Answer {
    int status = 404;
    std::filesystem::path file;
    std::string contentType;
};

class BookCatalog {
public:
    // Reads the folder once. Regular files and folders whose names are plain
    // (letters, digits, '.', '_' and '-', not starting with '.') are the
    // book; links, hidden names and anything else are left out and cannot
    // be asked for.
    explicit BookCatalog(const std::filesystem::path& folder);

    // GET and HEAD of a path that names a book file exactly (after one
    // round of percent-decoding) give 200. Other methods: 405. A target
    // that is not a plain absolute path, has an encoded slash, a backslash
    // or a control character, or is too long: 400 or 414. Anything else,
    // folders and "." or ".." segments included: 404.
    Answer Decide(std::string_view method, std::string_view target) const;

    // The book's files by request path ("/Nav1.html").
    const std::map<std::string, std::filesystem::path>& Files() const { return files_; }

    // The Content-Type for a file name, by its extension.
    static std::string ContentTypeFor(std::string_view name);

private:
    void Scan(const std::filesystem::path& folder, const std::string& prefix, int depth);

    std::map<std::string, std::filesystem::path> files_;
};

}  // namespace velmora::book

#include "BookCatalog.h"

#include <algorithm>
#include <system_error>

namespace velmora::book {

namespace fs = std::filesystem;

namespace {

bool PlainName(std::string_view name) {
    if (name.empty() || name.front() == '.' || name.size() > 255) return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
               c == '-';
    });
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string Utf8(const fs::path& path) {
    std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

bool Forbidden(unsigned char c) { return c < 0x20 || c == 0x7f || c == '\\'; }

// One round of percent-decoding of a path. Fails (false) on a broken
// escape, an encoded slash (it would join two names into one path behind
// the segment check), and on backslashes and control characters, raw or
// encoded.
bool DecodePath(std::string_view raw, std::string& decoded) {
    decoded.clear();
    for (std::size_t i = 0; i < raw.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(raw[i]);
        if (c == '%') {
            if (i + 2 >= raw.size()) return false;
            int high = HexValue(raw[i + 1]), low = HexValue(raw[i + 2]);
            if (high < 0 || low < 0) return false;
            c = static_cast<unsigned char>(high * 16 + low);
            if (c == '/') return false;
            i += 2;
        }
        if (Forbidden(c)) return false;
        decoded.push_back(static_cast<char>(c));
    }
    return true;
}

}  // namespace

BookCatalog::BookCatalog(const fs::path& folder) {
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) throw EBookFolderError("the book folder is missing: " + Utf8(folder));
    Scan(folder, "/", 0);
    if (files_.empty()) throw EBookFolderError("the book folder holds no page: " + Utf8(folder));
}

void BookCatalog::Scan(const fs::path& folder, const std::string& prefix, int depth) {
    if (depth > 8) return;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) throw EBookFolderError("the book folder cannot be read: " + ec.message());
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) throw EBookFolderError("the book folder cannot be read: " + ec.message());
        const fs::directory_entry& entry = *it;
        std::string name = Utf8(entry.path().filename());
        if (!PlainName(name)) continue;
        std::error_code statusError;
        fs::file_status status = entry.symlink_status(statusError);
        if (statusError || fs::is_symlink(status)) continue;
        if (fs::is_directory(status)) {
            Scan(entry.path(), prefix + name + "/", depth + 1);
        } else if (fs::is_regular_file(status) && entry.file_size(statusError) <= Limits::kMaxFileBytes &&
                   !statusError) {
            files_.emplace(prefix + name, entry.path());
        }
    }
}

Answer BookCatalog::Decide(std::string_view method, std::string_view target) const {
    Answer answer;
    if (method != "GET" && method != "HEAD") {
        answer.status = 405;
        return answer;
    }
    if (target.size() > Limits::kMaxTargetBytes) {
        answer.status = 414;
        return answer;
    }
    // Origin form only: "/path[?query]". The query means nothing to a book.
    if (target.empty() || target.front() != '/' || target.find('#') != std::string_view::npos) {
        answer.status = 400;
        return answer;
    }
    std::string_view path = target.substr(0, target.find('?'));
    std::string decoded;
    if (!DecodePath(path, decoded)) {
        answer.status = 400;
        return answer;
    }
    // Names are matched exactly, case included, whatever the file system
    // would make of them.
    auto found = files_.find(decoded);
    if (found == files_.end()) return answer;
    answer.status = 200;
    answer.file = found->second;
    answer.contentType = ContentTypeFor(decoded);
    return answer;
}

std::string BookCatalog::ContentTypeFor(std::string_view name) {
    static const std::pair<std::string_view, std::string_view> kTypes[] = {
        {".html", "text/html; charset=utf-8"}, {".htm", "text/html; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},   {".js", "text/javascript; charset=utf-8"},
        {".png", "image/png"},                 {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},               {".gif", "image/gif"},
        {".svg", "image/svg+xml"},             {".txt", "text/plain; charset=utf-8"},
    };
    std::size_t dot = name.rfind('.');
    std::size_t slash = name.rfind('/');
    if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
        std::string extension(name.substr(dot));
        std::transform(extension.begin(), extension.end(), extension.begin(),
                       [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
        for (const auto& [ext, type] : kTypes)
            if (extension == ext) return std::string(type);
    }
    return "application/octet-stream";
}

}  // namespace velmora::book

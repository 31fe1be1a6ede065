#include "PageDecisions.h"

#include <algorithm>

namespace velmora::reader {

namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (Lower(text[i]) != Lower(prefix[i])) return false;
    return true;
}

bool IsWebScheme(std::string_view uri) { return StartsWithNoCase(uri, "http://") || StartsWithNoCase(uri, "https://"); }

bool IsAttachment(std::string_view disposition) {
    const std::size_t start = disposition.find_first_not_of(" \t\r\n");
    return start != std::string_view::npos && StartsWithNoCase(disposition.substr(start), "attachment");
}

}  // namespace

std::string HostOf(std::string_view uri) {
    const std::size_t scheme = uri.find("://");
    if (scheme == std::string_view::npos) return {};
    std::string_view authority = uri.substr(scheme + 3);
    authority = authority.substr(0, authority.find_first_of("/?#"));
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    if (!authority.empty() && authority.front() == '[') {
        // An IPv6 address keeps its colons; the port follows the bracket.
        authority = authority.substr(0, authority.find(']') + 1);
    } else if (const std::size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
        authority = authority.substr(0, colon);
    }
    std::string host(authority);
    std::transform(host.begin(), host.end(), host.begin(), Lower);
    return host;
}

bool IsOtherHost(const std::string& uri, const std::string& chapterUri) {
    return IsWebScheme(uri) && HostOf(uri) != HostOf(chapterUri);
}

Navigation DecideNavigation(const std::string& uri, bool byReader, const std::string& chapterUri) {
    if (uri == platform::RetryLink) return Navigation::Retry;
    if (byReader && IsOtherHost(uri, chapterUri)) return Navigation::OpenOutside;
    return Navigation::Allow;
}

NewWindow DecideNewWindow(const std::string& uri, bool byReader, const std::string& chapterUri) {
    if (!IsOtherHost(uri, chapterUri)) return NewWindow::OpenInView;
    return byReader ? NewWindow::OpenOutside : NewWindow::Refuse;
}

std::optional<platform::LoadFailureInfo> DecideResponse(bool mainPage, unsigned status, std::string_view disposition,
                                                        bool mimeSupported, std::string_view mimeType) {
    platform::LoadFailureInfo failure;
    if (mainPage && status >= 400) {
        failure.kind = platform::LoadFailure::HttpStatus;
        failure.httpStatus = static_cast<int>(status);
        return failure;
    }
    if (IsAttachment(disposition) || !mimeSupported) {
        // Nothing a page or a server sends is saved: what cannot be shown is
        // turned away.
        failure.kind = platform::LoadFailure::NotAPage;
        failure.mimeType = std::string(mimeType);
        return failure;
    }
    return std::nullopt;
}

bool ReaderOffers(MenuEntry entry) {
    switch (entry) {
    case MenuEntry::History:
    case MenuEntry::Clipboard:
    case MenuEntry::Print:
    case MenuEntry::Other: return true;
    case MenuEntry::NewWindow:
    case MenuEntry::Save:
    case MenuEntry::Inspect: return false;
    }
    return false;
}

bool MayShowWholeMenu(const std::vector<MenuEntry>& entries) {
    return !entries.empty() && std::all_of(entries.begin(), entries.end(), ReaderOffers);
}

}  // namespace velmora::reader

// What a page may do in the reader, decided without an engine: where a
// navigation may go (links to other hosts leave for the desktop's browser),
// which responses are shown (an error status or a file is a failure, nothing
// is saved), where a link for a new window opens (in the view, never in a
// window of its own), and what a context menu may offer. Each engine asks
// here with what its view reports and carries the answer out in its own
// calls.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/EnginePages.h"

namespace velmora::reader {

enum class Navigation { Allow, Retry, OpenOutside };

// byReader: the reader clicked or submitted (a page's own redirects stay).
Navigation DecideNavigation(const std::string& uri, bool byReader, const std::string& chapterUri);

enum class NewWindow {
    OpenInView,   // the reader has one window: the link opens in the view
    OpenOutside,  // it leads out of the book: the desktop's browser
    Refuse,       // a page's own pop-up to another host: nowhere
};
NewWindow DecideNewWindow(const std::string& uri, bool byReader, const std::string& chapterUri);

// What a response is turned away as; none: it is shown. disposition and
// mimeType may be empty.
std::optional<platform::LoadFailureInfo> DecideResponse(bool mainPage, unsigned status, std::string_view disposition,
                                                        bool mimeSupported, std::string_view mimeType);

// An http(s) address on a host other than the chapter's.
bool IsOtherHost(const std::string& uri, const std::string& chapterUri);
// The host of an address, in lower case; empty when it names none.
std::string HostOf(std::string_view uri);

// The entries of a page's context menu, as far as the reader cares.
enum class MenuEntry {
    History,     // back, forward, stop, reload
    Clipboard,   // cut, copy, paste, select all
    Print,
    Other,       // spelling, input methods and the like
    NewWindow,   // open a link, image or frame in a window of its own
    Save,        // save or download a link, an image, the page
    Inspect,     // the page's source, its inspector or its properties
};
// Whether the reader offers the entry: never a second window, a file saved
// or a look behind the page.
bool ReaderOffers(MenuEntry entry);
// Whether a menu the engine cannot trim may be shown: every entry of it is
// one the reader offers.
bool MayShowWholeMenu(const std::vector<MenuEntry>& entries);

}  // namespace velmora::reader

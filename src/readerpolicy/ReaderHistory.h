// The pages an engine has shown, as far as going back and forward is
// concerned, for an engine whose own history cannot be read (the Windows
// browser control). The reader's rule: going back never reaches the blank
// page the view starts with, so the first chapter of a session is the end of
// the way back.
//
// The engine tells every page its main frame has shown (Shown) and every
// travel through the history it lets go ahead (Travelling) before the page
// of that travel is shown.
#pragma once

#include <string>
#include <vector>

namespace velmora::reader {

class ReaderHistory {
public:
    // The start page an empty address shows; never an entry to go back to.
    static bool IsStartPage(const std::string& uri) { return uri.empty() || uri == "about:blank"; }

    // The main frame shows uri: the next entry after the current one, or the
    // entry a travel was going to.
    void Shown(const std::string& uri);
    // steps: -1 back, +1 forward; the engine goes there next.
    void Travelling(int steps) { travel_ = steps; }

    // There is a page of the reader's behind (or ahead of) the current one.
    bool MayGoBack() const;
    bool MayGoForward() const;

private:
    std::vector<std::string> entries_;
    int at_ = -1;
    int travel_ = 0;
};

}  // namespace velmora::reader

// The history of an engine whose own list cannot be read: where going back
// and forward may lead, and that the blank start page is never one of them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "readerpolicy/ReaderHistory.h"

namespace velmora::reader {
namespace {

TEST(ReaderHistory, GoingBackEndsAtTheFirstChapterOfTheSession) {
    // Each step: a page shown ("" for none), or a travel let through (-1, +1)
    // before the page it leads to; then whether back and forward may go.
    const struct {
        const char* what;
        std::vector<std::string> shown;  // "<" and ">": a travel back or forward
        bool back, forward;
    } cases[] = {
        {"only the blank start", {"about:blank"}, false, false},
        {"the first chapter after the blank start", {"about:blank", "/Nav1.html"}, false, false},
        {"a second chapter", {"about:blank", "/Nav1.html", "/Nav2.html"}, true, false},
        {"back to the first", {"about:blank", "/Nav1.html", "/Nav2.html", "<", "/Nav1.html"}, false, true},
        {"and forward again", {"about:blank", "/Nav1.html", "/Nav2.html", "<", "/Nav1.html", ">", "/Nav2.html"},
         true, false},
        {"a new chapter drops what lay ahead",
         {"about:blank", "/Nav1.html", "/Nav2.html", "<", "/Nav1.html", "/Nav3.html"}, true, false},
        {"the same chapter chosen again is a page of its own",
         {"about:blank", "/Nav1.html", "/Nav1.html"}, true, false},
        {"a travel that arrives elsewhere counts as a new page",
         {"about:blank", "/Nav1.html", "/Nav2.html", "<", "/Nav4.html"}, true, false},
        {"a first chapter with no blank start before it", {"/Nav1.html"}, false, false},
    };
    for (const auto& c : cases) {
        ReaderHistory history;
        for (const std::string& step : c.shown) {
            if (step == "<") history.Travelling(-1);
            else if (step == ">") history.Travelling(1);
            else history.Shown(step);
        }
        EXPECT_EQ(history.MayGoBack(), c.back) << c.what;
        EXPECT_EQ(history.MayGoForward(), c.forward) << c.what;
    }
}

TEST(ReaderHistory, TheStartPageIsTheEmptyAddressAndTheBlankPage) {
    EXPECT_TRUE(ReaderHistory::IsStartPage(""));
    EXPECT_TRUE(ReaderHistory::IsStartPage("about:blank"));
    EXPECT_FALSE(ReaderHistory::IsStartPage("http://localhost/Nav1.html"));
}

}  // namespace
}  // namespace velmora::reader

#include "Invariants.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "program/Unit2.h"
#include "toolkit/controls/Animation.h"
#include "toolkit/controls/ControlAccessibility.h"
#include "toolkit/controls/TabItemContent.h"
#include "toolkit/controls/TabStrip.h"
#include "toolkit/shell/Application.h"

namespace velmora::explorer {

namespace {

using headless::HeadlessWebEngine;
using platform::IAccessibleNode;

const std::string kHost = VELMORA_CHAPTER_HOST;

std::string ChapterAddress(int chapter) { return "http://" + kHost + "/Nav" + std::to_string(chapter) + ".html"; }

void Require(bool holds, const char* invariant, const std::string& detail) {
    if (!holds) throw Broken{invariant, detail};
}

bool Near(int a, int b) { return std::abs(a - b) <= 1; }

std::string Show(const platform::RectI& r) {
    return "(" + std::to_string(r.left) + ", " + std::to_string(r.top) + ", " + std::to_string(r.right) + ", " +
           std::to_string(r.bottom) + ")";
}

bool NearRect(const platform::RectI& a, const platform::RectI& b) {
    return Near(a.left, b.left) && Near(a.top, b.top) && Near(a.right, b.right) && Near(a.bottom, b.bottom);
}

void CheckClose(World& world) {
    const double now = world.host.NowMs();
    if (!world.pendingCloses.empty())
        Require(now - world.pendingCloses.front() <= kCloseBoundMs, "close",
                "the close request of " + std::to_string(world.pendingCloses.front()) +
                    " ms never reached the window's close query");
    if (world.agreedClose)
        Require(now - *world.agreedClose <= kCloseBoundMs, "close",
                "the program still runs " + std::to_string(now - *world.agreedClose) +
                    " ms after its window agreed to close");
    if (world.quit)
        Require(now - *world.quit <= kCloseBoundMs, "close",
                "the program still runs " + std::to_string(now - *world.quit) + " ms after a quit message");
}

// The chapter loads the engine was given, as chapter numbers; anything
// but a chapter's address or the start-up's empty page breaks the rule.
std::vector<int> ChapterLoads(World& world) {
    std::vector<int> loads;
    for (const std::string& line : world.host.CallLog()) {
        if (!line.starts_with("WebEngine.Navigate(\"")) continue;
        const std::size_t close = line.find('"', 20);
        const std::string url = line.substr(20, close - 20);
        if (url.empty()) continue;
        int chapter = 0;
        for (int c = 1; c <= 4; ++c)
            if (url == ChapterAddress(c)) chapter = c;
        Require(chapter != 0, "chapter", "the engine was asked for " + url + ", which is no chapter");
        loads.push_back(chapter);
    }
    return loads;
}

std::string List(const std::vector<int>& v) {
    std::string s = "[";
    for (std::size_t i = 0; i < v.size(); ++i) s += (i ? " " : "") + std::to_string(v[i]);
    return s + "]";
}

void CheckChapters(World& world) {
    const std::vector<int> loads = ChapterLoads(world);
    Require(loads == world.choices, "chapter",
            "chapters chosen " + List(world.choices) + " but chapters loaded " + List(loads));
}

void CheckErrors(World& world) {
    for (const auto& box : world.host.MessageBoxes())
        Require(world.refusalsAllowed && box.caption == "Error", "errors",
                "a box \"" + box.caption + "\" says: " + box.text);
}

void CheckSlide(World& world) {
    TTabControl& tabs = *Form2->TabControl1;
    if (tabs.IsTransitionRunning()) return;
    const int active = tabs.TabIndex();
    int visible = 0;
    for (int i = 0; i < tabs.TabCount(); ++i) {
        TTabItemContent& content = tabs.Tabs(i)->Content();
        if (!content.Visible()) continue;
        ++visible;
        Require(i == active, "slide", "page " + std::to_string(i) + " shows while page " +
                                          std::to_string(active) + " is the active one");
        const RectF area = tabs.PageArea();
        const RectF r = content.BoundsRect();
        Require(std::fabs(r.left - area.left) < 0.5f && std::fabs(r.top - area.top) < 0.5f &&
                    std::fabs(r.Width() - area.Width()) < 0.5f && std::fabs(r.Height() - area.Height()) < 0.5f,
                "slide", "the active page's content is not over the page area");
    }
    Require(visible == 1, "slide", std::to_string(visible) + " pages show after the slide");

    const platform::WindowHandle display = world.Display();
    if (!display) return;
    const headless::WindowState* d = world.host.Window(display);
    if (d->visible) {
        Require(active == 1, "slide", "the engine's display shows over the table of contents");
        // Exactly over the view, focused or not.
        const RectF r = Form2->WebBrowser1->AbsoluteRect();
        const float s = World::Scale();
        const platform::RectI expected{static_cast<int>(std::lround(r.left * s)),
                                       static_cast<int>(std::lround(r.top * s)),
                                       static_cast<int>(std::lround(r.right * s)),
                                       static_cast<int>(std::lround(r.bottom * s))};
        Require(NearRect(d->bounds, expected), "slide",
                "the engine's display lies at " + Show(d->bounds) + ", the web view at " + Show(expected));
    } else if (!Application->Terminating()) {
        Require(active != 1, "slide", "the reader page is active but the engine's display is hidden");
    }
}

void CheckTimers(World& world) {
    const AnimationClock& clock = AnimationClock::Instance();
    Require(clock.TimerActive() == (clock.RunningCount() > 0), "timers",
            "the animation timer " + std::string(clock.TimerActive() ? "runs" : "is gone") + " with " +
                std::to_string(clock.RunningCount()) + " animations running");
    if (!Form2->TabControl1->IsTransitionRunning())
        Require(clock.RunningCount() == 0, "timers",
                std::to_string(clock.RunningCount()) + " animations run without a slide");
    const std::size_t allowed = (clock.TimerActive() ? 1u : 0u) + (Application->ActionUpdateTimer() ? 1u : 0u);
    Require(world.host.LiveTimerCount() <= allowed, "timers",
            std::to_string(world.host.LiveTimerCount()) + " timers live, " + std::to_string(allowed) + " explained");
    if (Application->Terminating())
        Require(world.host.LiveTimerCount() == 0, "timers", "timers live while the program winds down");
}

// Every control of the window: the tree of children and the pages' contents.
std::set<TControl*> Controls() {
    std::set<TControl*> all;
    std::vector<TControl*> todo{&Form2->ClientArea()};
    while (!todo.empty()) {
        TControl* c = todo.back();
        todo.pop_back();
        if (!all.insert(c).second) continue;
        for (TControl* child : c->Controls()) todo.push_back(child);
        if (auto* page = dynamic_cast<TTabItem*>(c)) todo.push_back(&page->Content());
        if (auto* tabs = dynamic_cast<TTabControl*>(c)) todo.push_back(&tabs->Strip());
    }
    return all;
}

void CheckFocus(World& world) {
    const std::set<TControl*> all = Controls();
    if (TControl* told = Form2->AccessibleFocus())
        Require(all.count(told) == 1 && told->IsVisibleInTree(), "focus",
                "a screen reader is told the focus is on " + told->Name() + ", which is gone or hidden");
    TControl* focused = Form2->Focused();
    if (!focused) return;
    Require(all.count(focused) == 1, "focus", "the focused control is not one of the window's");
    Require(focused->IsVisibleInTree(), "focus",
            "the focused control " + focused->Name() + " is hidden");
    Require(focused->CanFocus(), "focus", "the focused control " + focused->Name() + " cannot take focus");
}

void CheckAccessibility(World& world) {
    IAccessibleNode* root = world.host.Accessibility().Root(world.mainWindow);
    Require(root == &Form2->ClientArea().Accessible(), "a11y", "the window's published tree is not its own");
    const std::set<TControl*> all = Controls();
    std::set<TControl*> seen;
    std::vector<IAccessibleNode*> todo{root};
    const float s = World::Scale();
    while (!todo.empty()) {
        IAccessibleNode* node = todo.back();
        todo.pop_back();
        auto* mine = dynamic_cast<ControlAccessible*>(node);
        Require(mine != nullptr, "a11y", "a node of the tree belongs to no control");
        TControl& control = mine->Control();
        const std::string name = control.Name().empty() ? "(unnamed)" : control.Name();
        Require(all.count(&control) == 1, "a11y", "the node of " + name + " outlives its control");
        Require(seen.insert(&control).second, "a11y", name + " appears twice in the tree");
        for (IAccessibleNode* child : node->Children()) {
            Require(child->Parent() == node, "a11y", "a child of " + name + " names another parent");
            todo.push_back(child);
        }
        if (node == root) continue;
        const unsigned states = node->States();
        const bool showing = control.IsVisibleInTree() && Form2->Visible();
        Require(((states & platform::AccessibleShowing) != 0) == showing, "a11y",
                name + (showing ? " shows but is not told as showing" : " is told as showing while hidden"));
        // Told as focused: the focused control, or where the focus rests
        // for a screen reader while no control has it.
        const bool focused = Form2->AccessibleFocus() == &control;
        Require(((states & platform::AccessibleFocused) != 0) == focused, "a11y",
                name + (focused ? " has the focus but is not told so" : " is told as focused without it"));
        if (auto* page = dynamic_cast<TTabItem*>(&control)) {
            const bool active = Form2->TabControl1->ActiveTab() == page;
            Require(((states & platform::AccessibleSelected) != 0) == active, "a11y",
                    name + (active ? " is the active page but not told as selected" : " is told as selected"));
            Require(node->Name() == page->Text(), "a11y", name + " is told as \"" + node->Name() + "\"");
        }
        if (auto* button = dynamic_cast<TButton*>(&control))
            Require(node->Name() == button->Text(), "a11y", name + " is told as \"" + node->Name() + "\"");
        const RectF r = control.AbsoluteRect();
        const platform::RectI expected{static_cast<int>(std::lround(r.left * s)),
                                       static_cast<int>(std::lround(r.top * s)),
                                       static_cast<int>(std::lround(r.right * s)),
                                       static_cast<int>(std::lround(r.bottom * s))};
        Require(NearRect(node->Bounds(), expected), "a11y",
                name + " is told to lie at " + Show(node->Bounds()) + ", not " + Show(expected));
    }
    for (TControl* control : all)
        if (control->AccessibleRole() != platform::AccessibleRole::None)
            Require(seen.count(control) == 1, "a11y",
                    (control->Name().empty() ? std::string("a control") : control->Name()) +
                        " is missing from the tree");
}

}  // namespace

void CheckInstant(World& world) {
    CheckClose(world);
    CheckChapters(world);
    CheckErrors(world);
    CheckSlide(world);
    CheckTimers(world);
    CheckFocus(world);
    CheckAccessibility(world);
}

void CheckEnd(World& world, double ended) {
    Require(world.attached, "close", "the program ended before its loop ever waited");
    Require(!world.host.Deadlocked(), "close", "the program waited for something that never came");
    Require(world.exitCode == 0, "close", "the program ended with exit code " + std::to_string(world.exitCode));
    Require(world.agreedClose || world.quit, "close", "the program ended without a close or a quit");
    const double reason = std::min(world.agreedClose.value_or(ended), world.quit.value_or(ended));
    Require(ended - reason <= kCloseBoundMs, "close",
            "the program ended " + std::to_string(ended - reason) + " ms after it was asked to");
    Require(world.host.LiveTimerCount() == 0, "timers", "timers outlive the program");
    Require(AnimationClock::Instance().RunningCount() == 0, "timers", "animations outlive the program");
    Require(HeadlessWebEngine::LiveEngines().empty(), "close", "the web engine outlives the program");
    Require(world.host.TopLevelWindows().empty(), "close", "windows outlive the program");
}

}  // namespace velmora::explorer

#include "BrowserPlacements.h"

#include <algorithm>

#include "toolkit/controls/Control.h"
#include "toolkit/controls/WBFactoryService.h"
#include "toolkit/controls/WebBrowser.h"
#include "toolkit/controls/WebBrowserBinding.h"

namespace velmora {

namespace {

// Depth-first walk that stops at target; true if visit said so first.
template <class Visit>
bool WalkUntil(const TControl& node, const TControl& target, Visit& visit, bool& reached) {
    if (&node == &target) {
        reached = true;
        return false;
    }
    if (visit(node)) return true;
    for (const TControl* child : node.Controls()) {
        if (WalkUntil(*child, target, visit, reached)) return true;
        if (reached) return false;
    }
    return false;
}

}  // namespace

platform::WindowHandle BrowserPlacements::DisplayOf(const TControl& view) const {
    for (const WebBrowserBinding* binding : TWBFactoryService::Instance().Bindings())
        if (&binding->View() == &view && binding->MainWindow() == &form_) return binding->Display();
    return 0;
}

bool BrowserPlacements::Empty() const {
    const auto& bindings = TWBFactoryService::Instance().Bindings();
    return std::none_of(bindings.begin(), bindings.end(), [this](const WebBrowserBinding* binding) {
        return binding->MainWindow() == &form_ && binding->Display() != 0;
    });
}

const TControl* BrowserPlacements::AncestorWithDisplay(const TControl& view) const {
    for (const TControl* c = view.ParentControl(); c; c = c->ParentControl())
        if (DisplayOf(*c) != 0) return c;
    return nullptr;
}

bool BrowserPlacements::HasDisplayBefore(const TControl& view) const {
    const TControl* top = &view;
    while (top->ParentControl()) top = top->ParentControl();
    auto hasDisplay = [this](const TControl& c) { return DisplayOf(c) != 0; };
    bool reached = false;
    return WalkUntil(*top, view, hasDisplay, reached);
}

}  // namespace velmora

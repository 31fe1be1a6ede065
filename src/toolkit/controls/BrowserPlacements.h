// Which web views of one main window own a native display, and which window
// that display is. Native windows sit above everything the toolkit draws, so
// stacking and placement decisions need to see all of them at once. Nothing
// is kept here: the answers come from the web view service's live bindings,
// the one list of web views, so they cannot fall out of step with it.
#pragma once

#include "platform/PlatformTypes.h"

namespace velmora {

class TControl;
class IWindowRoot;

class BrowserPlacements {
public:
    explicit BrowserPlacements(const IWindowRoot& form) : form_(form) {}

    // The view's display in this window, or 0.
    platform::WindowHandle DisplayOf(const TControl& view) const;
    // Whether no view has a display in this window.
    bool Empty() const;

    // The nearest ancestor of the view that has a display, or nullptr.
    const TControl* AncestorWithDisplay(const TControl& view) const;
    // Whether a control before the view in the tree's depth-first order has a
    // display of its own.
    bool HasDisplayBefore(const TControl& view) const;

private:
    const IWindowRoot& form_;
};

}  // namespace velmora

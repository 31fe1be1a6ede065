// A form's keyboard focus: the tab order, the focused control, the focus
// announced to assistive technology, and what becomes of focus, capture and
// hover when a control leaves the tree or is hidden.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "CustomForm.h"

namespace velmora {

using platform::CurrentPlatform;

namespace {

bool IsInside(const TControl* control, const TControl* ancestor) {
    for (const TControl* c = control; c; c = c->ParentControl())
        if (c == ancestor) return true;
    return false;
}

void CollectTabStops(TControl* control, std::vector<TControl*>& out) {
    std::vector<TControl*> children = control->Controls();
    // Negative orders (never set) go after the numbered ones, in child order.
    std::stable_sort(children.begin(), children.end(), [](TControl* a, TControl* b) {
        auto key = [](TControl* c) { return c->TabOrder() < 0 ? INT32_MAX : c->TabOrder(); };
        return key(a) < key(b);
    });
    for (TControl* c : children) {
        if (!c->Visible()) continue;
        if (c->CanFocus() && c->TabStop()) out.push_back(c);
        CollectTabStops(c, out);
    }
}

}  // namespace

std::vector<TControl*> TCustomForm::TabOrderList() {
    std::vector<TControl*> list;
    CollectTabStops(clientArea_.get(), list);
    return list;
}

void TCustomForm::SetFocused(TControl* control) {
    if (control == focused_) return;
    if (control && control->Root() != this) return;
    TControl* old = focused_;
    focused_ = control;
    if (old) {
        old->DoExit();
        old->Repaint();
    }
    if (focused_ == control && control) {
        control->DoEnter();
        control->Repaint();
    }
    AccessibleFocusMayHaveMoved();
}

namespace {
TControl* FindFocusRest(TControl& control) {
    if (!control.Visible() || control.IsDestroying()) return nullptr;
    if (TControl* rest = control.AccessibleFocusRest()) return rest;
    for (TControl* child : control.Controls())
        if (TControl* rest = FindFocusRest(*child)) return rest;
    return nullptr;
}
}  // namespace

TControl* TCustomForm::AccessibleFocus() const {
    if (focused_) return focused_;
    return clientArea_ ? FindFocusRest(*clientArea_) : nullptr;
}

void TCustomForm::AccessibleFocusMayHaveMoved() {
    TControl* now = AccessibleFocus();
    TControl* before = announcedFocus_.Get();
    if (now == before) return;
    announcedFocus_ = now;
    // The loss first: a screen reader speaks the last focus it heard.
    if (before) before->AnnounceAccessible(platform::AccessibleChange::States);
    if (now) now->AnnounceAccessible(platform::AccessibleChange::States);
}

void TCustomForm::SelectNext(bool forward) {
    std::vector<TControl*> list = TabOrderList();
    if (list.empty()) return;
    const int n = static_cast<int>(list.size());
    auto it = std::find(list.begin(), list.end(), focused_);
    int next;
    if (it == list.end()) {
        next = forward ? 0 : n - 1;
    } else {
        int index = static_cast<int>(it - list.begin());
        next = forward ? (index + 1) % n : (index + n - 1) % n;
    }
    TControl* target = list[static_cast<std::size_t>(next)];
    focusMove_ = forward ? TFocusMove::Forward : TFocusMove::Backward;
    struct Reset {
        TFocusMove& move;
        ~Reset() { move = TFocusMove::Direct; }
    } reset{focusMove_};
    // The only tab stop is entered again: a control with stops of its own
    // (the web view's page) starts over at its first or last one.
    if (target == focused_)
        target->DoEnter();
    else
        target->SetFocus();
}

void TCustomForm::ControlRemoved(TControl* control) {
    if (focused_ && IsInside(focused_, control)) SetFocused(nullptr);
    if (captured_ && IsInside(captured_, control)) {
        captured_ = nullptr;
        if (handle_) CurrentPlatform().ReleaseMouseCapture();
    }
    if (hovered_ && IsInside(hovered_, control)) hovered_ = nullptr;
    if (touchTarget_ && IsInside(touchTarget_, control)) touchTarget_ = nullptr;
}

void TCustomForm::ControlHidden(TControl* control) {
    if (focused_ && IsInside(focused_, control)) SetFocused(nullptr);
}

}  // namespace velmora

/*
 * Each view owns one binding from the web view service: it is made in the constructor, released
 * through the service in the destructor and swapped in RecreateBinding. Layout, visibility and
 * parent changes all end in UpdateContentFromControl, which makes sure a binding exists and has it
 * place its display. holdPlacement_ lets ParentChanged toggle Visible without placing the display
 * once per step. Focus entry, exit and return are passed on to the engine, with the window's
 * direction of focus movement chosen as the engine's entry point.
 */
#include "WebBrowser.h"

#include "toolkit/controls/Theme.h"
#include "toolkit/controls/WBFactoryService.h"
#include "toolkit/controls/WebBrowserBinding.h"
#include "toolkit/controls/WindowRoot.h"

namespace velmora {

const ClassInfo& TWebBrowser::StaticClassInfo() {
    static const ClassInfo info{
        .name = "TWebBrowser",
        .parent = &TControl::StaticClassInfo(),
        .factory = [](Component* owner) -> Component* { return new TWebBrowser(owner); },
        .isComponent = true,
        .properties =
            {
                prop::String("URL", &TWebBrowser::SetURL),
                prop::Boolean("EnableCaching", &TWebBrowser::SetEnableCaching),
                prop::Event("OnDidStartLoad", &TWebBrowser::OnDidStartLoad),
                prop::Event("OnDidFinishLoad", &TWebBrowser::OnDidFinishLoad),
                prop::Event("OnDidFailLoadWithError", &TWebBrowser::OnDidFailLoadWithError),
                prop::Event("OnShouldStartLoadWithRequest", &TWebBrowser::OnShouldStartLoadWithRequest),
            },
    };
    return info;
}

TWebBrowser::TWebBrowser(Component* owner) : TControl(owner) {
    SetCanFocus(true);
    // The binding is made before any property is read, so it starts with enableCaching_ at its
    // default of true; a later SetEnableCaching passes the value on to it.
    binding_ = TWBFactoryService::Instance().CreateBinding(*this, enableCaching_);
}

TWebBrowser::~TWebBrowser() {
    // Marked first so that the IsDestroying checks in placement and focus return early while the
    // engine is being closed.
    BeginDestruction();
    TWBFactoryService::Instance().ReleaseBinding(binding_);
}

std::string TWebBrowser::URL() const { return binding_ ? binding_->CurrentURL() : url_; }

void TWebBrowser::SetURL(const std::string& url) {
    if (url != url_) url_ = url;
    // Every assignment loads, the same address included: choosing a page
    // again is how the reader reloads it.
    EnsureBinding();
    binding_->Navigate(url);
}

bool TWebBrowser::EnableCaching() const { return binding_ ? binding_->Caching() : enableCaching_; }

void TWebBrowser::SetEnableCaching(bool enable) {
    // The stored flag is kept too, so a binding created later by EnsureBinding or RecreateBinding
    // starts with the same setting.
    if (enable == enableCaching_) return;
    enableCaching_ = enable;
    if (binding_) binding_->SetCaching(enable);
}

void TWebBrowser::UpdateContentFromControl() {
    // Skipped while ParentChanged is toggling Visible; it places once at its end instead.
    if (holdPlacement_ || IsDestroying()) return;
    EnsureBinding();
    binding_->UpdateContentFromControl();
}

void TWebBrowser::EnsureBinding() {
    // Only a failed re-creation leaves the view without one; the next use
    // tries again rather than silently dropping a load.
    if (!binding_) binding_ = TWBFactoryService::Instance().CreateBinding(*this, enableCaching_);
}

void TWebBrowser::RecreateBinding() {
    auto& service = TWBFactoryService::Instance();
    // If CreateBinding throws here, binding_ stays empty and EnsureBinding tries again on the next
    // use.
    service.ReleaseBinding(binding_);
    binding_ = service.CreateBinding(*this, enableCaching_);
    // Placing first lets the new binding create its display in the window before the stored
    // address is loaded.
    UpdateContentFromControl();
    binding_->Navigate(url_);
}

void TWebBrowser::AbsoluteChanged() {
    TControl::AbsoluteChanged();
    UpdateContentFromControl();
}

void TWebBrowser::VisibilityChanged() {
    TControl::VisibilityChanged();
    UpdateContentFromControl();
}

void TWebBrowser::ParentChanged() {
    TControl::ParentChanged();
    // While the window is being built the tree is still incomplete; the
    // loader's parent assignments are not moves.
    const IWindowRoot* form = Root();
    // Also skipped while this view or its window is still being loaded or destroyed.
    if (IsLoading() || IsDestroying() || (form && form->WindowComponent().IsLoading())) return;
    holdPlacement_ = true;
    // If SetVisible throws, the hold is lifted before rethrowing so that later placements are not
    // blocked for good.
    try {
        if (ParentControl()) {
            SetVisible(savedVisible_);
        } else {
            // Leaving the tree saves the current Visible value and hides the view; a later
            // reattachment restores that saved value.
            savedVisible_ = Visible();
            SetVisible(false);
        }
    } catch (...) {
        holdPlacement_ = false;
        throw;
    }
    holdPlacement_ = false;
    UpdateContentFromControl();
}

// ---------------------------------------------------------------- focus

void TWebBrowser::DoEnter() {
    TControl::DoEnter();
    if (IsDestroying()) return;
    Repaint();  // the header's focus mark
    const IWindowRoot* window = Root();
    // Without a window the move counts as Direct, which keeps the engine's own focus position.
    // Tabbing forward enters the page at its first element, tabbing backward at its last.
    const TFocusMove move = window ? window->FocusMove() : TFocusMove::Direct;
    if (binding_)
        binding_->TakeFocus(move == TFocusMove::Forward    ? platform::EngineFocusEntry::First
                            : move == TFocusMove::Backward ? platform::EngineFocusEntry::Last
                                                           : platform::EngineFocusEntry::Keep);
}

void TWebBrowser::DoExit() {
    TControl::DoExit();
    if (IsDestroying()) return;
    if (binding_) binding_->ReleaseFocus();
    Repaint();
}

void TWebBrowser::WindowFocusReturned() {
    if (binding_ && !IsDestroying()) binding_->TakeFocus(platform::EngineFocusEntry::Keep);
}

// ---------------------------------------------------------------- accessibility

platform::AccessibleRole TWebBrowser::AccessibleRole() const { return platform::AccessibleRole::Embedded; }
platform::WindowHandle TWebBrowser::AccessibleEmbeddedWindow() const {
    // 0 when there is no binding.
    return binding_ ? binding_->Display() : 0;
}

}  // namespace velmora

// A form's input: mouse messages go to the control under the pointer or to
// the one holding the capture, keys to the focused control and then up its
// ancestors, touches to the control where they began.
#include <cmath>

#include "CustomForm.h"

namespace velmora {

using platform::CurrentPlatform;
using platform::Message;
using platform::MessageKind;

void TCustomForm::RouteMouse(const Message& message) {
    auto& p = CurrentPlatform();
    if (message.kind == MessageKind::MouseLeave) {
        if (!captured_) SetHovered(nullptr);
        return;
    }
    const PointF at = ToUnits(message.point);
    TControl* hit = clientArea_->ObjectAtPoint(at);

    if (message.kind == MessageKind::MouseWheel) {
        bool handled = false;
        for (TControl* c = hit; c && !handled; c = c->ParentControl()) c->MouseWheel(message.shift, message.wheelDelta, handled);
        return;
    }

    // While a control holds the capture it is the only one that hovers.
    SetHovered(captured_ ? (hit == captured_ ? captured_ : nullptr) : hit);

    TControl* target = captured_ ? captured_ : hit;
    if (!target) return;
    const PointF local = target->AbsoluteToLocal(at);
    switch (message.kind) {
    case MessageKind::MouseDown:
        if (!captured_) {
            captured_ = target;
            captureButton_ = message.button;
            if (handle_) p.SetMouseCapture(handle_);
        }
        target->MouseDown(message.button, message.shift, local.x, local.y, message.clickCount);
        break;
    case MessageKind::MouseMove: target->MouseMove(message.shift, local.x, local.y); break;
    case MessageKind::MouseUp:
        if (captured_ && message.button == captureButton_) {
            captured_ = nullptr;
            if (handle_) p.ReleaseMouseCapture();
        }
        target->MouseUp(message.button, message.shift, local.x, local.y);
        // The pointer may have left the control while it held the capture.
        if (!captured_) SetHovered(hit);
        break;
    default: break;
    }
}

void TCustomForm::SetHovered(TControl* control) {
    if (control == hovered_) return;
    TControl* old = hovered_;
    hovered_ = control;
    if (old) old->MouseLeave();
    if (hovered_) hovered_->MouseEnter();
}

void TCustomForm::RouteKey(const Message& message) {
    platform::Key key = message.kind == MessageKind::KeyDown ? message.key : platform::Key::None;
    char32_t character = message.character;
    const unsigned shift = message.shift;
    if (focused_) {
        focused_->KeyDown(key, character, shift);
        if (message.kind == MessageKind::Char) return;
        // The focused control may have gone in its handler; ask the form again.
        for (TControl* c = focused_ ? focused_->ParentControl() : nullptr; c && key != platform::Key::None;
             c = c->ParentControl())
            c->DialogKey(key, shift);
    }
    if (key == platform::Key::Tab && !(shift & (platform::ShiftCtrl | platform::ShiftAlt)))
        SelectNext(!(shift & platform::ShiftShift));
}

void TCustomForm::RouteTouch(const Message& message) {
    const PointF at = ToUnits(message.point);
    switch (message.kind) {
    case MessageKind::TouchBegin:
        touchTarget_ = clientArea_->ObjectAtPoint(at);
        touchStart_ = at;
        touchIsTap_ = true;
        break;
    case MessageKind::TouchMove:
        if (!touchTarget_) break;
        if (std::fabs(at.x - touchStart_.x) > 1.0f || std::fabs(at.y - touchStart_.y) > 1.0f) touchIsTap_ = false;
        touchTarget_->TouchPan(at.x - touchStart_.x, at.y - touchStart_.y);
        break;
    case MessageKind::TouchEnd: {
        TControl* target = touchTarget_;
        touchTarget_ = nullptr;
        if (!target) break;
        if (std::fabs(at.x - touchStart_.x) > 1.0f || std::fabs(at.y - touchStart_.y) > 1.0f) touchIsTap_ = false;
        if (touchIsTap_) {
            PointF local = target->AbsoluteToLocal(at);
            target->Tap(local.x, local.y);
        }
        break;
    }
    default: break;
    }
}

}  // namespace velmora

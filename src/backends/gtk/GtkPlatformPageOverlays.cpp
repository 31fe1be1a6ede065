// The engine's page over a top-level window: the widget that shows it is
// put into the window's overlay above the drawn controls, gets a handle like
// a native child window, and is placed, stacked, hidden and taken out by it.
#include <algorithm>

#include "BenchTrace.h"
#include "GtkPlatform.h"
#include "GtkPlatformRecords.h"
#include "ScaleConversion.h"

namespace velmora::gtk {

using platform::RectI;
using platform::WindowHandle;

WindowHandle GtkPlatform::AttachPageOverlay(GtkWidget* widget, WindowHandle mainWindow, const RectI& bounds) {
    TopLevel* parent = FindGtkWindow(mainWindow);
    if (!parent || !widget) return 0;
    auto entry = std::make_unique<PageOverlay>();
    entry->handle = NewHandle();
    entry->widget = widget;
    entry->parent = mainWindow;
    entry->logicalRect = DeviceToLogicalRect(bounds, ScaleOf(*parent));
    g_object_set_data(G_OBJECT(widget), kHandleKey, HandleToPointer(entry->handle));
    gtk_overlay_add_overlay(GTK_OVERLAY(parent->overlay), widget);
    const WindowHandle handle = entry->handle;
    overlays_.emplace(handle, std::move(entry));
    gtk_widget_show(widget);
    return handle;
}

void GtkPlatform::DetachPageOverlay(WindowHandle handle) {
    auto it = overlays_.find(handle);
    if (it == overlays_.end()) return;
    PageOverlay& d = *it->second;
    g_object_set_data(G_OBJECT(d.widget), kHandleKey, nullptr);
    if (GtkWidget* container = gtk_widget_get_parent(d.widget))
        gtk_container_remove(GTK_CONTAINER(container), d.widget);
    overlays_.erase(it);
}

RectI GtkPlatform::OverlayBounds(const PageOverlay& d) {
    const int scale = ScaleOf(d);
    return {d.logicalRect.left * scale, d.logicalRect.top * scale, d.logicalRect.right * scale,
            d.logicalRect.bottom * scale};
}

void GtkPlatform::HideOverlay(PageOverlay& overlay) {
    // GTK leaves a window without a focus widget when the focused one is
    // hidden, and then no key reaches the drawn controls at all: hand the
    // keyboard back to them first.
    TakeKeyboardFromPage(overlay.widget);
    gtk_widget_hide(overlay.widget);
}

void GtkPlatform::TakeKeyboardFromPage(GtkWidget* widget) {
    PageOverlay* overlay = widget ? FindOverlay(HandleOf(widget)) : nullptr;
    TopLevel* parent = overlay ? FindGtkWindow(overlay->parent) : nullptr;
    if (!parent) return;
    GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(parent->window.get()));
    if (focus && (focus == widget || gtk_widget_is_ancestor(focus, widget))) gtk_widget_grab_focus(parent->area);
}

void GtkPlatform::HidePageOverlay(GtkWidget* widget) {
    if (PageOverlay* overlay = FindOverlay(HandleOf(widget))) HideOverlay(*overlay);
    else if (widget) gtk_widget_hide(widget);
}

void GtkPlatform::UpdateOverlayAllocation(PageOverlay& overlay) {
    if (TopLevel* parent = FindGtkWindow(overlay.parent)) gtk_widget_queue_resize(parent->overlay);
}

void GtkPlatform::PlaceOverlay(PageOverlay& d, const RectI& rect, unsigned flags) {
    // Asked in the parent's device pixels, kept in its logical ones.
    TopLevel* parent = FindGtkWindow(d.parent);
    const int scale = parent ? ScaleOf(*parent) : 1;
    const RectI next = PlacedRect(d.logicalRect, DeviceToLogicalRect(rect, scale), flags);
    if (!(flags & platform::PosNoMove)) VELMORA_BENCH_TRACE_POINT("pos", next.left, next.top);
    if (!(next == d.logicalRect)) {
        d.logicalRect = next;
        UpdateOverlayAllocation(d);
    }
    if (flags & platform::PosShowWindow) gtk_widget_show(d.widget);
    if (flags & platform::PosHideWindow) HideOverlay(d);
}

void GtkPlatform::SetParentWindow(WindowHandle child, WindowHandle parent, bool toBottom) {
    PageOverlay* c = FindOverlay(child);
    if (!c) return;
    // A page overlay asked into another one goes into the same window
    // overlay: GTK has one stacking level for them, the main window's content.
    for (PageOverlay* inner = FindOverlay(parent); inner; inner = FindOverlay(parent)) parent = inner->parent;
    TopLevel* target = FindGtkWindow(parent);
    if (!target) return;
    if (c->parent != target->handle || !gtk_widget_get_parent(c->widget)) {
        // Kept alive while it has no container.
        GObjectPtr<GtkWidget> keep(GTK_WIDGET(g_object_ref(c->widget)));
        if (GtkWidget* container = gtk_widget_get_parent(c->widget))
            gtk_container_remove(GTK_CONTAINER(container), c->widget);
        gtk_overlay_add_overlay(GTK_OVERLAY(target->overlay), c->widget);
        c->parent = target->handle;
    }
    if (toBottom) gtk_overlay_reorder_overlay(GTK_OVERLAY(target->overlay), c->widget, 0);
}

WindowHandle GtkPlatform::GetParentWindow(WindowHandle child) {
    PageOverlay* c = FindOverlay(child);
    return c ? c->parent : 0;
}

gboolean GtkPlatform::OnChildPosition(GtkOverlay*, GtkWidget* child, GdkRectangle* allocation, gpointer self) {
    auto* platform = static_cast<GtkPlatform*>(self);
    PageOverlay* d = platform->FindOverlay(HandleOf(child));
    if (!d) return FALSE;
    VELMORA_BENCH_TRACE_POINT("alloc", d->logicalRect.left, d->logicalRect.top);
    allocation->x = d->logicalRect.left;
    allocation->y = d->logicalRect.top;
    allocation->width = std::max(1, d->logicalRect.Width());
    allocation->height = std::max(1, d->logicalRect.Height());
    return TRUE;
}

}  // namespace velmora::gtk

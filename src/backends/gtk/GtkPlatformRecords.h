// What GtkPlatform keeps of each window and timer it hands out, and how a
// widget finds its way back to its window's record. Shared by the files GtkPlatform is spread
// over; nothing outside the class sees these.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <optional>
#include <string>

#include "GtkHolders.h"
#include "GtkPlatform.h"

namespace velmora::gtk {

// A top-level window: a GtkWindow holding an overlay over the drawing area,
// or, for a window of kind Application, only a record (see GtkPlatform.h).
struct GtkPlatform::TopLevel {
    platform::WindowHandle handle = 0;
    platform::WindowKind kind = platform::WindowKind::Form;
    platform::IWindowEvents* events = nullptr;
    std::string title;

    // None for a window of kind Application, or without a display; also none
    // once GTK destroyed the window behind the toolkit's back. The overlay
    // and the area belong to the window.
    WidgetPtr window;
    GtkWidget* overlay = nullptr;
    GtkWidget* area = nullptr;
    bool everMapped = false;
    bool movedByProgram = false;
    platform::PointI initialPosition;
    // Client size asked for (logical pixels) until the window system answers.
    std::optional<platform::SizeI> pendingClient;
    unsigned configureCount = 0;
    unsigned configureCountAtRequest = 0;
    // The DPI the toolkit was told last.
    int lastDpi = 96;
};

// The widget that shows the web page over a top-level window's drawn
// controls: a child of that window's overlay, placed in its client area.
// The engine owns the widget; the record only places it.
struct GtkPlatform::PageOverlay {
    platform::WindowHandle handle = 0;
    GtkWidget* widget = nullptr;
    // The top-level whose overlay holds the widget; 0 once that window is gone.
    platform::WindowHandle parent = 0;
    platform::RectI logicalRect;  // in the parent's client area, GTK logical pixels
};

// A slot for one of the shared core's timers: a GLib source that stays on the
// main context and is armed by its ready time. The idle loop's one-shot timer
// is made and killed ten times a second; a slot spares each of those a new
// source, its attachment to the context and its removal. Handle 0: free.
struct GtkPlatform::NativeTimer {
    GtkPlatform* platform = nullptr;
    platform::TimerHandle handle = 0;
    gint64 intervalUs = 0;
    AttachedSource source;
};

// Each widget GtkPlatform hands a handle for carries it under this key, so
// a signal finds the record from the widget it came from.
inline constexpr const char* kHandleKey = "velmora-window-handle";

inline gpointer HandleToPointer(platform::WindowHandle handle) {
    return reinterpret_cast<gpointer>(static_cast<std::uintptr_t>(handle));
}

// The handle a widget carries; 0 for none.
inline platform::WindowHandle HandleOf(gpointer object) {
    if (!object) return 0;
    return static_cast<platform::WindowHandle>(
        reinterpret_cast<std::uintptr_t>(g_object_get_data(G_OBJECT(object), kHandleKey)));
}

// The rectangle a window moves or resizes to: the asked corner unless
// PosNoMove, the asked size unless PosNoSize, the current rest.
inline platform::RectI PlacedRect(const platform::RectI& current, const platform::RectI& asked, unsigned flags) {
    platform::RectI next = current;
    if (!(flags & platform::PosNoMove)) {
        next = {asked.left, asked.top, asked.left + current.Width(), asked.top + current.Height()};
    }
    if (!(flags & platform::PosNoSize)) {
        next.right = next.left + asked.Width();
        next.bottom = next.top + asked.Height();
    }
    return next;
}

}  // namespace velmora::gtk

// The holders of GLibHolders.h for what needs GTK's headers: widgets we
// destroy ourselves, cairo contexts and surfaces, pango font descriptions.
#pragma once

#include <gtk/gtk.h>

#include "GLibHolders.h"

namespace velmora::gtk {

using CairoPtr = Holder<cairo_t, cairo_destroy>;
using CairoSurfacePtr = Holder<cairo_surface_t, cairo_surface_destroy>;
using FontDescriptionPtr = Holder<PangoFontDescription, pango_font_description_free>;

// Destroying a widget is not dropping a reference: it takes the widget out
// of its container (a top-level window out of GTK's list of them) and lets
// every other holder see it go. The holder keeps one reference of its own,
// so the pointer stays valid until the holder lets it go, whatever else
// happens to the widget.
inline void DestroyWidget(GtkWidget* widget) {
    gtk_widget_destroy(widget);
    g_object_unref(widget);
}
using WidgetPtr = Holder<GtkWidget, DestroyWidget>;

// Takes a new widget into a holder: a floating one (a child not yet in a
// container) is sunk; a top-level window, which GTK already owns, gains
// the holder's reference beside GTK's.
inline WidgetPtr OwnWidget(GtkWidget* widget) {
    return WidgetPtr(widget ? GTK_WIDGET(g_object_ref_sink(widget)) : nullptr);
}

}  // namespace velmora::gtk

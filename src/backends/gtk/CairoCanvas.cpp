/*
 * Draws the platform's shapes and text on a cairo context. Shape calls wrap their work in
 * cairo_save and cairo_restore, while the public Save and Restore are counted, so the destructor
 * unwinds only what the canvas pushed itself. Text goes through a Pango layout at 96 per inch, so
 * font sizes and positions share cairo's user units. DrawText and MeasureText both build that
 * layout with MakeLayout; character trimming cuts the text to the prefix that FittingPrefixBytes
 * finds within the width. CreateImage gives an offscreen ARGB32 canvas instead of drawing on a
 * context the caller supplies.
 */
#include "CairoCanvas.h"

#include <gtk/gtk.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace velmora::gtk {

using platform::RectF;


// cairo_reference gives the canvas its own reference, so the caller may release its own.
CairoCanvas::CairoCanvas(cairo_t* cr, float scale) : cr_(cairo_reference(cr)), scale_(scale) {}

CairoCanvas::~CairoCanvas() {
    // An unbalanced Save must not leak into the next user of the context.
    while (saveDepth_ > 0) Restore();
}

std::unique_ptr<CairoCanvas> CairoCanvas::CreateImage(platform::SizeI pixels, float scale) {
    // A scale of zero or less is taken as 1, and a size below 1 pixel on either side is raised to
    // 1.
    if (scale <= 0) scale = 1;
    const CairoSurfacePtr surface(
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, std::max(1, pixels.width), std::max(1, pixels.height)));
    // The device scale makes user units logical: at scale 2 a 200 × 100 pixel image is drawn on as
    // 100 × 50.
    cairo_surface_set_device_scale(surface.get(), scale, scale);
    // The context keeps the surface alive; the canvas keeps the context.
    const CairoPtr cr(cairo_create(surface.get()));
    return std::make_unique<CairoCanvas>(cr.get(), scale);
}

void CairoCanvas::Save() {
    cairo_save(cr_.get());
    ++saveDepth_;
}

void CairoCanvas::Restore() {
    if (saveDepth_ == 0) return;  // a stray Restore would pop GTK's own state
    cairo_restore(cr_.get());
    --saveDepth_;
}

void CairoCanvas::Translate(float dx, float dy) { cairo_translate(cr_.get(), dx, dy); }

void CairoCanvas::ClipRect(const RectF& rect) {
    // A rectangle with right before left or bottom before top clips to nothing instead of to a
    // flipped area.
    cairo_rectangle(cr_.get(), rect.left, rect.top, std::max(0.0f, rect.Width()), std::max(0.0f, rect.Height()));
    cairo_clip(cr_.get());
}

// The colour is read as 0xAARRGGBB: 0x80FF0000 gives red at alpha 128/255, about 0.5.
void CairoCanvas::SetColor(platform::Color color) {
    const double a = ((color >> 24) & 0xFF) / 255.0;
    const double r = ((color >> 16) & 0xFF) / 255.0;
    const double g = ((color >> 8) & 0xFF) / 255.0;
    const double b = (color & 0xFF) / 255.0;
    cairo_set_source_rgba(cr_.get(), r, g, b, a);
}

// The radius is capped at half the shorter side: a 100 × 20 rectangle with radius 15 gets r = 10,
// a pill. The corners run clockwise from the top right, and the new sub-path keeps a line from
// being drawn from the current point.
void CairoCanvas::PathRect(const RectF& rect, float radius) {
    const double w = std::max(0.0f, rect.Width());
    const double h = std::max(0.0f, rect.Height());
    const double r = std::min<double>({radius, w / 2, h / 2});
    if (r <= 0) {
        cairo_rectangle(cr_.get(), rect.left, rect.top, w, h);
        return;
    }
    const double x = rect.left, y = rect.top;
    cairo_new_sub_path(cr_.get());
    cairo_arc(cr_.get(), x + w - r, y + r, r, -M_PI / 2, 0);
    cairo_arc(cr_.get(), x + w - r, y + h - r, r, 0, M_PI / 2);
    cairo_arc(cr_.get(), x + r, y + h - r, r, M_PI / 2, M_PI);
    cairo_arc(cr_.get(), x + r, y + r, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr_.get());
}

// The private save and restore keep the colour and path from reaching later calls, and leave
// saveDepth_ untouched.
void CairoCanvas::FillRect(const RectF& rect, platform::Color color, float cornerRadius) {
    cairo_save(cr_.get());
    SetColor(color);
    PathRect(rect, cornerRadius);
    cairo_fill(cr_.get());
    cairo_restore(cr_.get());
}

void CairoCanvas::StrokeRect(const RectF& rect, platform::Color color, float lineWidth, float cornerRadius) {
    cairo_save(cr_.get());
    SetColor(color);
    cairo_set_line_width(cr_.get(), lineWidth);
    // The stroke stays inside the rectangle, like a border.
    const float inset = lineWidth / 2;
    PathRect({rect.left + inset, rect.top + inset, rect.right - inset, rect.bottom - inset},
             std::max(0.0f, cornerRadius - inset));
    cairo_stroke(cr_.get());
    cairo_restore(cr_.get());
}

void CairoCanvas::DrawLine(float x1, float y1, float x2, float y2, platform::Color color, float lineWidth) {
    cairo_save(cr_.get());
    SetColor(color);
    cairo_set_line_width(cr_.get(), lineWidth);
    cairo_move_to(cr_.get(), x1, y1);
    cairo_line_to(cr_.get(), x2, y2);
    cairo_stroke(cr_.get());
    cairo_restore(cr_.get());
}

// Falls back to Sans when there are no GTK settings, no font setting, or a setting without a
// family; the size in the setting is ignored.
std::string CairoCanvas::DefaultFontFamily() {
    std::string family = "Sans";
    GtkSettings* settings = gtk_settings_get_default();  // null before gtk_init
    if (settings) {
        gchar* raw = nullptr;
        g_object_get(settings, "gtk-font-name", &raw, nullptr);
        GCharPtr name(raw);
        if (name) {
            FontDescriptionPtr desc(pango_font_description_from_string(name.get()));
            const char* fam = pango_font_description_get_family(desc.get());
            if (fam && *fam) family = fam;
        }
    }
    return family;
}

GObjectPtr<PangoLayout> CairoCanvas::MakeLayout(const std::string& text, const platform::FontSpec& font,
                                                float width, unsigned flags) {
    GObjectPtr<PangoLayout> owned(pango_cairo_create_layout(cr_.get()));
    PangoLayout* layout = owned.get();
    PangoContext* context = pango_layout_get_context(layout);
    // Sizes are logical units (1/96 inch) = cairo user units here.
    pango_cairo_context_set_resolution(context, 96);
    if (GdkScreen* screen = gdk_screen_get_default()) {
        if (const cairo_font_options_t* options = gdk_screen_get_font_options(screen))
            pango_cairo_context_set_font_options(context, options);
    }
    // The layout must be told that its context changed, or it keeps metrics from before the
    // resolution and font options were set.
    pango_layout_context_changed(layout);

    FontDescriptionPtr desc(pango_font_description_new());
    const std::string family = font.family.empty() ? DefaultFontFamily() : font.family;
    pango_font_description_set_family(desc.get(), family.c_str());
    // The size is absolute, in Pango units; sizes below 1 are raised to 1.
    pango_font_description_set_absolute_size(desc.get(), std::max(1.0f, font.size) * PANGO_SCALE);
    pango_font_description_set_weight(desc.get(), font.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_layout_set_font_description(layout, desc.get());

    // Invalid UTF-8 would make pango warn and draw nothing; draw the valid
    // part, with replacement characters for the broken bytes.
    if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
        pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
    } else {
        GCharPtr valid(g_utf8_make_valid(text.data(), static_cast<gssize>(text.size())));
        pango_layout_set_text(layout, valid.get(), -1);
    }

    // Wrapping needs both the flag and a positive width; otherwise the line width stays unset.
    if ((flags & platform::TextWordWrap) && width > 0) {
        pango_layout_set_width(layout, static_cast<int>(width * PANGO_SCALE));
        // Words that are longer than the line still break, at a character.
        pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    }
    // Nothing is ellipsized here; character trimming is done by cutting the text in DrawText.
    pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_NONE);
    pango_layout_set_alignment(layout, (flags & platform::TextHCenter) ? PANGO_ALIGN_CENTER : PANGO_ALIGN_LEFT);
    return owned;
}

// Returns the byte length of the longest prefix that ends at a cursor position whose left edge
// lies within widthPango. For three characters each 10 units wide and a width of 25, the edges 0,
// 10 and 20 fit and 30 does not, giving 2 bytes. Text that fits whole returns its full length.
int FittingPrefixBytes(PangoLayout* layout, int widthPango) {
    const char* text = pango_layout_get_text(layout);
    const int length = static_cast<int>(strlen(text));
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    if (logical.width <= widthPango) return length;

    int attrCount = 0;
    const PangoLogAttr* attrs = pango_layout_get_log_attrs_readonly(layout, &attrCount);
    // attrs has one entry per character plus one; walk cursor positions from
    // the end and take the first whose left edge lies within the width.
    const char* p = text;
    int bestBytes = 0;
    for (int i = 0; i < attrCount && p <= text + length; ++i) {
        const int bytes = static_cast<int>(p - text);
        if (attrs[i].is_cursor_position) {
            int edge;
            // At the end of the text the whole logical width stands in for the edge.
            if (bytes >= length) {
                edge = logical.width;
            } else {
                PangoRectangle pos;
                pango_layout_index_to_pos(layout, bytes, &pos);
                // The min takes the left edge even when the glyph's width is negative, as with
                // right-to-left text.
                edge = std::min(pos.x, pos.x + pos.width);
            }
            if (edge <= widthPango) bestBytes = bytes;
            else break;
        }
        if (bytes >= length) break;
        p = g_utf8_next_char(p);
    }
    return bestBytes;
}

void CairoCanvas::DrawText(const RectF& rect, const std::string& text, const platform::FontSpec& font,
                           platform::Color color, unsigned flags) {
    if (text.empty()) return;
    const float width = std::max(0.0f, rect.Width());
    const float height = std::max(0.0f, rect.Height());
    GObjectPtr<PangoLayout> owned = MakeLayout(text, font, width, flags);
    PangoLayout* layout = owned.get();

    // Trimming applies only to unwrapped text; wrapped text breaks instead.
    if ((flags & platform::TextTrimCharacter) && !(flags & platform::TextWordWrap)) {
        const int keep = FittingPrefixBytes(layout, static_cast<int>(width * PANGO_SCALE));
        const std::string cut(pango_layout_get_text(layout), static_cast<size_t>(keep));
        pango_layout_set_text(layout, cut.data(), static_cast<int>(cut.size()));
    }

    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    const double textWidth = static_cast<double>(logical.width) / PANGO_SCALE;
    const double textHeight = static_cast<double>(logical.height) / PANGO_SCALE;

    double x = rect.left;
    if (flags & platform::TextHCenter) {
        // A wrapped layout already centres each line inside its width; an
        // unwrapped one is centred as a block.
        if (!((flags & platform::TextWordWrap) && width > 0)) x += (width - textWidth) / 2;
    }
    double y = rect.top;
    if (flags & platform::TextVCenter) y += (height - textHeight) / 2;

    cairo_save(cr_.get());
    // The clip keeps text that is taller or wider than the rectangle from being drawn outside it.
    cairo_rectangle(cr_.get(), rect.left, rect.top, width, height);
    cairo_clip(cr_.get());
    SetColor(color);
    cairo_move_to(cr_.get(), x, y);
    pango_cairo_show_layout(cr_.get(), layout);
    cairo_restore(cr_.get());
}

platform::SizeF CairoCanvas::MeasureText(const std::string& text, const platform::FontSpec& font, float maxWidth,
                                         unsigned flags) {
    // Empty text measures 0 × 0 without building a layout.
    if (text.empty()) return {};
    GObjectPtr<PangoLayout> layout =
        MakeLayout(text, font, maxWidth, maxWidth > 0 ? flags : (flags & ~platform::TextWordWrap));
    PangoRectangle logical;
    pango_layout_get_extents(layout.get(), nullptr, &logical);
    float w = static_cast<float>(logical.width) / PANGO_SCALE;
    const float h = static_cast<float>(logical.height) / PANGO_SCALE;
    // With trimming the width is capped at maxWidth, matching what DrawText would keep.
    if ((flags & platform::TextTrimCharacter) && maxWidth > 0) w = std::min(w, maxWidth);
    return {w, h};
}

}  // namespace velmora::gtk

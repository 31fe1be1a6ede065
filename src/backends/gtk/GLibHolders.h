// Owners for GLib memory and GObject references, so nothing is released by
// hand. (g_autoptr serves locals; these serve members and return values.)
// They are one family: each is a unique_ptr whose deleter is FreeWith the
// library's own release function. GtkHolders.h adds the members for widgets
// and for cairo and pango, which need GTK's headers.
#pragma once

#include <glib-object.h>

#include <memory>

namespace velmora::gtk {

// Calls Release on a held pointer; a null one is never passed on.
template <auto Release>
struct FreeWith {
    template <typename T>
    void operator()(T* object) const {
        if (object) Release(object);
    }
};
template <typename T, auto Release>
using Holder = std::unique_ptr<T, FreeWith<Release>>;

// One reference to a GObject.
template <typename T>
using GObjectPtr = Holder<T, g_object_unref>;

inline void FreeObjectList(GList* list) { g_list_free_full(list, g_object_unref); }
// A GList that holds one reference to each of its objects.
using GObjectList = Holder<GList, FreeObjectList>;
using IconList = GObjectList;

// A string GLib allocated.
using GCharPtr = Holder<gchar, g_free>;
// A GList whose items are borrowed: only the list's own cells are freed.
using GListPtr = Holder<GList, g_list_free>;
// An error a GLib call reported through its GError** argument.
using GErrorPtr = Holder<GError, g_error_free>;
// A parsed URI (g_uri_parse).
using GUriPtr = Holder<GUri, g_uri_unref>;
using GVariantPtr = Holder<GVariant, g_variant_unref>;

// A weak reference to a GObject: it reads null once the object is gone. The
// owner's signal handlers on the object (those connected with the owner as
// their data) are disconnected whenever the reference lets it go.
template <typename T>
class WeakRef {
public:
    explicit WeakRef(gpointer owner) : owner_(owner) {}
    ~WeakRef() { Reset(); }
    WeakRef(const WeakRef&) = delete;
    WeakRef& operator=(const WeakRef&) = delete;

    void Reset(T* object = nullptr) {
        if (object == object_) return;
        if (object_) {
            g_signal_handlers_disconnect_by_data(object_, owner_);
            g_object_remove_weak_pointer(G_OBJECT(object_), reinterpret_cast<gpointer*>(&object_));
        }
        object_ = object;
        if (object_) g_object_add_weak_pointer(G_OBJECT(object_), reinterpret_cast<gpointer*>(&object_));
    }
    T* get() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }

private:
    const gpointer owner_;
    T* object_ = nullptr;
};

// A main-loop source we added (a timeout, an idle call), removed when the
// holder is reset or destroyed. A source that has run out returns
// G_SOURCE_REMOVE after calling Forget(), so it is not removed twice.
class SourceId {
public:
    SourceId() = default;
    explicit SourceId(guint id) : id_(id) {}
    ~SourceId() { Reset(); }
    SourceId(SourceId&& other) noexcept : id_(other.id_) { other.id_ = 0; }
    SourceId& operator=(SourceId&& other) noexcept {
        if (this != &other) {
            Reset();
            id_ = other.id_;
            other.id_ = 0;
        }
        return *this;
    }
    SourceId(const SourceId&) = delete;
    SourceId& operator=(const SourceId&) = delete;

    void Reset(guint id = 0) {
        if (id_ != 0) g_source_remove(id_);
        id_ = id;
    }
    void Forget() { id_ = 0; }
    guint Get() const { return id_; }
    explicit operator bool() const { return id_ != 0; }

private:
    guint id_ = 0;
};

// A source attached to a main context, held by pointer rather than by id, so
// that it can be re-armed (g_source_set_ready_time) instead of made anew;
// taken off its context and released together.
struct DestroySource {
    void operator()(GSource* source) const {
        g_source_destroy(source);
        g_source_unref(source);
    }
};
using AttachedSource = std::unique_ptr<GSource, DestroySource>;

}  // namespace velmora::gtk

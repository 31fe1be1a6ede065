/*
 * Exposes the toolkit's accessible nodes to ATK as GObjects and holds the AtkBridge methods that
 * make, link and retire them. Each VelmoraAtkNode answers ATK queries by calling into the
 * IAccessibleNode it points at, and into its bridge for the objects of its parent and children. A
 * VelmoraWindow's accessible is a frame that lists the published tree's top nodes in place of
 * GTK's widgets, but only once TreeChanged has stored a bridge and root on the window;
 * TreeChanging must run first so the old children can be reported as removed. Node objects live in
 * wrappers_, keyed by node; Forgotten and the destructor clear their node pointer so later queries
 * answer as defunct.
 */
#include "AtkBridge.h"

#include <gtk/gtk-a11y.h>

#include <algorithm>
#include <cmath>

#include "GtkPlatform.h"

using velmora::gtk::AtkBridge;
using velmora::platform::AccessibleRole;
using velmora::platform::IAccessibleNode;

namespace {

// GObject data key on a window: TreeChanged stores the serving bridge under it and OfWindow reads
// it back.
constexpr const char* kBridgeKey = "velmora-accessible-bridge";
// GObject data key for the published root; RootOfWidget reads it only when the bridge key names
// the bridge that asks.
constexpr const char* kRootKey = "velmora-accessible-root";

// ----------------------------------------------------------- one node

struct VelmoraAtkNode {
    // The parent instance comes first, so the reinterpret_cast in AsNode and the ATK cast macros
    // see the same memory.
    AtkObject parent;
    IAccessibleNode* node;  // nullptr once the control (or the bridge) is gone
    AtkBridge* bridge;      // the bridge that made it, while node is set
};
// Adds no virtual functions of its own; G_DEFINE_TYPE_WITH_CODE needs the class struct.
struct VelmoraAtkNodeClass {
    AtkObjectClass parent_class;
};

// Declared ahead because the type macro below names both interface initialisers before they are
// defined.
void velmora_atk_node_component_init(AtkComponentIface* iface);
void velmora_atk_node_action_init(AtkActionIface* iface);

// Defines velmora_atk_node_get_type and velmora_atk_node_parent_class, and adds AtkComponent
// (extents, focus) and AtkAction to the plain ATK object.
G_DEFINE_TYPE_WITH_CODE(VelmoraAtkNode, velmora_atk_node, ATK_TYPE_OBJECT,
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_COMPONENT, velmora_atk_node_component_init)
                            G_IMPLEMENT_INTERFACE(ATK_TYPE_ACTION, velmora_atk_node_action_init))

VelmoraAtkNode* AsNode(gpointer object) { return reinterpret_cast<VelmoraAtkNode*>(object); }
// Null once Forgotten or the bridge's destructor has run; every handler below tests it before
// touching the node.
IAccessibleNode* NodeOf(gpointer object) { return AsNode(object)->node; }
// Dereferences without a check; it is used only after NodeOf returned a node, because Wrap sets
// node and bridge together.
AtkBridge& BridgeOf(gpointer object) { return *AsNode(object)->bridge; }

// Any role without its own case, None included, ends as a filler.
AtkRole AtkRoleOf(AccessibleRole role) {
    switch (role) {
    case AccessibleRole::Frame: return ATK_ROLE_FRAME;
    case AccessibleRole::PageTabList: return ATK_ROLE_PAGE_TAB_LIST;
    case AccessibleRole::PageTab: return ATK_ROLE_PAGE_TAB;
    case AccessibleRole::Panel: return ATK_ROLE_PANEL;
    case AccessibleRole::PushButton: return ATK_ROLE_PUSH_BUTTON;
    // A page of its own engine: the display's tree is its only child.
    case AccessibleRole::Embedded: return ATK_ROLE_DOCUMENT_FRAME;
    case AccessibleRole::None: break;
    }
    return ATK_ROLE_FILLER;
}

// Our state bits and the ATK states each stands for.
struct StateMapping {
    unsigned bit;
    AtkStateType state;
};
// One bit may feed several ATK states: Enabled sets both ENABLED and SENSITIVE. NodeRefStateSet
// and StatesChanged both walk this table, so the first state set and later change events agree.
constexpr StateMapping kStates[] = {
    {velmora::platform::AccessibleEnabled, ATK_STATE_ENABLED},
    {velmora::platform::AccessibleEnabled, ATK_STATE_SENSITIVE},
    {velmora::platform::AccessibleFocusable, ATK_STATE_FOCUSABLE},
    {velmora::platform::AccessibleFocused, ATK_STATE_FOCUSED},
    {velmora::platform::AccessibleSelectable, ATK_STATE_SELECTABLE},
    {velmora::platform::AccessibleSelected, ATK_STATE_SELECTED},
    {velmora::platform::AccessibleVisible, ATK_STATE_VISIBLE},
    {velmora::platform::AccessibleShowing, ATK_STATE_SHOWING},
};

// A defunct object has no name. An embedded page whose Name() is empty takes the name its
// display's accessible reports; any other empty name is returned as an empty interned string.
const gchar* NodeGetName(AtkObject* object) {
    IAccessibleNode* node = NodeOf(object);
    if (!node) return nullptr;
    std::string name = node->Name();
    // A page without a name of its own is called what its engine calls it
    // (the title of the page it shows).
    if (name.empty() && node->Role() == AccessibleRole::Embedded)
        if (AtkObject* display = BridgeOf(object).DisplayOf(node))
            if (const gchar* engines = atk_object_get_name(display)) name = engines;
    // Interned: a client may still read what an earlier call returned, and
    // a window has only a handful of names.
    return g_intern_string(name.c_str());
}

// A defunct object reports ATK_ROLE_INVALID.
AtkRole NodeGetRole(AtkObject* object) {
    IAccessibleNode* node = NodeOf(object);
    return node ? AtkRoleOf(node->Role()) : ATK_ROLE_INVALID;
}

// The parent goes through Wrap: a node whose parent is the root gets the window's accessible (the
// frame), any other parent gets its own node object.
AtkObject* NodeGetParent(AtkObject* object) {
    IAccessibleNode* node = NodeOf(object);
    if (!node) return nullptr;
    return BridgeOf(object).Wrap(node->Parent());
}

// The count comes from the full child list, so asking it can create node objects for children not
// seen before.
gint NodeGetNChildren(AtkObject* object) {
    IAccessibleNode* node = NodeOf(object);
    return node ? static_cast<gint>(BridgeOf(object).ChildrenOf(node).size()) : 0;
}

// ATK's ref_child hands out a new reference, while ChildrenOf returns borrowed pointers, hence the
// g_object_ref.
AtkObject* NodeRefChild(AtkObject* object, gint index) {
    IAccessibleNode* node = NodeOf(object);
    if (!node || index < 0) return nullptr;
    std::vector<AtkObject*> children = BridgeOf(object).ChildrenOf(node);
    if (index >= static_cast<gint>(children.size())) return nullptr;
    return ATK_OBJECT(g_object_ref(children[static_cast<std::size_t>(index)]));
}

// The index comes from a pointer search in the parent's wrapped children; it is -1 for a defunct
// object, for a node without a parent, or when the object is not among them.
gint NodeGetIndexInParent(AtkObject* object) {
    IAccessibleNode* node = NodeOf(object);
    if (!node || !node->Parent()) return -1;
    std::vector<AtkObject*> siblings = BridgeOf(object).ChildrenOf(node->Parent());
    auto it = std::find(siblings.begin(), siblings.end(), object);
    return it == siblings.end() ? -1 : static_cast<gint>(it - siblings.begin());
}

// A defunct object reports DEFUNCT alone. Otherwise, for example, Enabled|Visible gives ENABLED,
// SENSITIVE and VISIBLE.
AtkStateSet* NodeRefStateSet(AtkObject* object) {
    AtkStateSet* set = atk_state_set_new();
    IAccessibleNode* node = NodeOf(object);
    if (!node) {
        atk_state_set_add_state(set, ATK_STATE_DEFUNCT);
        return set;
    }
    const unsigned states = node->States();
    for (const StateMapping& m : kStates)
        if (states & m.bit) atk_state_set_add_state(set, m.state);
    return set;
}

void velmora_atk_node_class_init(VelmoraAtkNodeClass* klass) {
    AtkObjectClass* atk = ATK_OBJECT_CLASS(klass);
    atk->get_name = NodeGetName;
    atk->get_role = NodeGetRole;
    atk->get_parent = NodeGetParent;
    atk->get_n_children = NodeGetNChildren;
    atk->ref_child = NodeRefChild;
    atk->get_index_in_parent = NodeGetIndexInParent;
    atk->ref_state_set = NodeRefStateSet;
}

// Starts unbound; Wrap sets node and bridge before atk_object_initialize.
void velmora_atk_node_init(VelmoraAtkNode* self) {
    self->node = nullptr;
    self->bridge = nullptr;
}

// Extents in GDK coordinates of the kind asked for.
bool NodeExtents(AtkBridge& bridge, IAccessibleNode* node, AtkCoordType coordType, AtkRectangle& out) {
    GtkWidget* area = bridge.AreaOf(node);
    if (!area) return false;
    const velmora::platform::RectI r = node->Bounds();
    // The max keeps a scale read as zero from dividing by zero.
    const int scale = std::max(1, gtk_widget_get_scale_factor(area));
    int originX = 0, originY = 0;
    if (coordType == ATK_XY_SCREEN) {
        GdkWindow* window = gtk_widget_get_window(area);
        if (window) gdk_window_get_origin(window, &originX, &originY);
        GtkAllocation allocation;
        gtk_widget_get_allocation(area, &allocation);
        // A widget without its own GdkWindow draws into its parent's, so its allocation offset
        // must be added to that window's origin.
        if (window && !gtk_widget_get_has_window(area)) {
            originX += allocation.x;
            originY += allocation.y;
        }
    } else {
        // Any other coordinate type is measured from the top-level widget.
        GtkWidget* toplevel = gtk_widget_get_toplevel(area);
        gtk_widget_translate_coordinates(area, toplevel, 0, 0, &originX, &originY);
    }
    // Integer division truncates: an odd pixel value at scale 2 loses its half.
    out.x = originX + r.left / scale;
    out.y = originY + r.top / scale;
    out.width = r.Width() / scale;
    out.height = r.Height() / scale;
    return true;
}

// Reports all zeros for a defunct object or one without an area; each output pointer may be null.
void NodeGetExtents(AtkComponent* component, gint* x, gint* y, gint* width, gint* height, AtkCoordType coordType) {
    AtkRectangle rect{0, 0, 0, 0};
    if (IAccessibleNode* node = NodeOf(component)) NodeExtents(BridgeOf(component), node, coordType, rect);
    if (x) *x = rect.x;
    if (y) *y = rect.y;
    if (width) *width = rect.width;
    if (height) *height = rect.height;
}

// FALSE for a defunct object; otherwise whatever the node's GrabFocus returns.
gboolean NodeGrabFocus(AtkComponent* component) {
    IAccessibleNode* node = NodeOf(component);
    return node && node->GrabFocus();
}

void velmora_atk_node_component_init(AtkComponentIface* iface) {
    iface->get_extents = NodeGetExtents;
    iface->grab_focus = NodeGrabFocus;
}

gint NodeGetNActions(AtkAction* action) {
    IAccessibleNode* node = NodeOf(action);
    return node ? static_cast<gint>(node->Actions().size()) : 0;
}

// Null for a defunct object or an index outside the node's actions.
const gchar* NodeActionName(AtkAction* action, gint index) {
    IAccessibleNode* node = NodeOf(action);
    if (!node || index < 0) return nullptr;
    std::vector<std::string> actions = node->Actions();
    if (index >= static_cast<gint>(actions.size())) return nullptr;
    // Interned: ATK hands the pointer out without a copy.
    return g_intern_string(actions[static_cast<std::size_t>(index)].c_str());
}

// FALSE for a defunct object; otherwise the node's own result for index.
gboolean NodeDoAction(AtkAction* action, gint index) {
    IAccessibleNode* node = NodeOf(action);
    return node && node->DoAction(index);
}

void velmora_atk_node_action_init(AtkActionIface* iface) {
    iface->get_n_actions = NodeGetNActions;
    iface->get_name = NodeActionName;
    // The localized name is the same string as the plain name.
    iface->get_localized_name = NodeActionName;
    iface->do_action = NodeDoAction;
}

// ----------------------------------------------------------- the frame

// The window's own accessible keeps what GTK gives a window (frame role,
// title, activation events); its children are the published tree's.
struct VelmoraFrameAccessible {
    GtkWindowAccessible parent;
};
struct VelmoraFrameAccessibleClass {
    GtkWindowAccessibleClass parent_class;
};
G_DEFINE_TYPE(VelmoraFrameAccessible, velmora_frame_accessible, GTK_TYPE_WINDOW_ACCESSIBLE)

// The bridge serving the frame's window and the root published there.
AtkBridge* FrameBridge(AtkObject* object, IAccessibleNode*& root) {
    root = nullptr;
    GtkWidget* widget = gtk_accessible_get_widget(GTK_ACCESSIBLE(object));
    AtkBridge* bridge = widget ? AtkBridge::OfWindow(widget) : nullptr;
    if (bridge) root = bridge->RootOfWidget(widget);
    return root ? bridge : nullptr;
}

gint FrameGetNChildren(AtkObject* object) {
    IAccessibleNode* root = nullptr;
    if (AtkBridge* bridge = FrameBridge(object, root)) return static_cast<gint>(bridge->ChildrenOf(root).size());
    return ATK_OBJECT_CLASS(velmora_frame_accessible_parent_class)->get_n_children(object);
}

AtkObject* FrameRefChild(AtkObject* object, gint index) {
    IAccessibleNode* root = nullptr;
    AtkBridge* bridge = FrameBridge(object, root);
    if (!bridge) return ATK_OBJECT_CLASS(velmora_frame_accessible_parent_class)->ref_child(object, index);
    std::vector<AtkObject*> children = bridge->ChildrenOf(root);
    // An index out of range gives null rather than falling back to GTK's children.
    if (index < 0 || index >= static_cast<gint>(children.size())) return nullptr;
    return ATK_OBJECT(g_object_ref(children[static_cast<std::size_t>(index)]));
}

// Only the child lookups change; name, role, states and window events stay GTK's.
void velmora_frame_accessible_class_init(VelmoraFrameAccessibleClass* klass) {
    AtkObjectClass* atk = ATK_OBJECT_CLASS(klass);
    atk->get_n_children = FrameGetNChildren;
    atk->ref_child = FrameRefChild;
}

void velmora_frame_accessible_init(VelmoraFrameAccessible*) {}

struct VelmoraWindow {
    GtkWindow parent;
};
struct VelmoraWindowClass {
    GtkWindowClass parent_class;
};
G_DEFINE_TYPE(VelmoraWindow, velmora_window, GTK_TYPE_WINDOW)

void velmora_window_class_init(VelmoraWindowClass* klass) {
    // Set on the class, so gtk_widget_get_accessible makes the frame type for every VelmoraWindow.
    gtk_widget_class_set_accessible_type(GTK_WIDGET_CLASS(klass), velmora_frame_accessible_get_type());
}

void velmora_window_init(VelmoraWindow*) {}

// ----------------------------------------------------------- a notice

// A message for whoever listens, standing in no tree: a screen reader speaks
// a notification as it comes into sight.
struct VelmoraAtkNotice {
    AtkObject parent;
    // Whether VISIBLE and SHOWING are reported; Announce toggles it around each message.
    gboolean shown;
};
struct VelmoraAtkNoticeClass {
    AtkObjectClass parent_class;
};
G_DEFINE_TYPE(VelmoraAtkNotice, velmora_atk_notice, ATK_TYPE_OBJECT)

AtkStateSet* NoticeRefStateSet(AtkObject* object) {
    AtkStateSet* set = atk_state_set_new();
    if (reinterpret_cast<VelmoraAtkNotice*>(object)->shown) {
        atk_state_set_add_state(set, ATK_STATE_VISIBLE);
        atk_state_set_add_state(set, ATK_STATE_SHOWING);
    }
    return set;
}

void velmora_atk_notice_class_init(VelmoraAtkNoticeClass* klass) {
    ATK_OBJECT_CLASS(klass)->ref_state_set = NoticeRefStateSet;
}

void velmora_atk_notice_init(VelmoraAtkNotice* self) {
    self->shown = FALSE;
    // The role is fixed here; nothing below changes it.
    atk_object_set_role(ATK_OBJECT(self), ATK_ROLE_NOTIFICATION);
}

// ----------------------------------------------------------- the drawing surface

// The surface the controls are drawn on holds GTK's focus whenever the
// drawn controls have the keys, but it is nothing a reader can use: it never
// reports a focus of its own, and when it takes the focus the platform
// announces the node that has the toolkit's focus (AnnounceFocus).
struct VelmoraAreaAccessible {
    GtkWidgetAccessible parent;
};
struct VelmoraAreaAccessibleClass {
    GtkWidgetAccessibleClass parent_class;
};
G_DEFINE_TYPE(VelmoraAreaAccessible, velmora_area_accessible, GTK_TYPE_WIDGET_ACCESSIBLE)

// GTK's own focus tracking passes over a redundant object.
AtkRole AreaGetRole(AtkObject*) { return ATK_ROLE_REDUNDANT_OBJECT; }

// Starts from GTK's own states and removes FOCUSED and FOCUSABLE, so the area never appears
// focused or focusable.
AtkStateSet* AreaRefStateSet(AtkObject* object) {
    AtkStateSet* set = ATK_OBJECT_CLASS(velmora_area_accessible_parent_class)->ref_state_set(object);
    atk_state_set_remove_state(set, ATK_STATE_FOCUSED);
    atk_state_set_remove_state(set, ATK_STATE_FOCUSABLE);
    return set;
}

void velmora_area_accessible_class_init(VelmoraAreaAccessibleClass* klass) {
    AtkObjectClass* atk = ATK_OBJECT_CLASS(klass);
    atk->get_role = AreaGetRole;
    atk->ref_state_set = AreaRefStateSet;
}

void velmora_area_accessible_init(VelmoraAreaAccessible*) {}

struct VelmoraArea {
    GtkDrawingArea parent;
};
struct VelmoraAreaClass {
    GtkDrawingAreaClass parent_class;
};
G_DEFINE_TYPE(VelmoraArea, velmora_area, GTK_TYPE_DRAWING_AREA)

void velmora_area_class_init(VelmoraAreaClass* klass) {
    // As with the window, every VelmoraArea gets the accessible type above.
    gtk_widget_class_set_accessible_type(GTK_WIDGET_CLASS(klass), velmora_area_accessible_get_type());
}

void velmora_area_init(VelmoraArea*) {}

}  // namespace

namespace velmora::gtk {

// The window type is a construct-only property of GtkWindow, so it is passed to g_object_new.
GtkWidget* NewAccessibleWindow() {
    return GTK_WIDGET(g_object_new(velmora_window_get_type(), "type", GTK_WINDOW_TOPLEVEL, nullptr));
}

GtkWidget* NewAccessibleArea() { return GTK_WIDGET(g_object_new(velmora_area_get_type(), nullptr)); }

namespace {
// Holds a reference to each child read through ATK, so the snapshot outlives later changes;
// children that come back null are skipped.
std::vector<GObjectPtr<AtkObject>> RefChildren(AtkObject* object) {
    std::vector<GObjectPtr<AtkObject>> out;
    const gint n = atk_object_get_n_accessible_children(object);
    for (gint i = 0; i < n; ++i)
        if (AtkObject* child = atk_object_ref_accessible_child(object, i)) out.emplace_back(child);
    return out;
}

GObjectPtr<AtkObject> Ref(AtkObject* object) { return GObjectPtr<AtkObject>(ATK_OBJECT(g_object_ref(object))); }

// Compares addresses only.
bool Listed(const std::vector<GObjectPtr<AtkObject>>& list, AtkObject* object) {
    return std::any_of(list.begin(), list.end(), [object](const auto& held) { return held.get() == object; });
}
}  // namespace

// Node objects that clients still hold are cut loose and answer as defunct; the map's own
// references drop as the members are destroyed.
AtkBridge::~AtkBridge() {
    for (auto& [node, wrapper] : wrappers_) AsNode(wrapper.object.get())->node = nullptr;
}

AtkBridge* AtkBridge::OfWindow(GtkWidget* window) {
    return static_cast<AtkBridge*>(g_object_get_data(G_OBJECT(window), kBridgeKey));
}

// The platform's widget counts only if it is a GtkWindow; a null handle gives null.
GtkWidget* AtkBridge::WindowWidget(platform::WindowHandle window) {
    GtkWidget* widget = window ? platform_.TopLevelWidget(window) : nullptr;
    return widget && GTK_IS_WINDOW(widget) ? widget : nullptr;
}

// Another bridge's root is never returned, even for a window that has one.
IAccessibleNode* AtkBridge::RootOfWidget(GtkWidget* window) {
    if (OfWindow(window) != this) return nullptr;
    return static_cast<IAccessibleNode*>(g_object_get_data(G_OBJECT(window), kRootKey));
}

// Must run before TreeChanged; it also clears an older snapshot when the window has no GtkWindow.
void AtkBridge::TreeChanging(platform::WindowHandle window) {
    GtkWidget* widget = WindowWidget(window);
    frameBefore_.clear();
    if (widget) frameBefore_ = RefChildren(gtk_widget_get_accessible(widget));
}

// The snapshot is moved out so it cannot be reported twice. With a null root both keys are cleared
// and the frame falls back to GTK's children. Removals go from the highest index down and
// additions from zero up: two old children and three new ones give remove 1, remove 0, then add 0,
// 1, 2.
void AtkBridge::TreeChanged(platform::WindowHandle window) {
    GtkWidget* widget = WindowWidget(window);
    std::vector<GObjectPtr<AtkObject>> before = std::move(frameBefore_);
    frameBefore_.clear();
    if (!widget) return;
    IAccessibleNode* root = RootOf(window);
    g_object_set_data(G_OBJECT(widget), kBridgeKey, root ? this : nullptr);
    g_object_set_data(G_OBJECT(widget), kRootKey, root);
    // The frame's children change from GTK's widgets to the tree (or back):
    // clients that cached the old ones must hear it.
    AtkObject* frame = gtk_widget_get_accessible(widget);
    std::vector<GObjectPtr<AtkObject>> after = RefChildren(frame);
    for (std::size_t i = before.size(); i-- > 0;)
        g_signal_emit_by_name(frame, "children-changed::remove", static_cast<guint>(i), before[i].get());
    for (std::size_t i = 0; i < after.size(); ++i)
        g_signal_emit_by_name(frame, "children-changed::add", static_cast<guint>(i), after[i].get());
}

// A window child that is a GtkBin (the overlay) is stepped through to its own child; any other
// child is returned as it is.
GtkWidget* AtkBridge::AreaOf(IAccessibleNode* node) {
    GtkWidget* window = WindowWidget(WindowOf(node));
    if (!window) return nullptr;
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(window));
    // The window holds an overlay whose main child is the drawing area.
    return child && GTK_IS_BIN(child) ? gtk_bin_get_child(GTK_BIN(child)) : child;
}

// Null for a null node or one whose window has no GtkWindow. A root never gets a node object: it
// is answered by the window's accessible and is kept out of wrappers_.
AtkObject* AtkBridge::Wrap(IAccessibleNode* node) {
    if (!node) return nullptr;
    const platform::WindowHandle window = WindowOf(node);
    GtkWidget* widget = WindowWidget(window);
    if (!widget) return nullptr;
    if (!node->Parent()) return gtk_widget_get_accessible(widget);
    auto known = wrappers_.find(node);
    // A node keeps one object for as long as it has a wrapper.
    if (known != wrappers_.end()) return known->second.object.get();
    auto* object = AsNode(g_object_new(velmora_atk_node_get_type(), nullptr));
    object->node = node;
    object->bridge = this;
    atk_object_initialize(ATK_OBJECT(object), nullptr);
    // The map takes the one reference from g_object_new, so the pointer returned is borrowed. The
    // entry exists before ChildrenOf runs, so the Wrap inside ChildrenOf finds this object instead
    // of making a second one.
    wrappers_[node].object.reset(ATK_OBJECT(object));
    Remember(*node);
    // The display takes its place under the page at once.
    if (node->Role() == AccessibleRole::Embedded) ChildrenOf(node);
    return ATK_OBJECT(object);
}

// The accessible of the top-level widget of the node's embedded window; null for a null node or
// one without such a widget.
AtkObject* AtkBridge::DisplayOf(IAccessibleNode* node) {
    GtkWidget* display = node ? platform_.TopLevelWidget(node->EmbeddedWindow()) : nullptr;
    return display ? gtk_widget_get_accessible(display) : nullptr;
}

// node must not be null. An embedded node has at most one child, its display's accessible. The
// parent test means reparenting and connecting the name handler happen only when the display's
// parent is another object, so repeated calls add no further handlers.
std::vector<AtkObject*> AtkBridge::ChildrenOf(IAccessibleNode* node) {
    std::vector<AtkObject*> out;
    if (node->Role() == AccessibleRole::Embedded) {
        // The display widget's accessible belongs to the overlay as GTK sees
        // it; screen readers must find it inside the page that stands for it.
        AtkObject* self = Wrap(node);
        AtkObject* display = DisplayOf(node);
        if (display && self && atk_object_get_parent(display) != self) {
            atk_object_set_parent(display, self);
            // The page is called by the display's name: a client that read
            // it hears of each new title.
            g_signal_connect_object(display, "notify::accessible-name",
                                    G_CALLBACK(+[](GObject*, GParamSpec*, gpointer page) {
                                        g_object_notify(G_OBJECT(page), "accessible-name");
                                    }),
                                    self, static_cast<GConnectFlags>(0));
        }
        if (display) out.push_back(display);
        return out;
    }
    // Children that Wrap cannot place are left out, so ATK indexes can differ from the node's own
    // child order.
    for (IAccessibleNode* child : node->Children())
        if (AtkObject* object = Wrap(child)) out.push_back(object);
    return out;
}

// The hooks below are called only for nodes inside a published tree that
// the tracker knows; the root stands for the frame, which GTK announces.

void AtkBridge::NameChanged(IAccessibleNode& node) {
    auto it = wrappers_.find(&node);
    if (it != wrappers_.end()) g_object_notify(G_OBJECT(it->second.object.get()), "accessible-name");
}

// Sends screen coordinates, and nothing for a node without an object or without an area.
void AtkBridge::BoundsChanged(IAccessibleNode& node) {
    auto it = wrappers_.find(&node);
    AtkRectangle rect{0, 0, 0, 0};
    if (it != wrappers_.end() && NodeExtents(*this, &node, ATK_XY_SCREEN, rect))
        g_signal_emit_by_name(it->second.object.get(), "bounds-changed", &rect);
}

// Compares the current children with those last reported. Before [A, B] and now [B, C] gives
// remove A at 0 and add C at 1; a child in both lists sends nothing even if it moved. After a
// node's first wrap the list is empty, so every child is reported as added.
void AtkBridge::ChildrenChanged(IAccessibleNode& node) {
    auto it = wrappers_.find(&node);
    if (it == wrappers_.end()) return;
    AtkObject* object = it->second.object.get();
    std::vector<GObjectPtr<AtkObject>> now;
    for (AtkObject* child : ChildrenOf(&node)) now.push_back(Ref(child));
    // ChildrenOf may have made new wrappers: look the node up again.
    std::vector<GObjectPtr<AtkObject>> before = std::move(wrappers_[&node].lastChildren);
    for (std::size_t i = 0; i < before.size(); ++i)
        if (!Listed(now, before[i].get()))
            g_signal_emit_by_name(object, "children-changed::remove", static_cast<guint>(i), before[i].get());
    for (std::size_t i = 0; i < now.size(); ++i)
        if (!Listed(before, now[i].get()))
            g_signal_emit_by_name(object, "children-changed::add", static_cast<guint>(i), now[i].get());
    wrappers_[&node].lastChildren = std::move(now);
}

// Wrap may create the object here. The frame of a root is not a node object and is skipped. Only
// changed bits send events: Enabled to Enabled|Focused gives one FOCUSED event, Enabled to nothing
// gives ENABLED and SENSITIVE both off.
void AtkBridge::StatesChanged(IAccessibleNode& node, unsigned before, unsigned now) {
    AtkObject* object = Wrap(&node);
    if (!object || !g_type_is_a(G_OBJECT_TYPE(object), velmora_atk_node_get_type())) return;
    for (const StateMapping& m : kStates)
        if ((now ^ before) & m.bit) atk_object_notify_state_change(object, m.state, (now & m.bit) != 0);
}

// A null window or empty text says nothing. One notice object is made on first use and reused, and
// it is reparented under the given window each time.
void AtkBridge::Announce(GtkWidget* window, const std::string& text) {
    if (!window || text.empty()) return;
    if (!notice_) notice_.reset(ATK_OBJECT(g_object_new(velmora_atk_notice_get_type(), nullptr)));
    AtkObject* notice = notice_.get();
    auto* state = reinterpret_cast<VelmoraAtkNotice*>(notice);
    atk_object_set_parent(notice, gtk_widget_get_accessible(window));
    // Out of sight and back with the new words: each message is a new
    // notification, the same words twice included.
    if (state->shown) {
        state->shown = FALSE;
        atk_object_notify_state_change(notice, ATK_STATE_SHOWING, FALSE);
    }
    atk_object_set_name(notice, text.c_str());
    state->shown = TRUE;
    atk_object_notify_state_change(notice, ATK_STATE_SHOWING, TRUE);
}

// Sent only to a node object, never to a root's frame.
void AtkBridge::AnnounceFocus(platform::WindowHandle window) {
    IAccessibleNode* node = FocusToAnnounce(window);
    if (!node) return;
    AtkObject* object = Wrap(node);
    if (object && g_type_is_a(G_OBJECT_TYPE(object), velmora_atk_node_get_type()))
        atk_object_notify_state_change(object, ATK_STATE_FOCUSED, TRUE);
}

// The wrapper is moved out before the erase, so the object stays referenced while DEFUNCT is sent;
// the references are released at the end of the scope, and a client's own reference keeps the
// object alive after that.
void AtkBridge::Forgotten(IAccessibleNode& node) {
    auto it = wrappers_.find(&node);
    if (it == wrappers_.end()) return;
    Wrapper gone = std::move(it->second);
    wrappers_.erase(it);
    AsNode(gone.object.get())->node = nullptr;
    atk_object_notify_state_change(gone.object.get(), ATK_STATE_DEFUNCT, TRUE);
}

}  // namespace velmora::gtk

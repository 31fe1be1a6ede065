// The alignment layout of a control's children (TControl::Realign).
#include <algorithm>
#include <vector>

#include "toolkit/controls/Control.h"
#include "toolkit/controls/WindowRoot.h"

namespace velmora {

namespace {

// Group of an alignment kind in the fixed order of the layout pass: the
// outermost edges, then the edges, then everything that takes what is left.
int AlignGroup(TAlignLayout a) {
    switch (a) {
    case TAlignLayout::MostTop:
    case TAlignLayout::MostBottom:
    case TAlignLayout::MostLeft:
    case TAlignLayout::MostRight: return 0;
    case TAlignLayout::Top:
    case TAlignLayout::Bottom:
    case TAlignLayout::Left:
    case TAlignLayout::Right: return 1;
    default: return 2;
    }
}

// Gives c the box (x, y, w, h) less its margins.
void Place(TControl* c, float x, float y, float w, float h) {
    TBounds& m = c->Margins();
    c->SetBounds(x + m.Left(), y + m.Top(), std::max(0.0f, w - m.Left() - m.Right()),
                 std::max(0.0f, h - m.Top() - m.Bottom()));
}

float OuterHeight(TControl* c) { return c->Height() + c->Margins().Top() + c->Margins().Bottom(); }
float OuterWidth(TControl* c) { return c->Width() + c->Margins().Left() + c->Margins().Right(); }

// Where a control of an edge kind stands now, as a key that is smallest for
// the control nearest that edge: the far sides count negated.
float EdgeKey(TControl* c, TAlignLayout kind) {
    switch (kind) {
    case TAlignLayout::Top:
    case TAlignLayout::MostTop: return c->Position().Y();
    case TAlignLayout::Bottom:
    case TAlignLayout::MostBottom: return -(c->Position().Y() + c->Height());
    case TAlignLayout::Left:
    case TAlignLayout::MostLeft: return c->Position().X();
    case TAlignLayout::Right:
    case TAlignLayout::MostRight: return -(c->Position().X() + c->Width());
    default: return 0;
    }
}

// The visible children of one kind, nearest their edge first; a stable sort
// keeps the child order where edges are equal.
std::vector<TControl*> EdgeOrder(const std::vector<TControl*>& children, TAlignLayout kind) {
    std::vector<TControl*> list;
    for (TControl* c : children)
        if (c->Visible() && c->Align() == kind) list.push_back(c);
    std::stable_sort(list.begin(), list.end(),
                     [kind](TControl* a, TControl* b) { return EdgeKey(a, kind) < EdgeKey(b, kind); });
    return list;
}

// Stacks the children of one edge kind against that edge of area, which
// shrinks by what they take (never below nothing). A kind no child has
// leaves area as it is.
void AlignEdge(const std::vector<TControl*>& children, TAlignLayout kind, RectF& area) {
    const std::vector<TControl*> list = EdgeOrder(children, kind);
    if (list.empty()) return;
    for (TControl* c : list) {
        switch (kind) {
        case TAlignLayout::Top:
        case TAlignLayout::MostTop: {
            const float h = OuterHeight(c);
            Place(c, area.left, area.top, area.Width(), h);
            area.top += h;
            break;
        }
        case TAlignLayout::Bottom:
        case TAlignLayout::MostBottom: {
            const float h = OuterHeight(c);
            area.bottom -= h;
            Place(c, area.left, area.bottom, area.Width(), h);
            break;
        }
        case TAlignLayout::Left:
        case TAlignLayout::MostLeft: {
            const float w = OuterWidth(c);
            Place(c, area.left, area.top, w, area.Height());
            area.left += w;
            break;
        }
        case TAlignLayout::Right:
        case TAlignLayout::MostRight: {
            const float w = OuterWidth(c);
            area.right -= w;
            Place(c, area.right, area.top, w, area.Height());
            break;
        }
        default: break;
        }
    }
    if (area.bottom < area.top) area.bottom = area.top;
    if (area.right < area.left) area.right = area.left;
}

// Fit, FitLeft and FitRight: the control's own proportions, as large as the
// area allows, centred vertically.
void PlaceFitted(TControl* c, const RectF& area) {
    const float w = OuterWidth(c), h = OuterHeight(c);
    if (w <= 0 || h <= 0) return;
    const float ratio = std::min(area.Width() / w, area.Height() / h);
    const float fw = w * ratio, fh = h * ratio;
    float x = area.left;
    if (c->Align() == TAlignLayout::Fit) x += (area.Width() - fw) / 2;
    if (c->Align() == TAlignLayout::FitRight) x = area.right - fw;
    Place(c, x, area.top + (area.Height() - fh) / 2, fw, fh);
}

// What is left after the edges: Client fills it, the centring kinds keep
// their own size inside it; Contents takes the parent's whole local rect.
void PlaceInRemainder(TControl* c, const RectF& area, const RectF& local) {
    const float w = OuterWidth(c), h = OuterHeight(c);
    switch (c->Align()) {
    case TAlignLayout::Client: Place(c, area.left, area.top, area.Width(), area.Height()); break;
    case TAlignLayout::Contents: Place(c, local.left, local.top, local.Width(), local.Height()); break;
    case TAlignLayout::Center:
        Place(c, area.left + (area.Width() - w) / 2, area.top + (area.Height() - h) / 2, w, h);
        break;
    case TAlignLayout::VertCenter: Place(c, area.left, area.top + (area.Height() - h) / 2, area.Width(), h); break;
    case TAlignLayout::HorzCenter: Place(c, area.left + (area.Width() - w) / 2, area.top, w, area.Height()); break;
    case TAlignLayout::Horizontal:
        Place(c, area.left, c->Position().Y() - c->Margins().Top(), area.Width(), h);
        break;
    case TAlignLayout::Vertical:
        Place(c, c->Position().X() - c->Margins().Left(), area.top, w, area.Height());
        break;
    case TAlignLayout::Fit:
    case TAlignLayout::FitLeft:
    case TAlignLayout::FitRight: PlaceFitted(c, area); break;
    default: break;  // None and Scale keep their own bounds
    }
}

}  // namespace

RectF TControl::ChildAlignArea() const {
    return {padding_.Left(), padding_.Top(), Width() - padding_.Right(), Height() - padding_.Bottom()};
}

void TControl::Realign() {
    if (realigning_ || IsLoading() || IsDestroying()) return;
    if (IWindowRoot* window = Root();
        window && (window->WindowComponent().IsLoading() || window->WindowComponent().IsDestroying()))
        return;
    if (children_.empty()) return;
    realigning_ = true;
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{realigning_};

    RectF area = ChildAlignArea();
    for (TAlignLayout kind : {TAlignLayout::MostTop, TAlignLayout::MostBottom, TAlignLayout::MostLeft,
                              TAlignLayout::MostRight, TAlignLayout::Top, TAlignLayout::Bottom, TAlignLayout::Left,
                              TAlignLayout::Right})
        AlignEdge(children_, kind, area);
    for (TControl* c : children_)
        if (c->visible_ && AlignGroup(c->align_) == 2) PlaceInRemainder(c, area, LocalRect());
}

}  // namespace velmora

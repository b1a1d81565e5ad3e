// Sizes handed to GTK and the transforms of placed children.
#include "lib/base/child_transform.hpp"

#include <cmath>

#include "lib/state/backend_state.hpp"
#include "qev/numbers.hpp"

namespace qev_gtk {

using qev_core::tree::ChildTransform;

// Turns layout sizes and child transforms into what GTK takes. apply_child_transform starts from
// the child's position in the shared backend state, settles the size its anchor refers to, lets
// compose_child_transform build the transform and hands it to the GtkFixed. GtkFixed keeps
// position and transform as one value, so a child whose position is not recorded beforehand is
// placed from the origin.
int32_t gtk_size(double value) noexcept {
    return qev::saturating_cast<int32_t>(std::round(value));
}

bool is_identity(const ChildTransform& t) noexcept {
    // NaN members compare unequal, so they count as a transform.
    return t.translate_x == 0 && t.translate_y == 0 && t.scale_x == 1 && t.scale_y == 1 &&
           t.rotation_degrees == 0 && t.anchor_x == 0.5 && t.anchor_y == 0.5;
}

GskTransform* compose_child_transform(graphene_point_t p, const ChildTransform& t, double width,
                                      double height) {
    if (is_identity(t)) return gsk_transform_translate(nullptr, &p);
    const double ax = t.anchor_x * width;
    const double ay = t.anchor_y * height;
    // GSK applies the last step first: anchor to origin, scale, rotate, then move out. With p (10,
    // 20), size 100 by 40, a centre anchor and scale 2, back is (-50, -20) and to is (60, 40), so
    // the centre stays at (60, 40).
    graphene_point_t to{static_cast<float>(p.x + t.translate_x + ax),
                        static_cast<float>(p.y + t.translate_y + ay)};
    graphene_point_t back{static_cast<float>(-ax), static_cast<float>(-ay)};
    GskTransform* transform = gsk_transform_translate(nullptr, &to);
    transform = gsk_transform_rotate(transform, static_cast<float>(t.rotation_degrees));
    transform = gsk_transform_scale(transform, static_cast<float>(t.scale_x),
                                    static_cast<float>(t.scale_y));
    return gsk_transform_translate(transform, &back);
}

void apply_child_transform(GtkWidget* fixed, GtkWidget* child, const ChildTransform& t,
                           double width, double height) {
    graphene_point_t p{0.0f, 0.0f};
    {
        auto positions = backend_state().placed_positions.borrow();
        auto it = positions->find(child);
        if (it != positions->end()) p = {it->second.x, it->second.y};
    }
    // Without a positive size the widget's current one is used; before its first allocation that
    // is 0, which puts the anchor at the child's origin.
    const double w = width > 0 ? width : gtk_widget_get_width(child);
    const double h = height > 0 ? height : gtk_widget_get_height(child);
    GskTransform* transform = compose_child_transform(p, t, w, h);
    gtk_fixed_set_child_transform(GTK_FIXED(fixed), child, transform);
    // The GtkFixed holds a reference of its own, so the one made here is released.
    gsk_transform_unref(transform);
}

}  // namespace qev_gtk

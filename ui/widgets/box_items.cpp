/*
 * Implements the QML RowBox and ColumnBox: a relayout collects the visible children that are not
 * Repeaters and builds a size cell for each on both axes. A nested box gives its constraint and a
 * plain item its implicit size, and Box attached values on the loaded item and then on the child
 * override both. solve_box places the cells along the axis, and each filling child also gets a
 * clamped size across. The box then stores its own constraint, sets its implicit size from it and
 * signals any change, so an enclosing box lays out again. Setters, child changes, attached
 * changes, Loader item changes and resizes all call relayout.
 */
#include "box_items.h"

#include <QtQml/qqml.h>

#include <cmath>

namespace {

// Largest float; lengths in qreal (double) are clamped to it so converting to float never
// overflows to infinity.
constexpr float kUnbounded = std::numeric_limits<float>::max();

// NaN becomes 0 and out-of-range values saturate, e.g. 1e300 becomes FLT_MAX.
float to_length(qreal v) {
    if (std::isnan(v)) return 0;
    return static_cast<float>(std::clamp<qreal>(v, -kUnbounded, kUnbounded));
}

bool takes_part(QQuickItem* child) {
    // A Repeater is an item of its own but only places its delegates beside it.
    return child->isVisible() && !child->inherits("QQuickRepeater");
}

// The item a Loader child has loaded, or null (no Loader, or nothing loaded).
QQuickItem* loaded_item(QQuickItem* child) {
    if (!child->inherits("QQuickLoader")) return nullptr;
    return qobject_cast<QQuickItem*>(child->property("item").value<QObject*>());
}

// Passing false only looks up an existing attached object; it returns null rather than creating
// one for an item whose Box values were never touched.
BoxCellAttached* attached_cell(QQuickItem* item) {
    return qobject_cast<BoxCellAttached*>(
        qmlAttachedPropertiesObject<BoxAttachedType>(item, false));
}

// Whether the box gives the child its own size across: both a Loader and the
// item it loaded can say no.
bool fills_cross(QQuickItem* child) {
    // Any false fill_cross, whether on the Loader or on what it loaded, keeps the child's own size
    // across.
    for (QQuickItem* item : {child, loaded_item(child)}) {
        if (!item) continue;
        if (auto* attached = attached_cell(item); attached && !attached->fill_cross()) return false;
    }
    return true;
}

// Unknown integers fall back to stretch, as does BoxAttachedType::Stretch itself.
BoxAlignment to_alignment(int value) {
    switch (value) {
        case BoxAttachedType::Center:
            return BoxAlignment::center;
        case BoxAttachedType::Start:
            return BoxAlignment::start;
        case BoxAttachedType::End:
            return BoxAlignment::end;
        case BoxAttachedType::SpaceBetween:
            return BoxAlignment::space_between;
        case BoxAttachedType::SpaceAround:
            return BoxAlignment::space_around;
        default:
            return BoxAlignment::stretch;
    }
}

}  // namespace

void BoxCellAttached::assign(int axis, int field, qreal v) {
    qreal& slot = values_[axis][field];
    // NaN marks an unset value and never equals itself, so without the isnan check, assigning NaN
    // to an unset slot would emit changed and relayout every time.
    if (slot == v || (std::isnan(slot) && std::isnan(v))) return;
    slot = v;
    emit changed();
}

void BoxCellAttached::set_fill_cross(bool v) {
    if (fill_cross_ == v) return;
    fill_cross_ = v;
    emit changed();
}

BoxCellAttached* BoxAttachedType::qmlAttachedProperties(QObject* object) {
    return new BoxCellAttached(object);
}

BoxItem::BoxItem(Qt::Orientation orientation, QQuickItem* parent)
    : QQuickItem(parent), orientation_(orientation) {
    // The box draws nothing itself; it only positions its children.
    setFlag(ItemHasContents, false);
}

void BoxItem::set_spacing(qreal v) {
    if (spacing_ == v) return;
    spacing_ = v;
    emit layout_input_changed();
    relayout();
}

void BoxItem::set_padding(qreal v) {
    // padding sets both ends; its QML getter reports padding_start.
    if (padding_start_ == v && padding_end_ == v) return;
    padding_start_ = padding_end_ = v;
    emit layout_input_changed();
    relayout();
}

void BoxItem::set_padding_start(qreal v) {
    if (padding_start_ == v) return;
    padding_start_ = v;
    emit layout_input_changed();
    relayout();
}

void BoxItem::set_padding_end(qreal v) {
    if (padding_end_ == v) return;
    padding_end_ = v;
    emit layout_input_changed();
    relayout();
}

void BoxItem::set_alignment(int v) {
    if (alignment_ == v) return;
    alignment_ = v;
    emit layout_input_changed();
    relayout();
}

void BoxItem::set_whole_pixels(bool v) {
    if (whole_pixels_ == v) return;
    whole_pixels_ = v;
    emit layout_input_changed();
    relayout();
}

std::vector<QQuickItem*> BoxItem::laid_out_children() const {
    std::vector<QQuickItem*> out;
    for (QQuickItem* child : childItems()) {
        if (takes_part(child)) out.push_back(child);
    }
    return out;
}

// relayout does nothing before completion, so this is the first real layout, run once every
// declared child exists.
void BoxItem::componentComplete() {
    QQuickItem::componentComplete();
    relayout();
}

// New children are watched before the layout counts them; removed ones are disconnected so their
// later signals no longer reach this box.
void BoxItem::itemChange(ItemChange change, const ItemChangeData& data) {
    if (change == ItemChildAddedChange) {
        watch(data.item);
        relayout();
    } else if (change == ItemChildRemovedChange) {
        unwatch(data.item);
        relayout();
    }
    QQuickItem::itemChange(change, data);
}

void BoxItem::geometryChange(const QRectF& new_geometry, const QRectF& old_geometry) {
    QQuickItem::geometryChange(new_geometry, old_geometry);
    // A move alone leaves the cells unchanged, so only a change of size lays out again.
    if (new_geometry.size() != old_geometry.size()) relayout();
}

void BoxItem::watch(QQuickItem* child) {
    auto again = [this] { relayout(); };
    connect(child, &QQuickItem::visibleChanged, this, again);
    connect(child, &QQuickItem::implicitWidthChanged, this, again);
    connect(child, &QQuickItem::implicitHeightChanged, this, again);
    // watch_settings creates the attached object if needed, so Box values set later on this child
    // still reach the box.
    watch_settings(child);
    if (child->inherits("QQuickLoader")) {
        // QQuickLoader is not public API: its signal is reached by name.
        connect(child, SIGNAL(itemChanged()), this, SLOT(loaded_item_changed()));
        if (QQuickItem* item = loaded_item(child)) watch_settings(item);
    }
}

void BoxItem::watch_settings(QQuickItem* item) {
    // Created here so that the box hears about every later change of it.
    auto* cell = qobject_cast<BoxCellAttached*>(qmlAttachedPropertiesObject<BoxAttachedType>(item));
    if (cell)
        connect(cell, &BoxCellAttached::changed, this, &BoxItem::relayout, Qt::UniqueConnection);
    if (auto* box = qobject_cast<BoxItem*>(item)) {
        connect(box, &BoxItem::constraint_changed, this, &BoxItem::relayout, Qt::UniqueConnection);
    }
}

void BoxItem::loaded_item_changed() {
    // sender() is the Loader whose itemChanged signal is connected in watch.
    auto* loader = qobject_cast<QQuickItem*>(sender());
    if (!loader) return;
    if (QQuickItem* item = loaded_item(loader)) watch_settings(item);
    relayout();
}

void BoxItem::unwatch(QQuickItem* child) {
    for (QQuickItem* item : {child, loaded_item(child)}) {
        if (!item) continue;
        // The this-argument drops every connection from the item to this box, including the
        // lambdas made in watch, which use this as their context.
        disconnect(item, nullptr, this, nullptr);
        if (auto* cell = attached_cell(item)) disconnect(cell, nullptr, this, nullptr);
    }
}

BoxCell BoxItem::cell_of(QQuickItem* child, Qt::Orientation orientation) const {
    BoxCell cell;
    QQuickItem* loaded = loaded_item(child);
    // A nested box, loaded or direct, gives its whole constraint; a plain item gives only a
    // preferred size.
    if (auto* box = qobject_cast<BoxItem*>(loaded ? loaded : child)) {
        cell = box->constraint(orientation);
    } else {
        // A Loader's implicit size is that of the item it loaded.
        const qreal implicit =
            orientation == Qt::Horizontal ? child->implicitWidth() : child->implicitHeight();
        // Implicit size is rounded up and negatives become 0: implicit 47.3 gives preferred 48.
        cell.preferred = to_length(std::ceil(std::max<qreal>(0, implicit)));
    }
    // The loaded item states its own size rules; what the Loader says wins.
    float* fields[4] = {&cell.minimum, &cell.preferred, &cell.maximum, &cell.stretch};
    // The loaded item is applied first and the child second, so a value set on the Loader
    // overwrites the loaded item's; NaN fields keep what is already there.
    for (QQuickItem* item : {loaded, child}) {
        auto* attached = item ? attached_cell(item) : nullptr;
        if (!attached) continue;
        for (int f = 0; f < 4; ++f) {
            const qreal v = attached->value(orientation, f);
            if (!std::isnan(v)) *fields[f] = to_length(v);
        }
    }
    return cell;
}

void BoxItem::relayout() {
    // Before completion the children and their bindings are not final; componentComplete runs the
    // first layout.
    if (!isComponentComplete()) return;
    // Setting a child's size can change its implicit size and call back here; the flag asks for
    // another round instead of nesting layouts.
    if (in_layout_) {
        relayout_again_ = true;
        return;
    }
    in_layout_ = true;
    // A child that answers a new size with a new implicit size asks again;
    // a few rounds settle every sane child without looping forever.
    for (int round = 0; round < 4; ++round) {
        relayout_again_ = false;
        const auto children = laid_out_children();
        BoxInput input;
        input.length = to_length(orientation_ == Qt::Horizontal ? width() : height());
        input.spacing = to_length(spacing_);
        input.padding_start = to_length(padding_start_);
        input.padding_end = to_length(padding_end_);
        input.alignment = to_alignment(alignment_);
        input.whole_pixels = whole_pixels_;
        std::vector<BoxCell> across_cells;
        for (QQuickItem* child : children) {
            input.cells.push_back(cell_of(child, orientation_));
            across_cells.push_back(
                cell_of(child, orientation_ == Qt::Horizontal ? Qt::Vertical : Qt::Horizontal));
        }
        const auto placements = solve_box(input);
        const qreal cross = orientation_ == Qt::Horizontal ? height() : width();
        for (size_t i = 0; i < children.size(); ++i) {
            QQuickItem* child = children[i];
            const bool fill = fills_cross(child);
            const BoxCell& cross_cell = across_cells[i];
            // The upper bound is at least the minimum because std::clamp requires lo not above hi:
            // across 44 with minimum 0 and maximum 30 gives 30; with minimum 50 and maximum 30 it
            // gives 50.
            const qreal cross_size = std::clamp<qreal>(
                cross, cross_cell.minimum, std::max(cross_cell.minimum, cross_cell.maximum));
            if (orientation_ == Qt::Horizontal) {
                child->setX(placements[i].pos);
                child->setWidth(placements[i].size);
                // A child that does not fill keeps its own position and size across.
                if (fill) {
                    child->setY(0);
                    child->setHeight(cross_size);
                }
            } else {
                child->setY(placements[i].pos);
                child->setHeight(placements[i].size);
                if (fill) {
                    child->setX(0);
                    child->setWidth(cross_size);
                }
            }
        }
        const BoxCell along = box_constraint_along(input.cells, input.spacing, input.padding_start,
                                                   input.padding_end);
        const BoxCell across = box_constraint_across(across_cells, 0, 0);
        // constraint_changed is emitted only on a real change, since enclosing boxes answer it
        // with their own relayout.
        const bool constraint_moved =
            along.minimum != along_.minimum || along.preferred != along_.preferred ||
            along.maximum != along_.maximum || along.stretch != along_.stretch ||
            across.minimum != across_.minimum || across.preferred != across_.preferred ||
            across.maximum != across_.maximum || across.stretch != across_.stretch;
        along_ = along;
        across_ = across;
        // Implicit width and height map to along or across depending on the orientation.
        if (orientation_ == Qt::Horizontal) {
            setImplicitSize(along.preferred, across.preferred);
        } else {
            setImplicitSize(across.preferred, along.preferred);
        }
        if (constraint_moved) emit constraint_changed();
        if (!relayout_again_) break;
    }
    in_layout_ = false;
}

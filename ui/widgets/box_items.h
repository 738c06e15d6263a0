#pragma once

#include <QtQml/qqmlregistration.h>

#include <QPointer>
#include <QQuickItem>

#include "box_layout.h"

// What a child of a RowBox or ColumnBox says about its size, written in QML as
// Box.min_width, Box.preferred_width, Box.max_width, Box.horizontal_stretch and
// the same for the height. A box reads the values of its own axis to place the
// child and the others for its size across. Unset values are automatic: for a
// plain item minimum 0, preferred = its implicit size rounded up to a whole
// pixel, no maximum, stretch 1; for a nested box its own constraint. With
// fill_cross (the default) the box gives the child its own size across its
// axis, kept within the child's minimum and maximum there. For a Loader the box
// reads the loaded item's values (and takes its constraint when it is a box),
// so a component states its size rules once, wherever it is loaded; values set
// on the Loader itself take precedence.
class BoxCellAttached : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(qreal min_width READ min_width WRITE set_min_width NOTIFY changed)
    Q_PROPERTY(qreal preferred_width READ preferred_width WRITE set_preferred_width NOTIFY changed)
    Q_PROPERTY(qreal max_width READ max_width WRITE set_max_width NOTIFY changed)
    Q_PROPERTY(qreal horizontal_stretch READ horizontal_stretch WRITE set_horizontal_stretch NOTIFY
                   changed)
    Q_PROPERTY(qreal min_height READ min_height WRITE set_min_height NOTIFY changed)
    Q_PROPERTY(
        qreal preferred_height READ preferred_height WRITE set_preferred_height NOTIFY changed)
    Q_PROPERTY(qreal max_height READ max_height WRITE set_max_height NOTIFY changed)
    Q_PROPERTY(
        qreal vertical_stretch READ vertical_stretch WRITE set_vertical_stretch NOTIFY changed)
    Q_PROPERTY(bool fill_cross READ fill_cross WRITE set_fill_cross NOTIFY changed)

  public:
    using QObject::QObject;

    // Index 0 horizontal, 1 vertical; fields minimum, preferred, maximum, stretch.
    qreal value(Qt::Orientation o, int field) const { return values_[o == Qt::Vertical][field]; }

    qreal min_width() const { return values_[0][0]; }
    qreal preferred_width() const { return values_[0][1]; }
    qreal max_width() const { return values_[0][2]; }
    qreal horizontal_stretch() const { return values_[0][3]; }
    qreal min_height() const { return values_[1][0]; }
    qreal preferred_height() const { return values_[1][1]; }
    qreal max_height() const { return values_[1][2]; }
    qreal vertical_stretch() const { return values_[1][3]; }
    bool fill_cross() const { return fill_cross_; }
    void set_min_width(qreal v) { assign(0, 0, v); }
    void set_preferred_width(qreal v) { assign(0, 1, v); }
    void set_max_width(qreal v) { assign(0, 2, v); }
    void set_horizontal_stretch(qreal v) { assign(0, 3, v); }
    void set_min_height(qreal v) { assign(1, 0, v); }
    void set_preferred_height(qreal v) { assign(1, 1, v); }
    void set_max_height(qreal v) { assign(1, 2, v); }
    void set_vertical_stretch(qreal v) { assign(1, 3, v); }
    void set_fill_cross(bool v);

  signals:
    void changed();

  private:
    void assign(int axis, int field, qreal v);

    qreal values_[2][4] = {{qQNaN(), qQNaN(), qQNaN(), qQNaN()},
                           {qQNaN(), qQNaN(), qQNaN(), qQNaN()}};
    bool fill_cross_ = true;
};

// The attached type and the alignment names (Box.Stretch, Box.SpaceBetween...).
class BoxAttachedType : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Box)
    QML_UNCREATABLE("Box only provides attached properties and alignment names.")
    QML_ATTACHED(BoxCellAttached)

  public:
    enum Alignment { Stretch, Center, Start, End, SpaceBetween, SpaceAround };
    Q_ENUM(Alignment)

    static BoxCellAttached* qmlAttachedProperties(QObject* object);
};

// Lays out its visible children one after another along its axis with the
// box solver. Repeaters and hidden children (an inactive Loader with
// `visible: active`) take no space. The box reports its own constraint as
// implicit size (preferred) plus minimum and maximum along both axes. With
// whole_pixels the cells' edges along the axis fall on whole pixels (see
// BoxInput); a box of framed cells side by side wants that.
class BoxItem : public QQuickItem {
    Q_OBJECT
    Q_PROPERTY(qreal spacing READ spacing WRITE set_spacing NOTIFY layout_input_changed)
    Q_PROPERTY(qreal padding READ padding_start WRITE set_padding NOTIFY layout_input_changed)
    Q_PROPERTY(
        qreal padding_start READ padding_start WRITE set_padding_start NOTIFY layout_input_changed)
    Q_PROPERTY(qreal padding_end READ padding_end WRITE set_padding_end NOTIFY layout_input_changed)
    Q_PROPERTY(int alignment READ alignment WRITE set_alignment NOTIFY layout_input_changed)
    Q_PROPERTY(
        bool whole_pixels READ whole_pixels WRITE set_whole_pixels NOTIFY layout_input_changed)
    Q_PROPERTY(qreal minimum_width READ minimum_width NOTIFY constraint_changed)
    Q_PROPERTY(qreal maximum_width READ maximum_width NOTIFY constraint_changed)
    Q_PROPERTY(qreal minimum_height READ minimum_height NOTIFY constraint_changed)
    Q_PROPERTY(qreal maximum_height READ maximum_height NOTIFY constraint_changed)
    Q_PROPERTY(qreal total_stretch READ total_stretch NOTIFY constraint_changed)

  public:
    explicit BoxItem(Qt::Orientation orientation, QQuickItem* parent = nullptr);

    qreal spacing() const { return spacing_; }
    qreal padding_start() const { return padding_start_; }
    qreal padding_end() const { return padding_end_; }
    int alignment() const { return alignment_; }
    bool whole_pixels() const { return whole_pixels_; }
    void set_spacing(qreal v);
    void set_padding(qreal v);
    void set_padding_start(qreal v);
    void set_padding_end(qreal v);
    void set_alignment(int v);
    void set_whole_pixels(bool v);

    qreal minimum_width() const { return along_or_across(Qt::Horizontal).minimum; }
    qreal maximum_width() const { return along_or_across(Qt::Horizontal).maximum; }
    qreal minimum_height() const { return along_or_across(Qt::Vertical).minimum; }
    qreal maximum_height() const { return along_or_across(Qt::Vertical).maximum; }
    qreal total_stretch() const { return along_.stretch; }

    // The cells of the current layout, in child order (for tests and hosts).
    std::vector<QQuickItem*> laid_out_children() const;

  signals:
    void layout_input_changed();
    void constraint_changed();

  protected:
    void componentComplete() override;
    void itemChange(ItemChange change, const ItemChangeData& data) override;
    void geometryChange(const QRectF& new_geometry, const QRectF& old_geometry) override;

  private slots:
    void loaded_item_changed();

  private:
    void watch(QQuickItem* child);
    void watch_settings(QQuickItem* item);
    void unwatch(QQuickItem* child);
    void relayout();
    BoxCell cell_of(QQuickItem* child, Qt::Orientation orientation) const;

  public:
    // This box's own constraint in the given orientation.
    BoxCell constraint(Qt::Orientation o) const { return along_or_across(o); }

  private:
    const BoxCell& along_or_across(Qt::Orientation o) const {
        return o == orientation_ ? along_ : across_;
    }

    Qt::Orientation orientation_;
    qreal spacing_ = 0;
    qreal padding_start_ = 0;
    qreal padding_end_ = 0;
    int alignment_ = BoxAttachedType::Stretch;
    bool whole_pixels_ = false;
    BoxCell along_{0, 0, 0, 0};
    BoxCell across_{};
    bool in_layout_ = false;
    bool relayout_again_ = false;
};

class RowBox : public BoxItem {
    Q_OBJECT
    QML_ELEMENT

  public:
    explicit RowBox(QQuickItem* parent = nullptr) : BoxItem(Qt::Horizontal, parent) {}
};

class ColumnBox : public BoxItem {
    Q_OBJECT
    QML_ELEMENT

  public:
    explicit ColumnBox(QQuickItem* parent = nullptr) : BoxItem(Qt::Vertical, parent) {}
};

#pragma once

#include <QtQml/qqmlregistration.h>

#include <QColor>
#include <QImage>
#include <QQuickItem>

// Draws `image` into the item's box, clipped to a rectangle with rounded
// corners of `radius` that lies `clip_inset` inside the box (the inside of a
// frame's border). An image whose pixel size is the box's size in device
// pixels is copied to whole device pixels, never resampled; any other size is
// stretched smoothly. The image is handed to the renderer as the same shared
// QImage (no image provider, no URL, no per-frame pixel copy); keep it in
// Format_RGB32 or Format_ARGB32_Premultiplied so the painter blits it without
// converting. With `ring_start` above 0 the image is read as a ring of rows
// whose oldest row is `ring_start`: rows ring_start..end are drawn first, then
// rows 0..ring_start, so a scrolling picture needs no reordering copy. The
// item draws nothing in the `clip_inset` margin. With an opaque `backdrop` it
// paints every pixel inside that margin, the backdrop outside the rounded
// corners, so the window beneath need not be drawn again for every new
// picture; give it the colour of what lies beneath. The implicit size is the
// image's size in pixels.
class RoundedImage : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QImage image READ image WRITE set_image NOTIFY image_changed)
    Q_PROPERTY(qreal radius READ radius WRITE set_radius NOTIFY radius_changed)
    Q_PROPERTY(qreal clip_inset READ clip_inset WRITE set_clip_inset NOTIFY clip_inset_changed)
    Q_PROPERTY(int ring_start READ ring_start WRITE set_ring_start NOTIFY ring_start_changed)
    Q_PROPERTY(QColor backdrop READ backdrop WRITE set_backdrop NOTIFY backdrop_changed)

  public:
    explicit RoundedImage(QQuickItem* parent = nullptr);

    const QImage& image() const { return image_; }
    qreal radius() const { return radius_; }
    qreal clip_inset() const { return clip_inset_; }
    int ring_start() const { return ring_start_; }
    QColor backdrop() const { return backdrop_; }
    void set_image(const QImage& image);
    void set_radius(qreal radius);
    void set_clip_inset(qreal inset);
    void set_ring_start(int row);
    void set_backdrop(const QColor& colour);

  signals:
    void image_changed();
    void radius_changed();
    void clip_inset_changed();
    void ring_start_changed();
    void backdrop_changed();

  protected:
    QSGNode* updatePaintNode(QSGNode* old_node, UpdatePaintNodeData* data) override;

  private:
    QImage image_;
    qreal radius_ = 0;
    qreal clip_inset_ = 0;
    int ring_start_ = 0;
    QColor backdrop_;
};

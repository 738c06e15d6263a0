#include "rounded_image.h"

#include <QPainter>
#include <QPainterPath>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGRenderNode>
#include <QSGRendererInterface>
#include <QSGTexture>
#include <QtMath>
#include <cmath>
#include <optional>
#include <vector>

namespace {

// Draws `image` into `target` (in the painter's current coordinates); with a
// ring start the rows start..end go first, then rows 0..start.
void draw_rows(QPainter& painter, const QRectF& target, const QImage& image, int ring_start) {
    const int rows = image.height();
    const int start = (ring_start > 0 && ring_start < rows) ? ring_start : 0;
    if (start == 0) {
        painter.drawImage(target, image);
        return;
    }
    const qreal scale = target.height() / rows;
    const qreal split = target.top() + (rows - start) * scale;
    painter.drawImage(QRectF(target.left(), target.top(), target.width(), split - target.top()),
                      image, QRectF(0, start, image.width(), rows - start));
    painter.drawImage(QRectF(target.left(), split, target.width(), target.bottom() - split), image,
                      QRectF(0, 0, image.width(), start));
}

QRect pixels_touched(const QRectF& r) {
    const int left = qFloor(r.left()), top = qFloor(r.top());
    return QRect(left, top, qCeil(r.right()) - left, qCeil(r.bottom()) - top);
}

QRect pixels_covered(const QRectF& r) {
    const int left = qCeil(r.left()), top = qCeil(r.top());
    return QRect(left, top, qFloor(r.right()) - left, qFloor(r.bottom()) - top);
}

// Where the box and its rounded clip fall in device pixels.
struct ClipPixels {
    QRect reach;   // pixels the clip covers at least in part
    QRect core;    // pixels the clip covers fully, clear of the corners; may be empty
    QRectF shown;  // the clip's rectangle
    qreal rx = 0;  // and its corner radii
    qreal ry = 0;
};

ClipPixels clip_pixels(const QTransform& to_device, const QRectF& box, qreal inset, qreal radius) {
    ClipPixels pixels;
    pixels.shown = to_device.mapRect(box.adjusted(inset, inset, -inset, -inset));
    pixels.rx = radius * std::abs(to_device.m11());
    pixels.ry = radius * std::abs(to_device.m22());
    pixels.reach = pixels_touched(pixels.shown);
    pixels.core = pixels_covered(pixels.shown.adjusted(0, pixels.ry, 0, -pixels.ry));
    if (pixels.core.isEmpty()) pixels.core = QRect();
    return pixels;
}

// The rounded clip as far as it matters for the rows of `part`: the same
// edges there, but cut off a little above and below, so that the painter
// rasterises a few rows instead of the whole height for every new picture.
QPainterPath clip_path_for(const ClipPixels& pixels, const QRect& part) {
    const QRectF& shown = pixels.shown;
    const qreal top = std::max(shown.top(), part.top() - pixels.ry - 1);
    const qreal bottom = std::min(shown.bottom(), part.bottom() + 2 + pixels.ry);
    QPainterPath path;
    path.addRoundedRect(QRectF(shown.left(), top, shown.width(), bottom - top), pixels.rx,
                        pixels.ry);
    return path;
}

// The parts of `outer` outside `inner` (which lies within it), as up to four
// rectangles: the rows above and below, then the columns beside.
std::vector<QRect> around(const QRect& outer, const QRect& inner) {
    if (inner.isEmpty()) return {outer};
    std::vector<QRect> parts = {
        QRect(QPoint(outer.left(), outer.top()), QPoint(outer.right(), inner.top() - 1)),
        QRect(QPoint(outer.left(), inner.bottom() + 1), QPoint(outer.right(), outer.bottom())),
        QRect(QPoint(outer.left(), inner.top()), QPoint(inner.left() - 1, inner.bottom())),
        QRect(QPoint(inner.right() + 1, inner.top()), QPoint(outer.right(), inner.bottom())),
    };
    std::erase_if(parts, [](const QRect& r) { return r.isEmpty(); });
    return parts;
}

// Where an image of `image` pixels lands when `box` (item coordinates) maps to
// the device through `to_device` and the two sizes agree in device pixels
// (each to the nearest pixel): the whole device pixel of its top-left corner.
// Nothing when they disagree or the mapping rotates or shears.
std::optional<QPoint> one_to_one_origin(const QTransform& to_device, const QRectF& box,
                                        QSize image) {
    if (to_device.type() > QTransform::TxScale) return std::nullopt;
    const QRectF device = to_device.mapRect(box);
    if (qRound(device.width()) != image.width() || qRound(device.height()) != image.height()) {
        return std::nullopt;
    }
    return QPoint(qRound(device.left()), qRound(device.top()));
}

// Paints through the software renderer's own QPainter, straight from the
// shared QImage.
class PainterImageNode : public QSGRenderNode {
  public:
    explicit PainterImageNode(QQuickWindow* window) : window_(window) {}

    QImage image;
    QRectF box;
    qreal radius = 0;
    qreal clip_inset = 0;
    int ring_start = 0;
    QColor backdrop;  // valid and opaque: the node paints every pixel of its box

    StateFlags changedStates() const override { return {}; }
    RenderingFlags flags() const override {
        // An opaque node spares the renderer clearing the window beneath it.
        return opaque() ? BoundedRectRendering | OpaqueRendering : BoundedRectRendering;
    }
    // Only the inside of the clip changes with a new picture: the renderer
    // then leaves the border around it (a frame's) alone, instead of drawing
    // it again for every picture, column by column down the whole height.
    QRectF rect() const override { return shown(); }

    void render(const RenderState* state) override {
        if (image.isNull() || box.isEmpty()) return;
        auto* painter = static_cast<QPainter*>(window_->rendererInterface()->getResource(
            window_, QSGRendererInterface::PainterResource));
        if (!painter) return;
        painter->save();
        const QRegion* clip = state->clipRegion();
        if (clip && !clip->isEmpty()) painter->setClipRegion(*clip, Qt::ReplaceClip);
        painter->setTransform(matrix()->toTransform());
        painter->setOpacity(inheritedOpacity());
        const QTransform to_device = painter->combinedTransform();
        const std::optional<QPoint> origin = one_to_one_origin(to_device, box, image.size());
        if (to_device.type() > QTransform::TxScale) {
            paint_transformed(*painter);
        } else {
            // From here on in device pixels.
            const qreal ratio = painter->device()->devicePixelRatio();
            painter->setWorldTransform(QTransform::fromScale(1 / ratio, 1 / ratio));
            const ClipPixels pixels = clip_pixels(to_device, box, clip_inset, radius);
            if (opaque()) {
                // Whole pixels either way; without antialiasing the painter
                // fills them row by row instead of rasterising each rectangle.
                const bool antialiased = painter->testRenderHint(QPainter::Antialiasing);
                painter->setRenderHint(QPainter::Antialiasing, false);
                for (const QRect& part : around(pixels.reach, pixels.core)) {
                    painter->fillRect(part, backdrop);
                }
                painter->setRenderHint(QPainter::Antialiasing, antialiased);
            }
            const QRectF target = origin ? QRectF(*origin, image.size()) : to_device.mapRect(box);
            painter->setRenderHint(QPainter::SmoothPixmapTransform, !origin);
            // The straight middle with a rectangular clip, which the painter
            // blits row by row; only the edges go through the rounded path.
            if (!pixels.core.isEmpty()) {
                painter->save();
                painter->setClipRect(pixels.core, Qt::IntersectClip);
                draw_rows(*painter, target, image, ring_start);
                painter->restore();
            }
            // The edges (the rows with the corners, and the columns beside
            // the middle when the sides fall between pixels) in one go: each
            // clip the painter builds costs a pass over the window's height.
            QRegion edges;
            QPainterPath edge_path;
            for (const QRect& part : around(pixels.reach, pixels.core & pixels.reach)) {
                edges += part;
                edge_path.addPath(clip_path_for(pixels, part));
            }
            if (!edges.isEmpty()) {
                painter->save();
                painter->setClipRegion(edges, Qt::IntersectClip);
                painter->setClipPath(edge_path, Qt::IntersectClip);
                draw_rows(*painter, target, image, ring_start);
                painter->restore();
            }
        }
        painter->restore();
    }

  private:
    bool opaque() const { return backdrop.isValid() && backdrop.alpha() == 255; }
    QRectF shown() const { return box.adjusted(clip_inset, clip_inset, -clip_inset, -clip_inset); }

    // Rotated or sheared: stretched into the rounded clip as it comes.
    void paint_transformed(QPainter& painter) const {
        QPainterPath path;
        path.addRoundedRect(shown(), radius, radius);
        if (opaque()) painter.fillRect(shown(), backdrop);
        painter.setClipPath(path, Qt::IntersectClip);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        draw_rows(painter, box, image, ring_start);
    }

    QQuickWindow* window_;
};

}  // namespace

RoundedImage::RoundedImage(QQuickItem* parent) : QQuickItem(parent) {
    setFlag(ItemHasContents, true);
}

void RoundedImage::set_image(const QImage& image) {
    image_ = image;
    setImplicitSize(image.width(), image.height());
    emit image_changed();
    update();
}

void RoundedImage::set_radius(qreal radius) {
    if (radius_ == radius) return;
    radius_ = radius;
    emit radius_changed();
    update();
}

void RoundedImage::set_clip_inset(qreal inset) {
    if (clip_inset_ == inset) return;
    clip_inset_ = inset;
    emit clip_inset_changed();
    update();
}

void RoundedImage::set_backdrop(const QColor& colour) {
    if (backdrop_ == colour) return;
    backdrop_ = colour;
    emit backdrop_changed();
    update();
}

void RoundedImage::set_ring_start(int row) {
    if (ring_start_ == row) return;
    ring_start_ = row;
    emit ring_start_changed();
    update();
}

QSGNode* RoundedImage::updatePaintNode(QSGNode* old_node, UpdatePaintNodeData*) {
    QQuickWindow* win = window();
    if (image_.isNull() || width() <= 0 || height() <= 0 || !win) {
        delete old_node;
        return nullptr;
    }
    const QRectF box(0, 0, width(), height());
    if (win->rendererInterface()->graphicsApi() == QSGRendererInterface::Software) {
        auto* node = static_cast<PainterImageNode*>(old_node);
        if (!node) node = new PainterImageNode(win);
        node->image = image_;  // shares the pixels; nothing is copied here
        node->box = box;
        node->radius = radius_;
        node->clip_inset = clip_inset_;
        node->backdrop = backdrop_;
        node->ring_start = ring_start_;
        node->markDirty(QSGNode::DirtyMaterial);
        return node;
    }
    // Hardware renderers upload a texture anyway; they get a plain image node
    // (rectangular, in image order) so that the item still shows its picture.
    auto* node = static_cast<QSGImageNode*>(old_node);
    if (!node) {
        node = win->createImageNode();
        node->setOwnsTexture(true);
    }
    node->setTexture(win->createTextureFromImage(image_));
    node->setRect(box);
    node->setFiltering(QSGTexture::Linear);
    return node;
}

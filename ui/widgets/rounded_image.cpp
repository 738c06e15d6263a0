#include "rounded_image.h"

#include <QPainter>
#include <QPainterPath>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGRenderNode>
#include <QSGRendererInterface>
#include <QSGTexture>

namespace {

// Paints through the software renderer's own QPainter, straight from the
// shared QImage.
class PainterImageNode : public QSGRenderNode {
  public:
    explicit PainterImageNode(QQuickWindow* window) : window_(window) {}

    QImage image;
    QRectF box;
    qreal radius = 0;
    int ring_start = 0;

    StateFlags changedStates() const override { return {}; }
    RenderingFlags flags() const override { return BoundedRectRendering; }
    QRectF rect() const override { return box; }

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
        if (radius > 0) {
            QPainterPath path;
            path.addRoundedRect(box, radius, radius);
            painter->setClipPath(path, Qt::IntersectClip);
        }
        const bool same_size = QSizeF(image.size()) == box.size();
        painter->setRenderHint(QPainter::SmoothPixmapTransform, !same_size);
        const int rows = image.height();
        const int start = (ring_start > 0 && ring_start < rows) ? ring_start : 0;
        if (start == 0) {
            painter->drawImage(box, image);
        } else {
            // Oldest rows (start..end) at the top, then the newer ones.
            const qreal scale = box.height() / rows;
            const qreal split = box.top() + (rows - start) * scale;
            painter->drawImage(QRectF(box.left(), box.top(), box.width(), split - box.top()), image,
                               QRectF(0, start, image.width(), rows - start));
            painter->drawImage(QRectF(box.left(), split, box.width(), box.bottom() - split), image,
                               QRectF(0, 0, image.width(), start));
        }
        painter->restore();
    }

  private:
    QQuickWindow* window_;
};

}  // namespace

RoundedImage::RoundedImage(QQuickItem* parent) : QQuickItem(parent) {
    setFlag(ItemHasContents, true);
}

void RoundedImage::set_image(const QImage& image) {
    image_ = image;
    emit image_changed();
    update();
}

void RoundedImage::set_radius(qreal radius) {
    if (radius_ == radius) return;
    radius_ = radius;
    emit radius_changed();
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

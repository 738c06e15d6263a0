// The least a Qt Quick program does to show a changing picture: one image the
// size of the window, replaced every tick, drawn by the software scene graph
// straight from the QImage. Usage: bare_image_window WIDTH HEIGHT FPS
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRenderNode>
#include <QTimer>
#include <algorithm>
#include <cstdlib>

namespace {

class ImageNode : public QSGRenderNode {
  public:
    explicit ImageNode(QQuickWindow* window) : window_(window) {}
    QImage image;
    StateFlags changedStates() const override { return {}; }
    RenderingFlags flags() const override { return BoundedRectRendering | OpaqueRendering; }
    QRectF rect() const override { return QRectF(QPointF(0, 0), image.size()); }
    void render(const RenderState*) override {
        auto* painter = static_cast<QPainter*>(window_->rendererInterface()->getResource(
            window_, QSGRendererInterface::PainterResource));
        painter->setTransform(matrix()->toTransform());
        painter->drawImage(QPointF(0, 0), image);
    }

  private:
    QQuickWindow* window_;
};

class ImageItem : public QQuickItem {
  public:
    ImageItem() { setFlag(ItemHasContents, true); }
    QImage image;
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData*) override {
        auto* node = old ? static_cast<ImageNode*>(old) : new ImageNode(window());
        node->image = image;
        node->markDirty(QSGNode::DirtyMaterial);
        return node;
    }
};

}  // namespace

int main(int argc, char** argv) {
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QGuiApplication application(argc, argv);
    const int width = argc > 1 ? std::atoi(argv[1]) : 1024;
    const int height = argc > 2 ? std::atoi(argv[2]) : 600;
    const int fps = argc > 3 ? std::max(1, std::atoi(argv[3])) : 30;
    QQuickWindow window;
    window.resize(width, height);
    ImageItem item;
    item.setParentItem(window.contentItem());
    item.setSize(QSizeF(width, height));
    // Two images in turn, one row changed each time: the picture is new on
    // every tick without costing a full pass to make it.
    QImage images[2] = {QImage(width, height, QImage::Format_RGB32),
                        QImage(width, height, QImage::Format_RGB32)};
    images[0].fill(0xff203040);
    images[1].fill(0xff402030);
    int tick = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        QImage& next = images[tick % 2];
        // Written only once the renderer let go of it, so that it is never copied.
        if (!next.isDetached()) return;
        std::fill_n(reinterpret_cast<uint32_t*>(next.scanLine(tick % height)), width, 0xffffffff);
        item.image = next;
        item.update();
        ++tick;
    });
    timer.start(std::max(16, 1000 / fps));  // the period Kestrolux uses
    window.show();
    return QGuiApplication::exec();
}

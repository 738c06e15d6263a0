#pragma once

#include <QImage>
#include <array>

// Reuses the memory of images the window no longer holds: a fresh 8 MB image on
// every tick would cost page faults on every frame. An image is reused only when
// nobody else holds a reference to it, so a picture the scene graph still draws
// is never written to.
class ImagePool {
  public:
    // An RGB32 image of the given size that only the pool references.
    QImage& acquire(int width, int height);

  private:
    std::array<QImage, 3> images_;
    size_t next_ = 0;
};

/*
 * Hands out RGB32 images from three slots, reusing a matching unshared one.
 */
#include "main/image_pool.h"

QImage& ImagePool::acquire(int width, int height) {
    for (auto& image : images_) {
        if (!image.isNull() && image.isDetached() && image.width() == width &&
            image.height() == height) {
            return image;
        }
    }
    auto& slot = images_[next_];
    next_ = (next_ + 1) % images_.size();
    // Other holders of the old image keep their own copy.
    slot = QImage(width, height, QImage::Format_RGB32);
    return slot;
}

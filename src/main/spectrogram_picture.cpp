#include "main/spectrogram_picture.h"

namespace {

// Each image keeps the pixels alive until the renderer lets go of it, also
// after a resize has given the picture new ones.
void release_pixels(void* held) {
    delete static_cast<std::shared_ptr<std::vector<uint32_t>>*>(held);
}

}  // namespace

bool SpectrogramPicture::update(const SpectrogramRing& ring) {
    if (ring.pixels.width == 0 || ring.pixels.height == 0) {
        mirror_ = mirror_for(ring);
        if (!pixels_) return false;
        pixels_.reset();
        return true;
    }
    if (!pixels_ || !mirror_fits(mirror_, ring)) {
        mirror_ = mirror_for(ring);
        pixels_ = std::make_shared<Pixels>(static_cast<size_t>(mirror_.width) * mirror_.height);
    }
    return update_ring_mirror(ring, mirror_, pixels_->data(), mirror_.width) > 0;
}

QImage SpectrogramPicture::image() const {
    if (!pixels_) return QImage();
    const auto width = static_cast<int>(mirror_.width);
    return QImage(reinterpret_cast<uchar*>(pixels_->data()), width,
                  static_cast<int>(mirror_.height), static_cast<qsizetype>(width) * 4,
                  QImage::Format_RGB32, release_pixels, new std::shared_ptr<Pixels>(pixels_));
}

#pragma once

#include <QImage>
#include <cstdint>
#include <memory>
#include <vector>

#include "main/logic/ring_copy.h"

// The window's spectrogram: a 32-bit copy of the shared ring in the ring's own
// row order, which each tick brings up to date with just the new rows. The
// window gets an image over these same pixels and draws it from the ring's
// oldest row, so no tick copies the whole picture.
//
// The rows are written while the window may still hold an image over them:
// the software scene graph draws on this same thread, between ticks, so it
// always sees whole rows.
class SpectrogramPicture {
  public:
    // Takes what changed in the ring since the last call (the ring must be
    // consistent); true when the picture changed.
    bool update(const SpectrogramRing& ring);

    // An image over the current pixels with a cache key of its own, so that
    // the window sees a new picture; null for a ring without pixels.
    QImage image() const;

  private:
    using Pixels = std::vector<uint32_t>;
    std::shared_ptr<Pixels> pixels_;
    RingMirror mirror_;
};

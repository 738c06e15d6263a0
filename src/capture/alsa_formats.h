#pragma once

#include <alsa/asoundlib.h>

#include <cstddef>
#include <span>

#include "capture/sample_format.h"

// Which ALSA sample format a layer format is read from. Cards that offer only
// 24-bit samples (packed in three bytes or in the low three bytes of four) are
// read as I32: the capture worker widens each sample to 32 bits, sample in the
// top three bytes, so the I32 data callback gets them exactly.
struct AlsaFormatChoice {
    SampleFormat delivered;
    snd_pcm_format_t alsa;
};

// In order of preference: float, then the most bits.
std::span<const AlsaFormatChoice> alsa_format_preference();

// Whether samples of this ALSA format are widened before the data callback gets them.
bool widened_to_i32(snd_pcm_format_t format);

// Widens `samples` 24-bit samples of `format` (S24_3LE or S24_LE) from `packed`
// into `out`, as native 32-bit integers with the sample in the top three bytes.
void widen_to_i32(snd_pcm_format_t format, const std::byte* packed, size_t samples, std::byte* out);

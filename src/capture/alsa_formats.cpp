/*
 * Maps layer sample formats to ALSA formats in a fixed preference order, and widens 24-bit ALSA
 * samples into 32-bit integers with the sample in the top three bytes, so the I32 data callback
 * can read them unchanged.
 */
#include "capture/alsa_formats.h"

#include <cstdint>
#include <cstring>

namespace {

constexpr AlsaFormatChoice kPreference[] = {
    {SampleFormat::F32, SND_PCM_FORMAT_FLOAT},  {SampleFormat::I32, SND_PCM_FORMAT_S32},
    {SampleFormat::I32, SND_PCM_FORMAT_S24_LE}, {SampleFormat::I32, SND_PCM_FORMAT_S24_3LE},
    {SampleFormat::I16, SND_PCM_FORMAT_S16},    {SampleFormat::U8, SND_PCM_FORMAT_U8},
    {SampleFormat::I8, SND_PCM_FORMAT_S8},      {SampleFormat::U16, SND_PCM_FORMAT_U16},
    {SampleFormat::U32, SND_PCM_FORMAT_U32},    {SampleFormat::F64, SND_PCM_FORMAT_FLOAT64},
};

// Puts the three little-endian bytes into bits 8 to 31 and leaves the low byte zero. For example,
// bytes 0x01, 0x02, 0x80 give 0x80020100, which is negative because the high byte's sign bit lands
// in bit 31.
int32_t top_aligned(uint8_t low, uint8_t middle, uint8_t high) {
    return static_cast<int32_t>(static_cast<uint32_t>(low) << 8 |
                                static_cast<uint32_t>(middle) << 16 |
                                static_cast<uint32_t>(high) << 24);
}

}  // namespace

std::span<const AlsaFormatChoice> alsa_format_preference() { return kPreference; }

bool widened_to_i32(snd_pcm_format_t format) {
    return format == SND_PCM_FORMAT_S24_3LE || format == SND_PCM_FORMAT_S24_LE;
}

void widen_to_i32(snd_pcm_format_t format, const std::byte* packed, size_t samples,
                  std::byte* out) {
    // S24_LE keeps its sample in the low three of four bytes; the fourth may hold anything.
    const size_t stride = format == SND_PCM_FORMAT_S24_3LE ? 3 : 4;
    const auto* in = reinterpret_cast<const uint8_t*>(packed);
    // Each step reads only the first three bytes of its stride, so S24_LE's fourth byte never
    // reaches the result. `out` must hold `samples` times four bytes.
    for (size_t i = 0; i < samples; ++i, in += stride) {
        const int32_t value = top_aligned(in[0], in[1], in[2]);
        // memcpy writes the value without assuming that `out` is aligned for int32_t.
        std::memcpy(out + i * sizeof value, &value, sizeof value);
    }
}

/*
 * Pure conversions for the refresh tick: window and layout sizes, painted pixel geometry, the
 * status banner, level texts, bar fractions and colours, and tile lamps. Each one takes plain
 * values and returns a new struct or string.
 */
#include "main/logic/refresh_logic.h"

#include <algorithm>
#include <cmath>

#include "core/text_format.h"

namespace {

constexpr const char* kDash = "\u2014";

float clamp_unit(double value) {
    // NaN, for instance from 0/0 when the dBA span is zero, becomes an empty bar.
    if (std::isnan(value)) return 0.0f;
    return static_cast<float>(std::clamp(value, 0.0, 1.0));
}

bool has_no_value(float value) { return value <= -119.0f; }

}  // namespace

LogicalSize logical_window_size(double device_width, double device_height, double scale) {
    LogicalSize size;
    // A NaN or too small scale becomes 0.01, so the divisions below never divide by zero.
    size.scale = std::isnan(scale) ? 0.01 : std::max(scale, 0.01);
    size.width = device_width / size.scale;
    size.height = std::max(device_height / size.scale, 1.0);
    return size;
}

LayoutSizes layout_sizes(double width, double height, bool show_fft, bool show_meters) {
    LayoutSizes sizes;
    if (show_meters) {
        double w = std::max(width, 320.0);
        // The meter column is 300 when at least 520 remains beside a 324 margin, else width minus
        // 544 held to 190..300; e.g. width 1000 gives 300, 800 gives 256 and 700 gives 190.
        sizes.meters_width =
            w - 324.0 >= 520.0 ? 300.0f : static_cast<float>(std::clamp(w - 544.0, 190.0, 300.0));
    }
    double h = std::max(height, 240.0);
    // The strip is 14% of the height, held to 64..110; e.g. height 600 gives 84, and it shows
    // because 600 - 140 - 84 = 376 leaves at least 240.
    double strip = std::clamp(0.14 * h, 64.0, 110.0);
    sizes.live_fft_height = static_cast<float>(strip);
    sizes.live_fft_visible = show_fft && (h - 140.0 - strip >= 240.0);
    sizes.meters_visible = show_meters;
    return sizes;
}

ViewGeometry view_geometry_for(double scale, double spectrogram_width, double spectrogram_height,
                               double strip_height, bool strip_visible,
                               const ViewGeometry& previous) {
    // Written negated so that NaN sizes also keep the previous geometry.
    if (!(spectrogram_width >= 2.0) || !(spectrogram_height >= 2.0)) return previous;
    auto pixels = [&](double logical, uint32_t low, uint32_t high) {
        // Logical size times scale, rounded to device pixels and held to the bounds; e.g. scale 2
        // and width 1200 give 2400, clamped to 1920.
        return std::clamp(round_saturating<uint32_t>(scale * logical), low, high);
    };
    ViewGeometry geometry;
    geometry.spectrogram_width = pixels(spectrogram_width, 120, 1920);
    geometry.spectrogram_height = pixels(spectrogram_height, 120, 1080);
    geometry.live_fft_width = geometry.spectrogram_width;
    geometry.live_fft_height = pixels(strip_height, 16, 240);
    geometry.live_fft_shown = strip_visible;
    return geometry;
}

bool same_geometry(const ViewGeometry& a, const ViewGeometry& b) {
    return a.spectrogram_width == b.spectrogram_width &&
           a.spectrogram_height == b.spectrogram_height && a.live_fft_width == b.live_fft_width &&
           a.live_fft_height == b.live_fft_height && a.live_fft_shown == b.live_fft_shown;
}

StatusBanner status_banner(int32_t throttle_bits, bool audio_ok) {
    // -1 is taken as no bits set; the three masks test bit 0, bits 1 to 2 and bits 16 to 18.
    uint32_t bits = throttle_bits == -1 ? 0u : static_cast<uint32_t>(throttle_bits);
    const bool under_voltage = bits & 1u;
    const bool throttled = bits & 0x6u;
    const bool happened = bits & 0x70000u;
    std::vector<std::string> messages;
    if (!audio_ok) messages.emplace_back("🔇 Audio getrennt – warte auf Gerät …");
    // Only the highest-ranked power message is kept, joined to the audio one by a middle dot.
    if (under_voltage) {
        messages.emplace_back("⚡ Unterspannung");
    } else if (throttled) {
        messages.emplace_back("🌡 Gedrosselt");
    } else if (happened) {
        messages.emplace_back("⚡ Unterspannung/Drosselung aufgetreten");
    }
    StatusBanner banner;
    for (size_t i = 0; i < messages.size(); ++i) {
        if (i > 0) banner.text += "   \u00b7   ";
        banner.text += messages[i];
    }
    // The colour follows the same ranking, with lost audio ranked like under-voltage; with no
    // message the text stays empty and the colour is 0.
    if (under_voltage || !audio_ok) {
        banner.rgb = 0xe74c3c;
    } else if (throttled) {
        banner.rgb = 0xe67e22;
    } else if (happened) {
        banner.rgb = 0xc9a227;
    } else {
        banner.rgb = 0x000000;
    }
    return banner;
}

LevelSettings level_settings_of(const Config& config) {
    return {config.dba_min,        config.dba_max,         config.lufs_target,
            config.lufs_tolerance, config.lufs_transition, config.lufs_window_secs};
}

std::string level_text(float value, const char* unit) {
    if (has_no_value(value)) return kDash;
    return fixed_text(value, 1) + " " + unit;
}

LevelTexts level_texts(const Levels& levels, const LevelSettings& settings) {
    LevelTexts texts;
    texts.momentary = level_text(levels.momentary, "LUFS");
    texts.short_term = level_text(levels.short_term, "LUFS");
    texts.integrated = level_text(levels.integrated, "LUFS");
    texts.true_peak = level_text(levels.true_peak_db, "dBTP");
    texts.dba = level_text(levels.dba, "dB");
    texts.long_term = level_text(levels.long_term, "LUFS");
    texts.long_term_caption = "Langzeit " + fixed_text(settings.lufs_window_secs, 0) +
                              " s \u00b7 Ziel " + fixed_text(settings.lufs_target, 1) + " LUFS";
    return texts;
}

LevelBars level_bars(const Levels& levels, const LevelSettings& settings) {
    // LUFS and true peak map -60..0 onto 0..1; e.g. -23 gives 37/60, about 0.62.
    auto lufs = [](float v) { return clamp_unit((static_cast<double>(v) + 60.0) / 60.0); };
    // The division is done in single precision, as the fractions are floats.
    const float span = settings.dba_max - settings.dba_min;
    auto dba = [&](float v) {
        // dBA maps dba_min..dba_max onto 0..1; with -60..0, -30 gives 0.5.
        return clamp_unit(static_cast<double>((v - settings.dba_min) / span));
    };
    LevelBars bars;
    bars.momentary = lufs(levels.momentary);
    bars.lufs_long = lufs(levels.lufs_long);
    bars.dba = dba(levels.dba);
    bars.dba_long = dba(levels.dba_long);
    bars.tp_short = lufs(levels.tp_short);
    bars.tp_long = lufs(levels.tp_long);
    return bars;
}

uint32_t long_term_rgb(float long_term, float target, float tolerance, float transition) {
    if (has_no_value(long_term)) return 0x333844;
    const double distance = std::fabs(static_cast<double>(long_term) - target);
    // Within tolerance the colour equals the ramp's start, so there is no jump at the tolerance
    // edge.
    if (distance <= tolerance) return 0x2ecc71;
    const double width = std::isnan(transition) ? 0.001 : std::max<double>(transition, 0.001);
    // t rises from 0 at the tolerance edge to 1 one transition width further; e.g. target -23,
    // tolerance 1, transition 4 and level -19 give t = 0.75.
    const double t = std::clamp((distance - tolerance) / width, 0.0, 1.0);
    double r, g, b;
    // Below target the channels move towards 37, 99, 235 and above it towards 231, 76, 60; at t =
    // 0.75 above, about 185, 108, 73.
    if (long_term < target) {
        r = 46 - 9 * t, g = 204 - 105 * t, b = 113 + 122 * t;
    } else {
        r = 46 + 185 * t, g = 204 - 128 * t, b = 113 - 53 * t;
    }
    auto channel = [](double c) {
        return static_cast<uint32_t>(std::clamp(round_saturating<int32_t>(c), 0, 255));
    };
    return channel(r) << 16 | channel(g) << 8 | channel(b);
}

std::vector<TileLampRow> tile_lamps_for(const std::vector<InputLedCfg>& leds, uint32_t input_mask) {
    std::vector<TileLampRow> lamps;
    lamps.reserve(leds.size());
    for (const auto& led : leds) {
        TileLampRow lamp;
        // Indices of 32 and more would shift past the mask's width, so those lamps stay off.
        lamp.active = led.index < 32 && (input_mask >> led.index & 1u);
        lamp.rgb = parse_color_text(led.color);
        lamps.push_back(lamp);
    }
    return lamps;
}

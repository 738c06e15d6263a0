/*
 * Turns the settings record, the live levels and log entries into the web API's JSON values.
 * config_to_value builds an nlohmann object, which stores its keys in a sorted map, and passes
 * every float through float_value. append_levels_json_text skips the JSON library and writes the
 * levels object as text, one prefix and one number per value.
 */
#include "config/api_values.h"

#include <cmath>
#include <utility>

#include "core/text_format.h"

nlohmann::json float_value(float value) {
    // JSON has no literal for NaN or infinity, so null stands in for them.
    if (!std::isfinite(value)) return nullptr;
    return static_cast<double>(value);
}

namespace {

nlohmann::json input_value(const InputConfig& input) {
    return {{"device", input.device}, {"channel", input.channel}};
}

}  // namespace

nlohmann::json config_to_value(const Config& c) {
    // Made an array explicitly: with no tiles a default json would stay null, and this way an
    // empty list is sent as [].
    nlohmann::json tiles = nlohmann::json::array();
    for (const InputLedCfg& tile : c.input_leds) {
        tiles.push_back({{"index", tile.index}, {"color", tile.color}, {"entity", tile.entity}});
    }
    // The order written here does not decide the output order, since the object sorts its keys.
    return {
        {"fft_input", input_value(c.fft_input)},
        {"loudness_input", input_value(c.loudness_input)},
        {"fft_size", c.fft_size},
        {"audio_buffer", c.audio_buffer},
        {"fft_overlap", c.fft_overlap},
        {"db_floor", float_value(c.db_floor)},
        {"db_ceil", float_value(c.db_ceil)},
        {"min_freq", float_value(c.min_freq)},
        {"max_freq", float_value(c.max_freq)},
        {"log_freq", c.log_freq},
        {"freq_scale", c.freq_scale},
        {"colormap", c.colormap},
        {"frame_rate", c.frame_rate},
        {"show_fft", c.show_fft},
        {"show_meters", c.show_meters},
        {"web_port", c.web_port},
        {"alsa_card", c.alsa_card},
        {"ha_url", c.ha_url},
        {"ha_token", c.ha_token},
        {"inputs_url", c.inputs_url},
        {"input_leds", tiles},
        {"dba_cal", float_value(c.dba_cal)},
        {"dba_min", float_value(c.dba_min)},
        {"dba_max", float_value(c.dba_max)},
        {"lufs_target", float_value(c.lufs_target)},
        {"lufs_tolerance", float_value(c.lufs_tolerance)},
        {"lufs_transition", float_value(c.lufs_transition)},
        {"lufs_window_secs", float_value(c.lufs_window_secs)},
    };
}

void append_levels_json_text(std::string& out, const Levels& l) {
    // Each key with what comes before it, so that a number costs one append more.
    const std::pair<std::string_view, float> values[] = {
        {R"({"dba":)", l.dba},
        {R"(,"dba_long":)", l.dba_long},
        {R"(,"integrated":)", l.integrated},
        {R"(,"long_term":)", l.long_term},
        {R"(,"lufs_long":)", l.lufs_long},
        {R"(,"momentary":)", l.momentary},
        {R"(,"short_term":)", l.short_term},
        {R"(,"tp_long":)", l.tp_long},
        {R"(,"tp_short":)", l.tp_short},
        {R"(,"true_peak_db":)", l.true_peak_db},
    };
    for (const auto& [key, value] : values) {
        out += key;
        append_double_json_text(out, value);
    }
    // Closes the object that the first prefix opened.
    out += '}';
}

void log_to_json(const std::vector<LogEntry>& entries, nlohmann::json& array) {
    // Appends to whatever the array already holds, keeping the entries' order.
    for (const LogEntry& entry : entries) array.push_back({{"line", entry.line}, {"t", entry.t}});
}

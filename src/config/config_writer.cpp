/*
 * Serializes a Config record into indented JSON text, with members in the order config_file_text
 * writes them. A PrettyWriter builds the text in its public string. It tracks the nesting depth
 * and whether the current level already has a member. Helpers call key() to emit the separator,
 * newline, indentation and quoted name, then append the value text themselves. Nested objects and
 * arrays need matching open/close calls around their members so that the indentation comes out
 * right.
 */
#include <string>

#include "config/config_file.h"
#include "core/text_format.h"

namespace {

// Pretty-prints one object level. Each member is written by a callback so the
// nesting of the record stays readable below.
class PrettyWriter {
  public:
    // Helpers append value text here right after key() or element(), so anything appended must
    // already be valid JSON; key names are written as given, without escaping.
    std::string text;

    // Starts a nested level. Its first member gets no leading comma, and its lines are indented
    // two spaces deeper.
    void open(char bracket) {
        text += bracket;
        ++depth_;
        first_ = true;
    }
    // A level that received members ends on a line of its own at the outer indentation; an empty
    // level closes right after its opening bracket, giving {} or []. The closed container then
    // counts as a member of the enclosing level, so the next key there gets a comma.
    void close(char bracket) {
        --depth_;
        if (!first_) {
            text += '\n';
            indent();
        }
        text += bracket;
        first_ = false;
    }
    void key(const char* name) {
        next_member();
        text += '"';
        text += name;
        text += "\": ";
    }
    void element() { next_member(); }

  private:
    // Every member after the first is preceded by a comma; every member starts on a new line
    // indented depth times two spaces.
    void next_member() {
        if (!first_) text += ',';
        text += '\n';
        indent();
        first_ = false;
    }
    void indent() { text.append(static_cast<size_t>(depth_) * 2, ' '); }

    int depth_ = 0;
    bool first_ = true;
};

void write_input(PrettyWriter& w, const char* name, const InputConfig& input) {
    w.key(name);
    w.open('{');
    w.key("device");
    w.text += quoted_json_text(input.device);
    w.key("channel");
    w.text += std::to_string(input.channel);
    w.close('}');
}

void write_float(PrettyWriter& w, const char* name, float value) {
    w.key(name);
    w.text += float_json_text(value);
}

void write_text(PrettyWriter& w, const char* name, const std::string& value) {
    w.key(name);
    w.text += quoted_json_text(value);
}

void write_plain(PrettyWriter& w, const char* name, const std::string& literal) {
    w.key(name);
    w.text += literal;
}

const char* bool_text(bool value) { return value ? "true" : "false"; }

}  // namespace

// Trace: open gives "{". key("fft_input") adds a newline, two spaces and "fft_input": . The inner
// open raises the depth to 2, so "device" is indented four spaces. Its close drops back to two
// spaces for "}", and the next key starts with a comma.
std::string config_file_text(const Config& c) {
    PrettyWriter w;
    w.open('{');
    write_input(w, "fft_input", c.fft_input);
    write_input(w, "loudness_input", c.loudness_input);
    write_plain(w, "fft_size", std::to_string(c.fft_size));
    write_plain(w, "audio_buffer", std::to_string(c.audio_buffer));
    write_plain(w, "fft_overlap", std::to_string(c.fft_overlap));
    write_float(w, "db_floor", c.db_floor);
    write_float(w, "db_ceil", c.db_ceil);
    write_float(w, "min_freq", c.min_freq);
    write_float(w, "max_freq", c.max_freq);
    write_plain(w, "log_freq", bool_text(c.log_freq));
    write_text(w, "freq_scale", c.freq_scale);
    write_text(w, "colormap", c.colormap);
    write_plain(w, "frame_rate", std::to_string(c.frame_rate));
    write_plain(w, "show_fft", bool_text(c.show_fft));
    write_plain(w, "show_meters", bool_text(c.show_meters));
    write_plain(w, "web_port", std::to_string(c.web_port));
    write_plain(w, "alsa_card", std::to_string(c.alsa_card));
    write_text(w, "ha_url", c.ha_url);
    write_text(w, "ha_token", c.ha_token);
    write_text(w, "inputs_url", c.inputs_url);
    // An empty tile list is written as [] on the key's line; otherwise each tile becomes an object
    // on its own line, one level deeper.
    w.key("input_leds");
    if (c.input_leds.empty()) {
        w.text += "[]";
    } else {
        w.open('[');
        for (const InputLedCfg& tile : c.input_leds) {
            w.element();
            w.open('{');
            write_plain(w, "index", std::to_string(tile.index));
            write_text(w, "color", tile.color);
            write_text(w, "entity", tile.entity);
            w.close('}');
        }
        w.close(']');
    }
    write_float(w, "dba_cal", c.dba_cal);
    write_float(w, "dba_min", c.dba_min);
    write_float(w, "dba_max", c.dba_max);
    write_float(w, "lufs_target", c.lufs_target);
    write_float(w, "lufs_tolerance", c.lufs_tolerance);
    write_float(w, "lufs_transition", c.lufs_transition);
    write_float(w, "lufs_window_secs", c.lufs_window_secs);
    w.close('}');
    return w.text;
}

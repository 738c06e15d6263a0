/*
 * Parses settings text into a Config with a pull-style JsonScanner, through a table of named
 * fields whose readers are closures bound by reference to the members of one record. read_record
 * walks either an object, matching keys against the table, or an array, filling the fields in
 * table order. Each field reader checks the scanned kind before it consumes a value.
 * config_deserialize starts from config_default, so an absent key keeps its default, and the first
 * failing Status becomes the result. Since the closures hold references into the record, a field
 * table must not outlive it.
 */
#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "config/config_file.h"
#include "core/text_format.h"
#include "json/json_scanner.h"

namespace {

// Reads one value into a field; every reader checks the JSON kind first.
using FieldReader = std::function<Status(JsonScanner&)>;

struct Field {
    const char* name;
    FieldReader read;
    bool required = false;
};

// A syntax error met while consuming is handed back through consumed; invalid_type then returns
// that error and ignores the name.
std::string describe_found(JsonScanner& scanner, JsonScanner::Kind kind, Status& consumed) {
    // Reads the scalar so that the message can name it; containers are only named.
    consumed = ok_status();
    switch (kind) {
        case JsonScanner::Kind::object:
            return "map";
        case JsonScanner::Kind::array:
            return "sequence";
        case JsonScanner::Kind::null: {
            consumed = scanner.read_null();
            return "null";
        }
        case JsonScanner::Kind::boolean: {
            auto b = scanner.read_boolean();
            if (!b) consumed = b.error();
            // On a failed read the text says false, but consumed carries the error, which wins.
            return std::string("boolean `") + (b.ok() && b.value() ? "true" : "false") + "`";
        }
        case JsonScanner::Kind::string: {
            // The text itself is left out: a misplaced token must not reach a log
            // line or an HTTP answer through this message.
            auto s = scanner.read_string();
            if (!s) consumed = s.error();
            return "string";
        }
        case JsonScanner::Kind::number: {
            auto n = scanner.read_number();
            if (!n) {
                consumed = n.error();
                // The empty name is never shown, because consumed now holds the error.
                return "";
            }
            return describe_number(n.value());
        }
        // Kinds not listed get an empty name; end and invalid are caught by invalid_type before
        // this is called.
        default:
            return "";
    }
}

// The error for a value of the wrong JSON kind, or the syntax error met while
// reading it.
Error invalid_type(JsonScanner& scanner, JsonScanner::Kind kind, const std::string& expected) {
    // End of input and unscannable text get a syntax message instead of a type message.
    if (kind == JsonScanner::Kind::end) return scanner.error_at_next("EOF while parsing a value");
    if (kind == JsonScanner::Kind::invalid) return scanner.error_at_next("expected value");
    bool container = kind == JsonScanner::Kind::object || kind == JsonScanner::Kind::array;
    Status consumed = ok_status();
    std::string found = describe_found(scanner, kind, consumed);
    if (!consumed) return consumed.error();
    std::string message = "invalid type: " + found + ", expected " + expected;
    // A container was never consumed, so its message is placed with error_at_next; a scalar that
    // was already read uses error.
    return container ? scanner.error_at_next(message) : scanner.error(message);
}

// The closure keeps a reference to target, which must outlive the reader; target changes only
// after a whole string was read.
FieldReader text_reader(std::string& target) {
    return [&target](JsonScanner& scanner) -> Status {
        auto kind = scanner.peek_kind();
        if (kind != JsonScanner::Kind::string) return invalid_type(scanner, kind, "a string");
        auto text = scanner.read_string();
        if (!text) return text.error();
        target = std::move(text.value());
        return ok_status();
    };
}

FieldReader bool_reader(bool& target) {
    return [&target](JsonScanner& scanner) -> Status {
        auto kind = scanner.peek_kind();
        if (kind != JsonScanner::Kind::boolean) return invalid_type(scanner, kind, "a boolean");
        auto value = scanner.read_boolean();
        if (!value) return value.error();
        target = value.value();
        return ok_status();
    };
}

template <class Int>
const char* integer_type_name() {
    if constexpr (std::is_same_v<Int, uint64_t>) return "u64";
    if constexpr (std::is_same_v<Int, uint32_t>) return "u32";
    if constexpr (std::is_same_v<Int, uint16_t>) return "u16";
    return "i32";
}

// `minimum` narrows the type's range; `expected_text`, when given, names what is wanted
// in the messages instead of the type.
template <class Int>
FieldReader integer_reader(Int& target, Int minimum = std::numeric_limits<Int>::min(),
                           const char* expected_text = nullptr) {
    return [&target, minimum, expected_text](JsonScanner& scanner) -> Status {
        const std::string expected =
            expected_text != nullptr ? expected_text : integer_type_name<Int>();
        auto kind = scanner.peek_kind();
        if (kind != JsonScanner::Kind::number) return invalid_type(scanner, kind, expected);
        auto read = scanner.read_number();
        if (!read) return read.error();
        const JsonScanner::Number& n = read.value();
        // Fractions, exponents and integers wider than 64 bits are type errors, not range errors:
        // 2.5 for a u32 field gives an "invalid type" message.
        if (!n.is_integer || !n.fits_64_bits) {
            return scanner.error("invalid type: " + describe_number(n) + ", expected " + expected);
        }
        auto out_of_range = [&] {
            return scanner.error("invalid value: integer `" + n.text + "`, expected " + expected);
        };
        Int value = 0;
        // A literal "-0" has magnitude 0, takes the unsigned branch and reads as 0.
        if (n.negative && n.magnitude != 0) {
            if constexpr (std::is_unsigned_v<Int>) {
                return out_of_range();
            } else {
                // The most negative value's magnitude is one above max: for int32_t a negative
                // 2147483648 passes, and 2147483649 is out of range.
                if (n.magnitude > static_cast<uint64_t>(std::numeric_limits<Int>::max()) + 1) {
                    return out_of_range();
                }
                value = static_cast<Int>(-static_cast<int64_t>(n.magnitude));
            }
        } else {
            if (n.magnitude > static_cast<uint64_t>(std::numeric_limits<Int>::max()))
                return out_of_range();
            value = static_cast<Int>(n.magnitude);
        }
        // Checked after the type range, so web_port 0 gets the same out-of-range message as 70000,
        // which names "a port number from 1 to 65535".
        if (value < minimum) return out_of_range();
        // Written only once the value has passed every check.
        target = value;
        return ok_status();
    };
}

FieldReader float_reader(float& target) {
    return [&target](JsonScanner& scanner) -> Status {
        auto kind = scanner.peek_kind();
        if (kind != JsonScanner::Kind::number) return invalid_type(scanner, kind, "f32");
        auto read = scanner.read_number();
        if (!read) return read.error();
        const JsonScanner::Number& n = read.value();
        // Rounded once, straight from the literal to the nearest float.
        float value = float_from_literal(n.text);
        // A literal past the float range, such as 1e39, would round to infinity and is refused
        // here instead of being loaded.
        if (!std::isfinite(value)) {
            return scanner.error("invalid value: " + describe_number(n) + ", expected f32");
        }
        target = value;
        return ok_status();
    };
}

// Reads a record in object form or list form. `minimum_list_length` is how
// many list elements are required (the rest take their defaults).
Status read_record(JsonScanner& scanner, const std::vector<Field>& fields,
                   const std::string& struct_name, size_t minimum_list_length) {
    auto kind = scanner.peek_kind();
    if (kind == JsonScanner::Kind::object) {
        if (auto s = scanner.open_object(); !s) return s;
        // One flag per table entry, used both for duplicates and for the required check.
        std::vector<bool> seen(fields.size(), false);
        for (bool first = true;; first = false) {
            auto more = scanner.next_member(first);
            if (!more) return more.error();
            if (!more.value()) break;
            auto key = scanner.read_key();
            if (!key) return key.error();
            size_t index = 0;
            while (index < fields.size() && key.value() != fields[index].name) ++index;
            if (index == fields.size()) {
                // The value of an unknown key is skipped whole, containers included.
                if (auto s = scanner.skip_value(); !s) return s;
                continue;
            }
            // A second copy of a known key is an error even if the first value was fine; unknown
            // keys may repeat freely, as they are never marked.
            if (seen[index]) return scanner.error("duplicate field `" + key.value() + "`");
            seen[index] = true;
            if (auto s = fields[index].read(scanner); !s) return s;
        }
        for (size_t i = 0; i < fields.size(); ++i) {
            // Runs only after the closing brace, so the message names the first missing field in
            // table order.
            if (fields[i].required && !seen[i]) {
                return scanner.error(std::string("missing field `") + fields[i].name + "`");
            }
        }
        return ok_status();
    }
    if (kind == JsonScanner::Kind::array) {
        if (auto s = scanner.open_array(); !s) return s;
        size_t count = 0;
        for (bool first = true;; first = false) {
            auto more = scanner.next_element(first);
            if (!more) return more.error();
            if (!more.value()) break;
            // One element more than the table has stops the read at that element.
            if (count == fields.size()) return scanner.error_at_next("trailing characters");
            if (auto s = fields[count].read(scanner); !s) return s;
            ++count;
        }
        // Missing tail fields keep what the record held. A one-element InputConfig list gives
        // "invalid length 1, expected struct InputConfig with 2 elements"; for Config the minimum
        // is 0, so [] is accepted.
        if (count < minimum_list_length) {
            return scanner.error("invalid length " + std::to_string(count) + ", expected " +
                                 struct_name + " with " + std::to_string(fields.size()) +
                                 " elements");
        }
        return ok_status();
    }
    // Neither object nor array: a type error that names struct_name.
    return invalid_type(scanner, kind, struct_name);
}

FieldReader input_reader(InputConfig& target) {
    return [&target](JsonScanner& scanner) -> Status {
        // The table is rebuilt on every call and bound to this InputConfig; in object form both
        // keys are required.
        std::vector<Field> fields = {
            {"device", text_reader(target.device), true},
            {"channel", integer_reader(target.channel), true},
        };
        return read_record(scanner, fields, "struct InputConfig", 2);
    };
}

FieldReader tile_list_reader(std::vector<InputLedCfg>& target) {
    return [&target](JsonScanner& scanner) -> Status {
        auto kind = scanner.peek_kind();
        if (kind != JsonScanner::Kind::array) return invalid_type(scanner, kind, "a sequence");
        if (auto s = scanner.open_array(); !s) return s;
        // A list in the file replaces the default tiles entirely, and an empty array leaves no
        // tiles.
        target.clear();
        for (bool first = true;; first = false) {
            auto more = scanner.next_element(first);
            if (!more) return more.error();
            if (!more.value()) return ok_status();
            // Each element gets a fresh tile and a table bound to it; entity may be left out in
            // either form and then stays empty.
            InputLedCfg tile;
            std::vector<Field> fields = {
                {"index", integer_reader(tile.index), true},
                {"color", text_reader(tile.color), true},
                {"entity", text_reader(tile.entity), false},
            };
            if (auto s = read_record(scanner, fields, "struct InputLedCfg", 2); !s) return s;
            // Appended only after its element was read without error.
            target.push_back(std::move(tile));
        }
    };
}

// Entries follow Config's field order, which list form depends on: element n fills entry n.
std::vector<Field> config_fields(Config& c) {
    return {
        {"fft_input", input_reader(c.fft_input)},
        {"loudness_input", input_reader(c.loudness_input)},
        {"fft_size", integer_reader(c.fft_size)},
        {"audio_buffer", integer_reader(c.audio_buffer)},
        {"fft_overlap", integer_reader(c.fft_overlap)},
        {"db_floor", float_reader(c.db_floor)},
        {"db_ceil", float_reader(c.db_ceil)},
        {"min_freq", float_reader(c.min_freq)},
        {"max_freq", float_reader(c.max_freq)},
        {"log_freq", bool_reader(c.log_freq)},
        {"freq_scale", text_reader(c.freq_scale)},
        {"colormap", text_reader(c.colormap)},
        {"frame_rate", integer_reader(c.frame_rate)},
        {"show_fft", bool_reader(c.show_fft)},
        {"show_meters", bool_reader(c.show_meters)},
        // Port 0 would have the server bind a random port nobody can find.
        {"web_port", integer_reader(c.web_port, uint16_t{1}, "a port number from 1 to 65535")},
        {"alsa_card", integer_reader(c.alsa_card)},
        {"ha_url", text_reader(c.ha_url)},
        {"ha_token", text_reader(c.ha_token)},
        {"inputs_url", text_reader(c.inputs_url)},
        {"input_leds", tile_list_reader(c.input_leds)},
        {"dba_cal", float_reader(c.dba_cal)},
        {"dba_min", float_reader(c.dba_min)},
        {"dba_max", float_reader(c.dba_max)},
        {"lufs_target", float_reader(c.lufs_target)},
        {"lufs_tolerance", float_reader(c.lufs_tolerance)},
        {"lufs_transition", float_reader(c.lufs_transition)},
        {"lufs_window_secs", float_reader(c.lufs_window_secs)},
    };
}

}  // namespace

Result<Config> config_deserialize(std::string_view text) {
    // Starting from config_default, missing keys keep their defaults, including the four tiles,
    // and freq_scale stays empty until sanitized.
    Config config = config_default();
    JsonScanner scanner(text);
    if (auto s = read_record(scanner, config_fields(config), "struct Config", 0); !s)
        return s.error();
    // Text after the top-level value fails here, so a record is returned only when the whole text
    // parsed.
    if (auto s = scanner.expect_end(); !s) return s.error();
    return config;
}

#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

// The strict JSON grammar shared by the configuration reader and the request
// body reader: UTF-8 text, whitespace of space/tab/CR/LF only, no comments, no
// trailing commas. Errors carry "at line L column C" and never quote the text.
class JsonScanner {
  public:
    static constexpr int kMaxDepth = 64;

    explicit JsonScanner(std::string_view text) : text_(text) {}

    enum class Kind { object, array, string, number, boolean, null, end, invalid };

    // A number as written: integers keep their exact value where they fit.
    struct Number {
        bool is_integer = false;
        bool negative = false;
        uint64_t magnitude = 0;  // valid when is_integer and it fit into 64 bits
        bool fits_64_bits = false;
        double value = 0.0;  // nearest double (infinite when beyond the range)
        std::string text;    // the literal as written (digits and signs only)
    };

    void skip_whitespace();
    // Kind of the next value after whitespace (does not consume).
    Kind peek_kind();
    bool at_end() {
        skip_whitespace();
        return pos_ >= text_.size();
    }

    // Each reader consumes one value of its kind or fails.
    Result<std::string> read_string();
    Result<Number> read_number();
    Result<bool> read_boolean();
    Status read_null();

    // Containers. `open_*` consumes the bracket; `next_*` reports whether another
    // member follows (consuming the comma) or the container ends (consuming it).
    Status open_object();
    Result<bool> next_member(bool first);  // true: a key follows
    Result<std::string> read_key();        // key and the ":" after it
    Status open_array();
    Result<bool> next_element(bool first);  // true: an element follows

    // Skips one value of any kind (also null).
    Status skip_value();
    // Reads one value of any kind into a free-form value.
    Result<nlohmann::json> read_value();

    // An error at the current place: "<message> at line L column C".
    Error error(const std::string& message) const;
    // An error about the character about to be read (column of that character).
    Error error_at_next(const std::string& message) const;
    Status expect_end();

  private:
    Result<nlohmann::json> read_value_at_depth();
    Status enter();
    void leave() { --depth_; }
    Error position_error(const std::string& message, size_t index) const;

    std::string_view text_;
    size_t pos_ = 0;
    int depth_ = 0;
};

// Describes a value for "invalid type" messages: `integer `5``, `string "x"`,
// `boolean `true``, `null`, `map`, `sequence`, `floating point `1.5``.
std::string describe_number(const JsonScanner::Number& number);

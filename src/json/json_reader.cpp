/*
 * Parses one whole value with JsonScanner, then rejects any non-whitespace text after it.
 */
#include "json/json_reader.h"

#include "json/json_scanner.h"

Result<nlohmann::json> parse_json_strict(std::string_view text) {
    JsonScanner scanner(text);
    auto value = scanner.read_value();
    if (!value) return value;
    if (auto end = scanner.expect_end(); !end) return end.error();
    return value;
}

#include "config/json_reader.h"

// Placeholder until the strict reader lands.
Result<nlohmann::json> parse_json_strict(std::string_view text) {
    auto value = nlohmann::json::parse(text, nullptr, false);
    if (value.is_discarded()) return Error{"invalid JSON"};
    return value;
}

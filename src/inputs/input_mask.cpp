/*
 * Turns a JSON input-state document into a 32-bit mask by trying the inputs array, then the mask
 * number, then the index and active pair, and tells whether a Home Assistant state reads on.
 */
#include "inputs/input_mask.h"

namespace {

std::optional<uint64_t> non_negative_integer(const nlohmann::json& value) {
    if (value.is_number_unsigned()) return value.get<uint64_t>();
    // Negative integers and every floating-point number, even 3.0, give nothing.
    if (value.is_number_integer() && value.get<int64_t>() >= 0) {
        return static_cast<uint64_t>(value.get<int64_t>());
    }
    return std::nullopt;
}

const nlohmann::json* member(const nlohmann::json& object, const char* key) {
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

}  // namespace

std::optional<uint32_t> parse_input_mask(const nlohmann::json& value, uint32_t current) {
    if (!value.is_object()) return std::nullopt;

    if (const auto* inputs = member(value, "inputs"); inputs && inputs->is_array()) {
        uint32_t mask = 0;
        for (size_t i = 0; i < inputs->size() && i < 32; ++i) {
            // Only a literal true sets a bit; 1, "true" or null leave it clear, and elements past
            // the 32nd are ignored.
            if ((*inputs)[i] == true) mask |= uint32_t{1} << i;
        }
        return mask;
    }

    if (const auto* mask = member(value, "mask")) {
        // Larger values keep only their low 32 bits, so 4294967297 gives 1; a mask of the wrong
        // kind falls through to the index shape.
        if (auto bits = non_negative_integer(*mask)) return static_cast<uint32_t>(*bits);
    }

    if (const auto* index = member(value, "index")) {
        if (auto i = non_negative_integer(*index)) {
            // The index wraps modulo 32, so index 33 addresses bit 1.
            const uint32_t bit = uint32_t{1} << (*i % 32);
            const auto* active = member(value, "active");
            // A missing active, or any value other than true, clears the bit.
            const bool on = active && *active == true;
            return on ? (current | bit) : (current & ~bit);
        }
    }

    return std::nullopt;
}

bool home_assistant_state_is_on(const nlohmann::json& value) {
    if (!value.is_object()) return false;
    const auto* state = member(value, "state");
    return state && state->is_string() && state->get_ref<const std::string&>() == "on";
}

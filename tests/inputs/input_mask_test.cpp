/*
 * Checks how parse_input_mask turns a JSON body and the current 32-bit mask into a new mask, and
 * how home_assistant_state_is_on reads a state reply. Each test walks a table of JSON texts with
 * the expected outcome, parses each with nlohmann::json and prints the text on failure. The mask
 * rows show the shapes are tried in the order inputs, mask, index. A member of the wrong kind
 * falls through to the next shape, and a body with no usable shape gives nullopt.
 */
#include "inputs/input_mask.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

// One row: body is the JSON text, current is the mask before the call, and expected is the result,
// nullopt when no shape applies.
struct MaskCase {
    const char* body;
    uint32_t current;
    std::optional<uint32_t> expected;
};

// The index wraps at 32, so 33 lands on bit 1. A missing or non-boolean active clears the bit. A
// mask of 2^64 or more is refused rather than cut to its low bits.
TEST(ParseInputMask, ReadsTheThreeShapesInOrder) {
    const MaskCase cases[] = {
        // "inputs": element i true lights bit i; only the first 32 count.
        {R"({"inputs": [true, false, true]})", 0xFF00, 0b101},
        {R"({"inputs": []})", 0xFFFF, 0},
        {R"({"inputs": [1, "true", null, true]})", 0, 0b1000},
        {R"({"inputs": [false, false, false, false, false, false, false, false,
                        false, false, false, false, false, false, false, false,
                        false, false, false, false, false, false, false, false,
                        false, false, false, false, false, false, false, true, true]})",
         0, 0x80000000u},
        // "mask": a non-negative integer, low 32 bits.
        {R"({"mask": 6})", 1, 6},
        {R"({"mask": 4294967297})", 0, 1},
        {R"({"mask": 18446744073709551615})", 0, 0xFFFFFFFFu},
        {R"({"mask": -1})", 7, std::nullopt},
        {R"({"mask": 1.5})", 7, std::nullopt},
        {R"({"mask": 18446744073709551616})", 7, std::nullopt},
        {R"({"mask": "3"})", 7, std::nullopt},
        // "index" with "active": one bit of the current mask.
        {R"({"index": 3, "active": true})", 0b1, 0b1001},
        {R"({"index": 33, "active": true})", 0, 0b10},
        {R"({"index": 3})", 0b1111, 0b0111},
        {R"({"index": 0, "active": "yes"})", 0b1, 0},
        {R"({"index": 0, "active": false})", 0b11, 0b10},
        {R"({"index": -1, "active": true})", 0, std::nullopt},
        {R"({"index": 2.0, "active": true})", 0, std::nullopt},
        // A member of the wrong kind lets the next shape be tried.
        {R"({"inputs": 5, "mask": 6})", 0, 6},
        {R"({"inputs": [true], "mask": 6})", 0, 1},
        {R"({"mask": -1, "index": 4, "active": true})", 0, 0b10000},
        {R"({"mask": 2, "index": 4, "active": true})", 0, 2},
        // No shape at all.
        {R"({})", 5, std::nullopt},
        {R"({"state": "on"})", 5, std::nullopt},
        {R"([true, true])", 5, std::nullopt},
        {R"(3)", 5, std::nullopt},
        {R"(null)", 5, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto value = nlohmann::json::parse(c.body);
        EXPECT_EQ(parse_input_mask(value, c.current), c.expected) << c.body;
    }
}

// Only a JSON object whose state member is the string on, in exactly that case, counts as active.
TEST(HomeAssistantState, OnlyTheExactTextOnIsActive) {
    const std::pair<const char*, bool> cases[] = {
        {R"({"state": "on", "entity_id": "x"})", true},
        {R"({"state": "ON"})", false},
        {R"({"state": "true"})", false},
        {R"({"state": true})", false},
        {R"({"state": "off"})", false},
        {R"({"entity_id": "x"})", false},
        {R"(["on"])", false},
        {R"("on")", false},
    };
    for (const auto& [body, on] : cases) {
        EXPECT_EQ(home_assistant_state_is_on(nlohmann::json::parse(body)), on) << body;
    }
}

}  // namespace

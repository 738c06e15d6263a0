#include "core/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Utf8, AcceptsWellFormedTextOnly) {
    struct Case {
        std::string text;
        bool valid;
    };
    const Case cases[] = {
        {"", true},
        {"Karte", true},
        {"Mikrofon \xC3\xBC \xE2\x82\xAC \xF0\x9F\x8E\xA4", true},
        {"Gerät – ✓ 😀", true},
        {"\xC3", false},              // cut short
        {"\xE2\x80", false},          // cut short in a three-byte sequence
        {"\xC3\x28", false},          // bad continuation
        {"\x80", false},              // continuation without a lead byte
        {"\xC0\xAF", false},          // overlong "/"
        {"\xED\xA0\x80", false},      // surrogate
        {"\xF4\x90\x80\x80", false},  // above U+10FFFF
        {"\xFF", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_valid_utf8(c.text), c.valid) << c.text;
}

}  // namespace

#pragma once

#include <string>
#include <string_view>

// Letters A-Z made lower case, every other byte kept: protocol tokens and host
// names compare without regard to case, and no locale may change what that means.
std::string ascii_lower(std::string_view text);

// True when both texts are equal once A-Z are made lower case.
bool ascii_equal_ignoring_case(std::string_view a, std::string_view b);

// `text` without the ASCII white space (space, tab, CR, LF, FF, VT) at both ends.
std::string_view trim_ascii_space(std::string_view text);

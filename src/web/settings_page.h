#pragma once

#include <string_view>

// The settings page: one German HTML document with its style and script inline,
// embedded into the program at build time from settings_page.html.
std::string_view settings_page_html();

#pragma once

#include <ctime>
#include <string>

// "Sun, 06 Nov 1994 08:49:37 GMT": the HTTP date form, with English day and
// month names whatever the process locale says.
std::string http_date(std::time_t when);

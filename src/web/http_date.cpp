/*
 * Formats a time as an HTTP date in UTC. The text is built from fixed English name tables and
 * zero-padded numbers rather than strftime, so the process locale never changes the output.
 */
#include "web/http_date.h"

#include <algorithm>

#include "core/text_format.h"

std::string http_date(std::time_t when) {
    static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm utc{};
    // When gmtime_r cannot convert the time, the date of the epoch is returned instead of a partly
    // filled one.
    if (gmtime_r(&when, &utc) == nullptr) return "Thu, 01 Jan 1970 00:00:00 GMT";
    auto two = [](int value) { return zero_padded(static_cast<unsigned>(value), 2); };
    return std::string(kDays[utc.tm_wday]) + ", " + two(utc.tm_mday) + " " + kMonths[utc.tm_mon] +
           " " + zero_padded(static_cast<unsigned>(std::max(utc.tm_year + 1900, 0)), 4) + " " +
           two(utc.tm_hour) + ":" + two(utc.tm_min) + ":" + two(utc.tm_sec) + " GMT";
}

#pragma once

#include <microhttpd.h>

#include <cstddef>
#include <string>

// How the settings server runs GNU libmicrohttpd and what every answer of it
// carries. The web benchmark's yardstick, the library on its own, runs it the
// same way, so their ratio shows only the program's own work.

inline constexpr const char* kServerName = "Kestrolux";

// How long a connection may stay silent, before its first request, between
// requests, within one, or while its answer is not taken.
inline constexpr unsigned kSilenceSeconds = 5;

// A browser opens about six connections; a whole household fits in the total.
// Past these the longest-waiting connection makes room (connection_watch.h).
inline constexpr size_t kMaxConnections = 128;
inline constexpr size_t kMaxConnectionsPerAddress = 32;

// One thread polls every connection.
inline constexpr unsigned kMhdDaemonFlags = MHD_USE_EPOLL_INTERNAL_THREAD | MHD_USE_ITC;

// The library's limits, silence time-out and connection memory, for
// MHD_OPTION_ARRAY.
MHD_OptionItem* mhd_limit_options();

// Adds the headers of an answer besides the library's Date: its one
// Content-Type, the server's name, and whether the connection stays.
void add_answer_headers(MHD_Response* response, const char* content_type, bool keep_connection);

#include "web/mhd_options.h"

namespace {

// The library's own limits stand behind ours: it refuses a connection past
// them. They leave room for connections we pushed out and it has not closed yet.
constexpr unsigned kLibraryConnectionLimit = 2 * kMaxConnections;
constexpr unsigned kLibraryPerAddressLimit = 2 * kMaxConnectionsPerAddress;
// Memory of one connection: the library reads the head into it, builds the
// answer's head in it and reads the body through it. Heads of up to 16 KiB
// are served (browsers send a few KiB, cookies and all); a little more fits,
// much larger ones get 431. The library clears all of it before every request
// of a connection, so a larger size would cost every request, not only the
// ones with large heads.
constexpr size_t kConnectionMemory = 32 * 1024;

// Tells a client that keeps its connection how long it may stay silent.
const std::string kKeepAlive = "timeout=" + std::to_string(kSilenceSeconds);

}  // namespace

MHD_OptionItem* mhd_limit_options() {
    static MHD_OptionItem options[] = {
        {MHD_OPTION_CONNECTION_LIMIT, kLibraryConnectionLimit, nullptr},
        {MHD_OPTION_PER_IP_CONNECTION_LIMIT, kLibraryPerAddressLimit, nullptr},
        {MHD_OPTION_CONNECTION_TIMEOUT, kSilenceSeconds, nullptr},
        {MHD_OPTION_CONNECTION_MEMORY_LIMIT, static_cast<intptr_t>(kConnectionMemory), nullptr},
        {MHD_OPTION_END, 0, nullptr},
    };
    return options;
}

void add_answer_headers(MHD_Response* response, const char* content_type, bool keep_connection) {
    MHD_add_response_header(response, "Content-Type", content_type);
    MHD_add_response_header(response, "Server", kServerName);
    if (keep_connection) {
        MHD_add_response_header(response, "Keep-Alive", kKeepAlive.c_str());
    } else {
        MHD_add_response_header(response, "Connection", "close");
    }
}

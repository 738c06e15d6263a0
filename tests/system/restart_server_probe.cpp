// The web server on 127.0.0.1:<port> over a fresh state, recording each start,
// so that tests can restart it through POST /api/restart and watch it return.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "config/config.h"
#include "state/shared_state.h"
#include "web/web_server.h"

int main(int argc, char** argv) {
    const char* record = std::getenv("RESTART_PROBE_RECORD");
    if (record == nullptr || argc < 3) return 2;
    std::ofstream(record, std::ios::app) << "pid=" << getpid() << "\n";

    Config config = config_default();
    config.ha_url = "";
    sanitize_config(config);
    auto shared = std::make_shared<SharedState>(argv[2], config, std::vector<std::string>{});
    WebServer server(shared);
    auto bound = server.bind("127.0.0.1", static_cast<uint16_t>(std::atoi(argv[1])));
    if (!bound) {
        std::fprintf(stderr, "bind: %s\n", bound.error().text.c_str());
        return 3;
    }
    server.run();
    return 0;
}

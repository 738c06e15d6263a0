#include <gtest/gtest.h>

#include "http_probe.h"
#include "server_fixture.h"
#include "web/request_router.h"

namespace {

// Every route of the table is served by the running server, and the body
// routes get their body, without the transport keeping a list of its own.
// POSTs are probed so that no action runs: a foreign Host is refused before
// the route, and a body that is not UTF-8 is refused once it has been read.
TEST(RouteTable, EveryRouteIsServedAndBodyRoutesGetTheirBody) {
    ServerFixture server;
    for (const Route& route : route_table()) {
        const std::string method(route.method);
        const std::string path(route.path);
        const std::string what = method + " " + path;
        if (route.method == "GET") {
            EXPECT_NE(send_raw(server.port(), request_text(method, path)).status, 404) << what;
            continue;
        }
        const std::string foreign =
            "POST " + path +
            " HTTP/1.1\r\nHost: evil.example\r\nConnection: close\r\nContent-Length: 2\r\n\r\n{}";
        ProbeAnswer refused = send_raw(server.port(), foreign);
        EXPECT_EQ(refused.status, 403) << what;
        EXPECT_EQ(refused.body, R"({"error":"Host nicht erlaubt","ok":false})") << what;
        if (route.reads_body) {
            ProbeAnswer read = send_raw(server.port(), request_text(method, path, "{\"\xff\":1}"));
            EXPECT_EQ(read.status, 400) << what;
            EXPECT_EQ(read.body,
                      R"({"error":"Anfrage lesen: Inhalt ist kein gültiges UTF-8","ok":false})")
                << what;
        }
    }
}

}  // namespace

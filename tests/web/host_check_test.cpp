#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <climits>

#include "http_probe.h"
#include "server_fixture.h"

namespace {

std::string machine_name() {
    char name[HOST_NAME_MAX + 1] = {};
    gethostname(name, sizeof name - 1);
    std::string text(name);
    return text.substr(0, text.find('.'));
}

std::string upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

std::string request_with_host(const std::string& method, const std::string& target,
                              const std::optional<std::string>& host,
                              const std::string& extra_headers = "", const std::string& body = "") {
    std::string text = method + " " + target + " HTTP/1.1\r\nConnection: close\r\n";
    if (host) text += "Host: " + *host + "\r\n";
    text += extra_headers;
    if (method == "POST") text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    return text + "\r\n" + body;
}

// A page under a name of its own that resolves to the board (DNS rebinding)
// sends that name as Host; only names of this board may change anything.
TEST(HostCheck, PostsNeedAHostNamingThisBoardWhileGetsStayOpen) {
    ServerFixture server;
    const std::string port = std::to_string(server.port());
    const std::string name = machine_name();
    struct Case {
        std::optional<std::string> host;
        std::string origin;  // empty: no Origin header
        bool allowed;
    };
    const std::vector<Case> cases = {
        {"127.0.0.1:" + port, "", true},
        {"192.168.178.20", "", true},
        {"[::1]:" + port, "", true},
        {"[fe80::1%25eth0]:8080", "", true},
        {"localhost:" + port, "", true},
        {"LocalHost", "", true},
        {name + ":" + port, "", true},
        {name + ".local:" + port, "http://" + name + ".local:" + port, true},
        {upper(name) + ".fritz.box", "", true},
        {"evil.example", "", false},
        {"evil.example:" + port, "http://evil.example:" + port, false},
        {name + "-evil.example", "", false},
        {"evil.example." + name, "", false},
        {"[evil.example]", "", false},
        {"", "", false},
        {std::nullopt, "", false},
    };
    for (const Case& c : cases) {
        const std::string what = c.host.value_or("(no Host)") + " " + c.origin;
        server.shared().input_mask = 0;
        const std::string origin = c.origin.empty() ? "" : "Origin: " + c.origin + "\r\n";
        ProbeAnswer post = send_raw(server.port(), request_with_host("POST", "/api/inputs", c.host,
                                                                     origin, R"({"mask":6})"));
        if (c.allowed) {
            EXPECT_EQ(post.status, 200) << what << ": " << post.body;
            EXPECT_EQ(server.shared().input_mask.load(), 6u) << what;
        } else {
            EXPECT_EQ(post.status, 403) << what;
            EXPECT_EQ(post.body, R"({"error":"Host nicht erlaubt","ok":false})") << what;
            EXPECT_EQ(server.shared().input_mask.load(), 0u) << what;
        }
        ProbeAnswer get = send_raw(server.port(), request_with_host("GET", "/api/status", c.host));
        EXPECT_EQ(get.status, 200) << what;
    }
}

}  // namespace

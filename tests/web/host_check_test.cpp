/*
 * Tests that the web server serves a request only when its Host header names this machine, and
 * that the helpers behind that check work alone. The first test drives a ServerFixture with raw
 * requests built by request_with_host. Each allowed Host must be able to change input_mask through
 * POST /api/inputs and read /api/config and the page. Each other Host must get the same 403 JSON
 * refusal on all three, and the mask must stay 0. The later tests call host_names_this_board with
 * a fixed BoardNames supplier, and resolver_domains with resolv.conf text.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>

#include "http_probe.h"
#include "server_fixture.h"
#include "web/url_origin.h"

namespace {

// Short host name of the machine running the test, cut at the first dot, so "pi.home" gives "pi".
// gethostname may fill one byte less than the buffer, so the zeroed last byte always ends the
// string.
std::string machine_name() {
    char name[HOST_NAME_MAX + 1] = {};
    gethostname(name, sizeof name - 1);
    std::string text(name);
    return text.substr(0, text.find('.'));
}

// Uppercases ASCII letters only and leaves every other byte as it is, so the cases show that
// matching ignores letter case.
std::string upper(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

// Builds the raw request by hand so that Host can be left out (nullopt) or sent empty (""), which
// request_text cannot do. Connection: close gives each probe its own connection. Content-Length is
// added for POST only.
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
// sends that name as Host and can read the answers; only names of this board
// may read or change anything. The board OS's default host name is public
// knowledge, so "<host name>.<any domain>" is not a name of this board.
TEST(HostCheck, OnlyNamesOfThisBoardReachThePageAndTheApi) {
    ServerFixture server;
    const std::string port = std::to_string(server.port());
    const std::string name = machine_name();
    // An allowed case expects status 200 from all three routes and the mask set to 6. Any other
    // case expects the 403 refusal and the mask left at 0.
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
        {"LocalHost.", "", true},
        {name + ":" + port, "", true},
        {upper(name), "", true},
        {name + ".local:" + port, "http://" + name + ".local:" + port, true},
        {name + ".local.", "", true},
        {name + ".attacker.example", "", false},
        {"raspberrypi.attacker.example", "", false},
        {upper(name) + ".fritz.box", "", false},
        {"evil.example", "", false},
        {"evil.example:" + port, "http://evil.example:" + port, false},
        {name + "-evil.example", "", false},
        {"evil.example." + name, "", false},
        {name + ".local.evil.example", "", false},
        {"[evil.example]", "", false},
        {"", "", false},
        {std::nullopt, "", false},
    };
    for (const Case& c : cases) {
        const std::string what = c.host.value_or("(no Host)") + " " + c.origin;
        // The mask is reset before each case, so the later check of 6 or 0 shows what this case's
        // POST did alone.
        server.shared().input_mask = 0;
        const std::string origin = c.origin.empty() ? "" : "Origin: " + c.origin + "\r\n";
        // Only this POST can change the mask, from 0 to 6. The two GETs show that reading is also
        // refused.
        ProbeAnswer post = send_raw(server.port(), request_with_host("POST", "/api/inputs", c.host,
                                                                     origin, R"({"mask":6})"));
        ProbeAnswer config =
            send_raw(server.port(), request_with_host("GET", "/api/config", c.host));
        ProbeAnswer page = send_raw(server.port(), request_with_host("GET", "/", c.host));
        if (c.allowed) {
            EXPECT_EQ(post.status, 200) << what << ": " << post.body;
            EXPECT_EQ(server.shared().input_mask.load(), 6u) << what;
            EXPECT_EQ(config.status, 200) << what;
            EXPECT_EQ(page.status, 200) << what;
        } else {
            // The POST, the API read and the page each carry the same refusal status and body.
            for (const ProbeAnswer& answer : {post, config, page}) {
                EXPECT_EQ(answer.status, 403) << what;
                EXPECT_EQ(answer.body, R"({"error":"Host nicht erlaubt","ok":false})") << what;
            }
            EXPECT_EQ(server.shared().input_mask.load(), 0u) << what;
        }
    }
    // A path outside the route table stays "not found" whatever the Host.
    EXPECT_EQ(send_raw(server.port(), request_with_host("GET", "/nothing", "evil.example")).status,
              404);
}

TEST(HostCheck, FullyQualifiedNameAndResolverDomainsNameTheBoard) {
    // The board's fully qualified name and its resolver domains. The expected results show which
    // names count: the first label alone, with .local, the full name, or the first label under
    // each resolver domain, in any case, with an optional port or trailing dot. A bare domain or
    // an extra label in front is refused.
    const BoardNames board{"Pi-Kueche.home.arpa", {"fritz.box", "lan"}};
    struct Case {
        std::string host;
        bool allowed;
    };
    const std::vector<Case> cases = {
        {"pi-kueche", true},
        {"pi-kueche.local", true},
        {"PI-KUECHE.HOME.ARPA:8080", true},
        {"pi-kueche.home.arpa.", true},
        {"pi-kueche.fritz.box", true},
        {"pi-kueche.lan:8080", true},
        {"pi-kueche.attacker.example", false},
        {"raspberrypi.fritz.box", false},
        {"fritz.box", false},
        {"home.arpa", false},
        {"x.pi-kueche.lan", false},
    };
    for (const Case& c : cases) {
        // The lambda hands over the board's names, so the check runs without this machine's real
        // name or resolver file.
        EXPECT_EQ(host_names_this_board(c.host, [&] { return board; }), c.allowed) << c.host;
    }
}

TEST(HostCheck, ResolverDomainsComeFromDomainAndSearchLines) {
    // Mixes a comment, a nameserver line, a domain line, a search line split by spaces, a tab and
    // a CRLF, and a "searchx" line. The expected list keeps the domain first and then the search
    // entries, lowercased with the trailing dot dropped, and ignores "searchx".
    const std::string resolv_conf =
        "# generated\nnameserver 192.168.178.1\ndomain fritz.box\n"
        "search Lan. home.arpa\toffice\r\noptions ndots:1\nsearchx nope\n";
    EXPECT_EQ(resolver_domains(resolv_conf),
              (std::vector<std::string>{"fritz.box", "lan", "home.arpa", "office"}));
}

}  // namespace

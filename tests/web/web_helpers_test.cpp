/*
 * Checks small helpers of the web layer against fixed strings: URL origin comparison, matching an
 * Origin against a Host header, escaping text for logs, HTTP date formatting and the JSON error
 * bodies.
 */
#include <gtest/gtest.h>

#include "core/log_safe_text.h"
#include "web/http_date.h"
#include "web/json_responses.h"
#include "web/url_origin.h"

namespace {

TEST(WebHelpers, SameUrlOriginComparesSchemeHostAndPort) {
    struct Case {
        std::string a;
        std::string b;
        bool same;
    };
    // The cases pin the rules: ports 80 and 443 equal no port for their schemes, scheme and host
    // compare case-insensitively, user info and paths are ignored, the host after @ is the one
    // that counts, and bracketed IPv6 addresses keep their port.
    const std::vector<Case> cases = {
        {"http://ha.local:8123", "http://ha.local:8123/", true},
        {"http://ha.local", "http://ha.local:80", true},
        {"HTTP://HA.local", "http://ha.LOCAL/api", true},
        {"https://ha.local", "https://ha.local:443", true},
        {"http://user:pw@ha.local:8123", "http://ha.local:8123", true},
        {"http://ha.local:8123", "http://ha.local:8124", false},
        {"http://ha.local", "https://ha.local", false},
        {"http://ha.local@evil.example", "http://ha.local", false},
        {"http://[::1]:8123", "http://[::1]:8123/x", true},
        {"http://[::1]:8123", "http://[::1]", false},
        {"", "", true},
        {"", "http://ha.local", false},
        {"ha.local", "ha.local", true},
        {"ha.local", "http://ha.local", false},
    };
    // Each pair runs in both orders, so the comparison must be symmetric.
    for (const Case& c : cases) {
        EXPECT_EQ(same_url_origin(c.a, c.b), c.same) << c.a << " vs " << c.b;
        EXPECT_EQ(same_url_origin(c.b, c.a), c.same) << c.b << " vs " << c.a;
    }
}

TEST(WebHelpers, OriginMatchesHostHeader) {
    // The Host header carries no scheme: the origin's host and port must match it,
    // case-insensitively and with port 80 implied for http; the null origin, an empty Host and an
    // origin with a path all fail.
    EXPECT_TRUE(origin_matches_host("http://192.168.1.5:8080", "192.168.1.5:8080"));
    EXPECT_TRUE(origin_matches_host("http://kestrolux.local", "Kestrolux.local"));
    EXPECT_TRUE(origin_matches_host("http://kestrolux.local", "kestrolux.local:80"));
    EXPECT_FALSE(origin_matches_host("http://evil.example", "192.168.1.5:8080"));
    EXPECT_FALSE(origin_matches_host("http://192.168.1.5:8081", "192.168.1.5:8080"));
    EXPECT_FALSE(origin_matches_host("null", "192.168.1.5:8080"));
    EXPECT_FALSE(origin_matches_host("http://192.168.1.5:8080", ""));
    EXPECT_FALSE(origin_matches_host("http://192.168.1.5:8080/x", "192.168.1.5:8080"));
}

TEST(WebHelpers, LogSafeTextEscapesControlsAndReplacesBrokenUtf8) {
    EXPECT_EQ(log_safe_text("/api/x"), "/api/x");
    // Control bytes become \xHH with upper-case hex, CR as 0D, LF as 0A and ESC as 1B, while
    // printable ASCII passes unchanged.
    EXPECT_EQ(log_safe_text("a\r\nb\x1b"), "a\\x0D\\x0Ab\\x1B");
    EXPECT_EQ(log_safe_text("\xff"
                            "ä"),
              "\xEF\xBF\xBD"
              "ä");
    EXPECT_EQ(log_safe_text("\xC3"), "\xEF\xBF\xBD");                  // cut sequence
    // Each byte of an overlong or surrogate sequence is replaced on its own, so two bytes give two
    // replacements and three bytes give three.
    EXPECT_EQ(log_safe_text("\xC0\xAF"), "\xEF\xBF\xBD\xEF\xBF\xBD");  // overlong
    EXPECT_EQ(log_safe_text("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // surrogate
}

TEST(WebHelpers, HttpDateUsesEnglishNamesInGmt) {
    EXPECT_EQ(http_date(784111777), "Sun, 06 Nov 1994 08:49:37 GMT");
    EXPECT_EQ(http_date(0), "Thu, 01 Jan 1970 00:00:00 GMT");
}

TEST(WebHelpers, ErrorBodiesPutErrorBeforeOk) {
    // The error key comes before ok, and quotes inside the message are escaped.
    EXPECT_EQ(error_json("Fehler \"x\""), R"({"error":"Fehler \"x\"","ok":false})");
    // The two texts are joined with a colon and a space, and the status is 500.
    WebResponse answer = json_server_error_text("ALSA Mute", "kein Aufnahme-Schalter");
    EXPECT_EQ(answer.status, 500);
    EXPECT_EQ(answer.body, R"({"error":"ALSA Mute: kein Aufnahme-Schalter","ok":false})");
    EXPECT_STREQ(answer.content_type, "application/json");
}

}  // namespace

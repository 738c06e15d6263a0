/*
 * Sends the same capitalised raw HTTP requests to a test server and asks host_names_this_board
 * about capitalised host names, first in the starting locale and then with a Turkish C library
 * locale switched in, and requires both runs to agree. outcomes() pairs each answer's status with
 * the server's shared input mask, and board_name_matches() gives one bool per host name. The
 * baseline is recorded before the switch, so the later run has a reference to match.
 */
#include <gtest/gtest.h>

#include <cctype>

#include "built_locale.h"
#include "http_probe.h"
#include "server_fixture.h"
#include "web/url_origin.h"

namespace {

// Defaulted equality lets the two runs be compared as whole vectors.
struct Outcome {
    int status = 0;
    uint32_t mask = 0;
    bool operator==(const Outcome&) const = default;
};

std::string post_inputs(const std::string& headers, const std::string& body) {
    return "POST /api/inputs HTTP/1.1\r\n" + headers + "\r\n" + body;
}

// Header names and host names in capitals, each with an I, which a Turkish
// C library lower-cases to I or ı rather than i.
std::vector<std::pair<std::string, std::string>> capital_requests() {
    const std::string mask = R"({"mask":6})";
    // The body is 10 bytes, so the length header says 10; the chunked request states the same 10
    // as the hexadecimal chunk size a.
    const std::string length = "CONTENT-LENGTH: " + std::to_string(mask.size()) + "\r\n";
    return {
        {"origin of another page",
         post_inputs("HOST: 127.0.0.1\r\nORIGIN: http://evil.example\r\n" + length +
                         "CONNECTION: CLOSE\r\n",
                     mask)},
        {"chunked body",
         post_inputs("HOST: 127.0.0.1\r\nTRANSFER-ENCODING: CHUNKED\r\nCONNECTION: CLOSE\r\n",
                     "a\r\n" + mask + "\r\n0\r\n\r\n")},
        {"compressed body",
         post_inputs("HOST: 127.0.0.1\r\nCONTENT-ENCODING: GZIP\r\n" + length, mask)},
        {"host in capitals",
         post_inputs("HOST: LOCALHOST.\r\n" + length + "CONNECTION: CLOSE\r\n", mask)},
        {"foreign host in capitals",
         post_inputs("HOST: RASPBERRYPI.ATTACKER.EXAMPLE\r\n" + length + "CONNECTION: CLOSE\r\n",
                     mask)},
    };
}

std::vector<Outcome> outcomes(ServerFixture& server) {
    std::vector<Outcome> seen;
    for (const auto& [name, request] : capital_requests()) {
        // Reset before each request, so a rejected request records 0 instead of the 6 left behind
        // by an earlier accepted one.
        server.shared().input_mask = 0;
        ProbeAnswer answer = send_raw(server.port(), request);
        seen.push_back({answer.status, server.shared().input_mask.load()});
    }
    return seen;
}

std::vector<bool> board_name_matches() {
    const BoardNames board{"kiosk-wIfi", {"İnternal", "intern"}};
    std::vector<bool> seen;
    for (const std::string host :
         {"KIOSK-WIFI", "kiosk-wifi.LOCAL", "KIOSK-WIFI.INTERN.", "Kiosk-Wifi.Attacker.Example"}) {
        seen.push_back(host_names_this_board(host, [&] { return board; }));
    }
    return seen;
}

TEST(TurkishLocale, HeaderNamesAndHostsMatchAsInTheCLocale) {
    TurkishLocale turkish;
    ServerFixture server;
    const std::vector<Outcome> in_c = outcomes(server);
    // In request order: the foreign origin gets 403, the chunked body is read and sets mask 6, the
    // compressed body gets 415, the capitalised LOCALHOST with a trailing dot is accepted, and the
    // foreign capitalised host gets 403.
    EXPECT_EQ(in_c, (std::vector<Outcome>{{403, 0}, {200, 6}, {415, 0}, {200, 6}, {403, 0}}));
    EXPECT_EQ(board_name_matches(), (std::vector<bool>{true, true, true, false}));
    {
        ProcessLocale switched(turkish);
        ASSERT_NE(std::tolower('I'), 'i') << "not a Turkish C library locale";
        EXPECT_EQ(outcomes(server), in_c);
        EXPECT_EQ(board_name_matches(), (std::vector<bool>{true, true, true, false}));
    }
}

}  // namespace

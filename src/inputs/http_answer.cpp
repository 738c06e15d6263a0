/*
 * Takes the status code from the second word of a raw answer's first line, and the body from
 * whatever follows the first CRLF blank line.
 */
#include "inputs/http_answer.h"

#include "core/ascii_text.h"
#include "inputs/http_url.h"

namespace {

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view second_word(std::string_view line) {
    size_t pos = 0;
    for (int word = 0; word < 2; ++word) {
        while (pos < line.size() && is_blank(line[pos])) ++pos;
        size_t end = pos;
        while (end < line.size() && !is_blank(line[end])) ++end;
        // For "HTTP/1.0 200 OK", the first pass skips "HTTP/1.0" and the second returns "200"; a
        // line with only one word gives an empty view.
        if (word == 1) return line.substr(pos, end - pos);
        pos = end;
    }
    return {};
}

}  // namespace

HttpAnswer parse_http_answer(std::string_view raw) {
    HttpAnswer answer;
    std::string_view first_line = raw.substr(0, raw.find('\n'));
    if (first_line.ends_with('\r')) first_line.remove_suffix(1);
    answer.status = parse_u16_decimal(second_word(first_line)).value_or(0);

    // Only a CRLF blank line counts, so an answer with bare LF line ends keeps an empty body.
    if (auto gap = raw.find("\r\n\r\n"); gap != std::string_view::npos) {
        answer.body = std::string(trim_ascii_space(raw.substr(gap + 4)));
    }
    return answer;
}

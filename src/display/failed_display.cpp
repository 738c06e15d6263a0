/*
 * Builds the record of a display on which Qt found no screen, and turns a list of such records
 * into the variable's text of two lines per display and back again.
 */
#include "display/failed_display.h"

#include <algorithm>

#include "core/log_safe_text.h"

FailedDisplay failed_display(const DisplayChoice& choice,
                             const std::vector<std::string>& qt_messages) {
    std::string said;
    for (const std::string& message : qt_messages) {
        // Messages are joined as " (a; b)", so {"a", "b"} gives " (a; b)"; with no messages
        // nothing is appended.
        said += (said.empty() ? " (" : "; ") + message;
    }
    if (!said.empty()) said += ")";
    // One line, as the identity is, so that the displays follow each other line by line.
    return {choice.identity, log_safe_text(choice.device + ": Qt fand keinen Bildschirm" + said)};
}

std::string failed_displays_text(const std::vector<FailedDisplay>& failed) {
    std::string text;
    for (const FailedDisplay& display : failed) {
        text += (text.empty() ? "" : "\n") + display.identity + "\n" + display.why;
    }
    return text;
}

std::vector<FailedDisplay> parse_failed_displays(std::string_view text) {
    std::vector<std::string_view> lines;
    for (size_t start = 0; start < text.size();) {
        // When no further line break is found, find gives npos and min clamps the end to the
        // text's size.
        const size_t end = std::min(text.find('\n', start), text.size());
        lines.push_back(text.substr(start, end - start));
        // A last line break ends an empty last line.
        if (end + 1 == text.size()) lines.emplace_back();
        start = end + 1;
    }
    std::vector<FailedDisplay> failed;
    // Lines pair up as identity then why; an unpaired last line is dropped and a pair with an
    // empty identity is skipped.
    for (size_t i = 0; i + 1 < lines.size(); i += 2) {
        if (lines[i].empty()) continue;
        failed.push_back({std::string(lines[i]), std::string(lines[i + 1])});
    }
    return failed;
}

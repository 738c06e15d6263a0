#include "display/failed_display.h"

FailedDisplay failed_display(const DisplayChoice& choice,
                             const std::vector<std::string>& qt_messages) {
    std::string said;
    for (const std::string& message : qt_messages) {
        said += (said.empty() ? " (" : "; ") + message;
    }
    if (!said.empty()) said += ")";
    return {choice.identity, choice.device + ": Qt fand keinen Bildschirm" + said};
}

// The identity is one line without control characters.
std::string failed_display_text(const FailedDisplay& failed) {
    return failed.identity + "\n" + failed.why;
}

std::optional<FailedDisplay> parse_failed_display(std::string_view text) {
    const size_t line_end = text.find('\n');
    if (line_end == std::string_view::npos || line_end == 0) return std::nullopt;
    return FailedDisplay{std::string(text.substr(0, line_end)),
                         std::string(text.substr(line_end + 1))};
}

bool is_failed_display(const DisplayChoice& choice, const std::optional<FailedDisplay>& failed) {
    return failed && !choice.identity.empty() && choice.identity == failed->identity;
}

DisplayChoice avoiding_failed_display(DisplayChoice choice,
                                      const std::optional<FailedDisplay>& failed) {
    if (!is_failed_display(choice, failed)) return choice;
    return {"offscreen", false,
            "offscreen, " + failed->why +
                "; die Einstellungsseite bleibt erreichbar, ein anderer oder veränderter "
                "Bildschirm wird genommen",
            true};
}

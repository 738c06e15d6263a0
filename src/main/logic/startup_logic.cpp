/*
 * Small startup helpers: the demo flag, the timer period, the settings hint text, a JSON list of
 * device names and the tile colour palette.
 */
#include "main/logic/startup_logic.h"

#include <algorithm>

#include "core/text_format.h"

bool demo_requested(const std::vector<std::string>& arguments, bool demo_variable_present) {
    return std::find(arguments.begin(), arguments.end(), "--demo") != arguments.end() ||
           demo_variable_present;
}

int refresh_period_ms(uint32_t frame_rate) {
    // A frame rate of 0 counts as 1, giving 1000 ms; 30 gives 33, and 100 gives 16, the floor.
    return static_cast<int>(std::max<uint32_t>(16, 1000 / std::max<uint32_t>(frame_rate, 1)));
}

std::string settings_hint(const std::string& address, uint16_t port, bool demo) {
    std::string hint = "Konfiguration:\nhttp://" + address + ":" + std::to_string(port);
    if (demo) hint += "\nTestsignal (kein Audiogerät)";
    return hint;
}

std::string device_list_text(const std::vector<std::string>& names) {
    std::string text = "[";
    for (size_t i = 0; i < names.size(); ++i) {
        if (i > 0) text += ", ";
        // Entries are separated by a comma and a space; an empty list gives [].
        text += quoted_json_text(names[i]);
    }
    return text + "]";
}

const std::vector<uint32_t>& tile_palette_colors() {
    static const std::vector<uint32_t> colors = {0x3882f6, 0xf1c40f, 0xe74c3c, 0x2ecc71,
                                                 0xe67e22, 0x1abc9c, 0x9b59b6, 0x95a5a6};
    return colors;
}

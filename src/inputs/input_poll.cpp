/*
 * Runs one poll of the input states from a copy of the configuration taken under its lock, so that
 * no request runs while the lock is held. With a Home Assistant URL it asks for each tile's entity
 * and sets that tile's bit when the state is on; otherwise it reads one document from the generic
 * URL and decodes it as an input mask.
 */
#include "inputs/input_poll.h"

#include "core/log_safe_text.h"
#include "inputs/http_client.h"
#include "inputs/input_mask.h"
#include "json/json_reader.h"

namespace {

bool is_entity_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '.' || c == '-';
}

Result<uint32_t> poll_home_assistant(const InputPollSnapshot& snapshot) {
    std::string base = snapshot.ha_url;
    while (!base.empty() && base.back() == '/') base.pop_back();

    uint32_t mask = 0;
    bool any_entity = false;
    for (const InputLedCfg& tile : snapshot.input_leds) {
        // Tiles without an entity are skipped; if no tile has one, the poll fails rather than
        // giving an empty mask.
        if (tile.entity.empty()) continue;
        any_entity = true;
        if (!is_valid_entity_id(tile.entity)) {
            return Error{log_safe_text(tile.entity) + ": ungültige Entity-ID"};
        }
        // One request per entity; the first failure ends the whole poll, and no partial mask is
        // returned.
        auto body = http_get(base + "/api/states/" + tile.entity, snapshot.ha_token);
        if (!body) return Error{tile.entity + ": " + body.error().text};
        auto document = parse_json_strict(body.value());
        if (!document) return Error{tile.entity + ": kein JSON (" + document.error().text + ")"};
        // The index is taken modulo 32 to keep the shift in range, so index 35 sets bit 3.
        if (home_assistant_state_is_on(document.value())) mask |= uint32_t{1} << (tile.index % 32);
    }
    if (!any_entity) return Error{"keine Entity in den Kacheln hinterlegt"};
    return mask;
}

Result<uint32_t> poll_generic(const std::string& url, uint32_t current_mask) {
    auto body = http_get(url);
    if (!body) return body.error();
    auto document = parse_json_strict(body.value());
    if (!document) return Error{"kein JSON: " + document.error().text};
    auto mask = parse_input_mask(document.value(), current_mask);
    if (!mask) return Error{"erwartet inputs/mask/index"};
    return *mask;
}

}  // namespace

bool is_valid_entity_id(const std::string& entity) {
    if (entity.empty()) return false;
    for (char c : entity) {
        if (!is_entity_char(c)) return false;
    }
    return true;
}

InputPollSnapshot take_input_poll_snapshot(SharedState& shared) {
    // A broken lock still holds a usable record; the poller reads it all the same.
    auto config = shared.config.lock();
    return InputPollSnapshot{config->ha_url, config->ha_token, config->inputs_url,
                             config->input_leds};
}

std::optional<Result<uint32_t>> poll_input_states(const InputPollSnapshot& snapshot,
                                                  uint32_t current_mask) {
    // Home Assistant takes precedence: while ha_url is set, the generic URL is never asked.
    if (!snapshot.ha_url.empty()) return poll_home_assistant(snapshot);
    if (snapshot.inputs_url.empty()) return std::nullopt;
    return poll_generic(snapshot.inputs_url, current_mask);
}

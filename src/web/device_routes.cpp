/*
 * Route handlers for the sound card mixer, the input mask and the power actions. Each body is
 * parsed strictly as JSON. Invalid or incomplete input gets a 400 answer with an error JSON;
 * otherwise the handler acts and answers with the ok JSON. The ALSA handlers use the current mixer
 * backend and the card that the shared state selects, where a negative number means none. Mixer
 * changes take effect at once, while the chosen card is stored into the configuration through
 * store_config.
 */
#include "web/device_routes.h"

#include <limits>

#include "core/log_ring.h"
#include "inputs/input_mask.h"
#include "json/json_reader.h"
#include "system/mixer.h"
#include "system/power_actions.h"
#include "system/selected_card.h"
#include "web/apply_config.h"
#include "web/json_responses.h"

namespace {

using json = nlohmann::json;

WebResponse ok_response() { return json_response(std::string(kOkJson)); }

}  // namespace

WebResponse handle_get_alsa(SharedState& shared) {
    auto mixer = current_mixer_backend();
    json cards = json::array();
    for (const auto& card : list_alsa_cards(*mixer)) {
        cards.push_back({{"index", card.number}, {"name", card.name}});
    }
    int32_t selected = selected_alsa_card(shared, *mixer);
    json controls = json::array();
    // With no card selected the control list stays empty, yet the answer still carries all three
    // keys.
    if (selected >= 0) {
        for (const auto& control : list_capture_controls(*mixer, selected)) {
            controls.push_back({{"has_switch", control.has_switch},
                                {"index", control.index},
                                {"muted", control.mute},
                                {"name", control.name},
                                {"volume", control.volume}});
        }
    }
    json body = {{"cards", cards}, {"controls", controls}, {"selected", selected}};
    return json_response(dump_compact(body));
}

WebResponse handle_post_inputs(SharedState& shared, const std::string& body) {
    auto value = parse_json_strict(body);
    if (!value) return json_bad_request(error_json(value.error().text));
    // The current mask is passed in as the base that the request changes; nullopt means the body
    // matched none of the accepted forms.
    auto mask = parse_input_mask(value.value(), shared.input_mask.load(std::memory_order_relaxed));
    if (!mask) return json_bad_request(error_json("erwartet inputs[], mask oder index+active"));
    shared.input_mask.store(*mask, std::memory_order_relaxed);
    shared.inputs_valid.store(true, std::memory_order_relaxed);
    return ok_response();
}

namespace {

// Only a JSON integer that is not negative counts as a volume; larger values
// mean the full range.
std::optional<uint8_t> requested_volume(const json& value) {
    // Unsigned is checked first because values above the int64 range fit only as uint64. Example:
    // 250 gives 100, -5 gives nullopt, and 2.5 gives nullopt.
    if (value.is_number_unsigned()) {
        return static_cast<uint8_t>(std::min<uint64_t>(value.get<uint64_t>(), 100));
    }
    if (value.is_number_integer() && value.get<int64_t>() >= 0) {
        return static_cast<uint8_t>(std::min<int64_t>(value.get<int64_t>(), 100));
    }
    return std::nullopt;
}

// The element index of the control; absent means 0, as for clients that
// send the name alone. Anything but a non-negative integer that fits names
// no element: guessing one could change the wrong control.
std::optional<uint32_t> requested_element_index(const json& request) {
    // A float such as 1.0 fails the integer check below and is refused rather than rounded.
    if (!request.contains("index")) return 0;
    const json& index = request["index"];
    if (!index.is_number_integer()) return std::nullopt;
    if (index.is_number_unsigned()) {
        uint64_t number = index.get<uint64_t>();
        if (number > std::numeric_limits<uint32_t>::max()) return std::nullopt;
        return static_cast<uint32_t>(number);
    }
    // Only negative values or those above the uint32 range remain to be refused on this signed
    // path.
    int64_t number = index.get<int64_t>();
    if (number < 0 || number > std::numeric_limits<uint32_t>::max()) return std::nullopt;
    return static_cast<uint32_t>(number);
}

}  // namespace

// The checks run in order: body, selected card, control name, then element index, each with its
// own 400 answer.
WebResponse handle_post_alsa_set(SharedState& shared, const std::string& body) {
    auto value = parse_json_strict(body);
    if (!value) return json_bad_request(error_json(value.error().text));
    auto mixer = current_mixer_backend();
    int32_t card = selected_alsa_card(shared, *mixer);
    if (card < 0) return json_bad_request(error_json("keine ALSA-Karte"));
    const json& request = value.value();
    if (!request.is_object() || !request.contains("control") || !request["control"].is_string()) {
        return json_bad_request(error_json("control fehlt"));
    }
    auto index = requested_element_index(request);
    if (!index) return json_bad_request(error_json("index ungültig"));
    const ControlId control{request["control"].get<std::string>(), *index};
    // A volume that is not a non-negative integer is skipped without error. A request that carries
    // neither a usable volume nor a boolean muted therefore changes nothing and still answers ok.
    if (request.contains("volume")) {
        if (auto percent = requested_volume(request["volume"])) {
            // The volume is set before the switch; if setting the volume fails, the switch is not
            // tried.
            Status set = set_capture_volume(*mixer, card, control, *percent);
            if (!set) return json_server_error_text("ALSA Lautstärke", set.error().text);
        }
    }
    if (request.contains("muted") && request["muted"].is_boolean()) {
        Status set = set_capture_switch(*mixer, card, control, request["muted"].get<bool>());
        if (!set) return json_server_error_text("ALSA Mute", set.error().text);
    }
    return ok_response();
}

namespace {

// The chosen card number; -1 (the first card) for anything but an integer.
int32_t requested_card(const json& value) {
    // A body that is not an object, or has no card, selects -1.
    if (!value.is_object() || !value.contains("card")) return -1;
    const json& card = value["card"];
    if (card.is_number_unsigned()) {
        uint64_t number = card.get<uint64_t>();
        // An unsigned value above the int64 range also falls back to -1; a small value such as 3
        // gives 3.
        if (number > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return -1;
        return static_cast<int32_t>(static_cast<uint32_t>(number));
    }
    if (card.is_number_integer()) {
        return static_cast<int32_t>(static_cast<uint32_t>(card.get<int64_t>()));
    }
    return -1;
}

}  // namespace

WebResponse handle_post_alsa_card(SharedState& shared, const std::string& body) {
    auto value = parse_json_strict(body);
    if (!value) return json_bad_request(error_json(value.error().text));
    int32_t card = requested_card(value.value());
    // Whatever store_config reports, success or failure, is turned into the answer by
    // config_saved_answer.
    return config_saved_answer(store_config(shared, [card](Config& c) { c.alsa_card = card; }));
}

WebResponse handle_post_restart() {
    // A false result means no restart thread could be started, so the answer is a 500.
    if (!start_delayed_restart()) {
        return json_error(500, "Neustart nicht möglich: kein Thread verfügbar");
    }
    return ok_response();
}

WebResponse handle_post_reboot() {
    Status done = reboot_system();
    if (!done) return json_server_error_io("Neustart", done.error());
    return ok_response();
}

WebResponse handle_post_poweroff() {
    // The log line is pushed before the action runs, so the request is recorded even when poweroff
    // fails.
    log_push("[power] Herunterfahren angefordert.");
    Status done = run_system_action("poweroff");
    if (!done) return json_server_error_io("Herunterfahren", done.error());
    return ok_response();
}

/*
 * Gives tests an ALSA mixer over fake cards. The rig writes a configuration that routes each
 * "hw:N" control device to a test plugin, hands the cards to that plugin, and points
 * ALSA_CONFIG_PATH at the file. The destructor restores the variable and empties the card list. A
 * mixer backend lists cards from the rig's own list, and values() reads a control back from that
 * same list.
 */
#include "alsa_control_rig.h"

#include <cstdlib>
#include <stdexcept>

#include "system/alsa_mixer.h"

namespace {

// Lists the rig's cards; opens them as the program does.
class RigMixerBackend : public AlsaMixerBackend {
  public:
    // Card numbers come from the rig's list, since alsa-lib's own listing would not include these
    // cards.
    std::vector<int32_t> card_numbers() override {
        std::vector<int32_t> numbers;
        for (const RigCard& card : control_rig_cards()) numbers.push_back(card.number);
        return numbers;
    }
    // An unknown card number gives nullopt.
    std::optional<std::string> card_name(int32_t number) override {
        for (const RigCard& card : control_rig_cards()) {
            if (card.number == number) return card.name;
        }
        return std::nullopt;
    }
};

// Every "hw:N" control device is the plugin with `card N`.
std::string rig_config() {
    // The plugin path is a build-time macro. `$CARD` passes the N of "hw:N" to the plugin as
    // `card`.
    return "ctl_type.kx_control_rig {\n    lib \"" + std::string(CONTROL_RIG_PLUGIN_PATH) +
           "\"\n}\n" + R"(ctl.hw {
    @args [ CARD ]
    @args.CARD {
        type integer
    }
    type kx_control_rig
    card $CARD
}
)";
}

}  // namespace

// config_path_ is already set here, because it is initialised from dir_ in declaration order. The
// file is written before the variable points at it.
AlsaControlRig::AlsaControlRig(std::vector<RigCard> cards) {
    write_file_text(config_path_, rig_config());
    control_rig_set_cards(std::move(cards));
    // The old value is saved so that the destructor can put it back.
    if (const char* previous = std::getenv("ALSA_CONFIG_PATH")) previous_config_path_ = previous;
    ::setenv("ALSA_CONFIG_PATH", config_path_.c_str(), 1);
}

AlsaControlRig::~AlsaControlRig() {
    // An unset variable is unset again, not set to empty.
    if (previous_config_path_) {
        ::setenv("ALSA_CONFIG_PATH", previous_config_path_->c_str(), 1);
    } else {
        ::unsetenv("ALSA_CONFIG_PATH");
    }
    // Emptying the plugin's card list keeps one rig's cards from reaching the next test.
    control_rig_set_cards({});
}

std::shared_ptr<MixerBackend> AlsaControlRig::mixer() const {
    return std::make_shared<RigMixerBackend>();
}

// Reads what the plugin holds now, so a test sees what the mixer code wrote. The first control
// matching the card, name and index wins; no match throws.
std::vector<long> AlsaControlRig::values(int32_t card, const std::string& name,
                                         uint32_t index) const {
    for (const RigCard& each : control_rig_cards()) {
        if (each.number != card) continue;
        for (const RigControl& control : each.controls) {
            if (control.name == name && control.index == index) return control.values;
        }
    }
    throw std::runtime_error("no rig control " + name);
}

const std::string& AlsaControlRig::config_path() const { return config_path_; }

RigCard dual_capture_card() {
    RigCard card{0, "Dual ADC", {}};
    card.controls = {{"Capture Volume", 0, false, 0, 31, {16, 16}},
                     {"Capture Switch", 0, true, 0, 1, {1, 1}},
                     {"Capture Volume", 1, false, 0, 31, {0, 0}},
                     {"Capture Switch", 1, true, 0, 1, {1, 1}}};
    return card;
}

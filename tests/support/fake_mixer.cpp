/*
 * Serves the program's mixer interface from a list of in-memory cards, so tests can set capture
 * levels and then check what was written. FakeMixer owns the cards, the write log and the open
 * counter behind one mutex. open_mixer hands out a FakeOpenMixer that holds a reference to its
 * owner and a card index, so it must not outlive the FakeMixer. Every FakeOpenMixer call takes the
 * owner's mutex, so threads see one consistent state. Tests read back copies through writes(),
 * cards() and open_count().
 */
#include "fake_mixer.h"

class FakeOpenMixer : public OpenMixer {
  public:
    FakeOpenMixer(FakeMixer& owner, size_t card) : owner_(owner), card_(card) {}

    std::vector<ControlId> capture_element_ids() override {
        std::lock_guard lock(owner_.mutex_);
        std::vector<ControlId> ids;
        // Names and indices come out in the card's element order, so a position in this list is
        // the `element` argument of the other calls.
        for (const auto& element : card().elements) ids.push_back({element.name, element.index});
        return ids;
    }
    VolumeRange capture_volume_range(size_t element) override {
        std::lock_guard lock(owner_.mutex_);
        // at() throws std::out_of_range for an element index past the card's list; the same holds
        // for every per-element call here.
        return card().elements.at(element).range;
    }
    std::optional<long> capture_volume(size_t element) override {
        std::lock_guard lock(owner_.mutex_);
        return card().elements.at(element).volume;
    }
    bool has_capture_switch(size_t element) override {
        std::lock_guard lock(owner_.mutex_);
        return card().elements.at(element).has_switch;
    }
    std::optional<bool> capture_switch(size_t element) override {
        std::lock_guard lock(owner_.mutex_);
        return card().elements.at(element).switch_on;
    }
    Status set_capture_volume_all(size_t element, long raw) override {
        std::lock_guard lock(owner_.mutex_);
        FakeElement& target = card().elements.at(element);
        // The write is logged before the error check, so a failing set still shows up in writes(),
        // while the element's value stays as it was.
        owner_.writes_.push_back({card().number, target.name, "volume", raw, target.index});
        if (!target.set_error.empty()) return Error{target.set_error};
        target.volume = raw;
        return ok_status();
    }
    Status set_capture_switch_all(size_t element, bool on) override {
        std::lock_guard lock(owner_.mutex_);
        FakeElement& target = card().elements.at(element);
        // A switch write is logged with value 1 for on and 0 for off.
        owner_.writes_.push_back({card().number, target.name, "switch", on ? 1 : 0, target.index});
        if (!target.set_error.empty()) return Error{target.set_error};
        target.switch_on = on;
        return ok_status();
    }

  private:
    // The card is looked up by position on each call rather than kept as a reference.
    FakeCard& card() { return owner_.cards_.at(card_); }

    FakeMixer& owner_;
    size_t card_;
};

FakeMixer::FakeMixer(std::vector<FakeCard> cards) : cards_(std::move(cards)) {}

std::vector<int32_t> FakeMixer::card_numbers() {
    std::lock_guard lock(mutex_);
    std::vector<int32_t> numbers;
    for (const auto& card : cards_) numbers.push_back(card.number);
    return numbers;
}

std::optional<std::string> FakeMixer::card_name(int32_t number) {
    std::lock_guard lock(mutex_);
    for (const auto& card : cards_) {
        if (card.number == number) return card.name;
    }
    return std::nullopt;
}

Result<std::unique_ptr<OpenMixer>> FakeMixer::open_mixer(int32_t number) {
    std::lock_guard lock(mutex_);
    // Counts every attempt, including ones for unknown cards and ones that fail with open_error.
    ++opens_;
    for (size_t i = 0; i < cards_.size(); ++i) {
        if (cards_[i].number != number) continue;
        if (!cards_[i].open_error.empty()) return Error{cards_[i].open_error};
        return std::unique_ptr<OpenMixer>(std::make_unique<FakeOpenMixer>(*this, i));
    }
    // A number that matches no card gives this error; a card with open_error set gives its own
    // text instead.
    return Error{mixer_error_text("snd_mixer_attach", -2)};
}

std::vector<FakeWrite> FakeMixer::writes() {
    std::lock_guard lock(mutex_);
    return writes_;
}

std::vector<FakeCard> FakeMixer::cards() {
    std::lock_guard lock(mutex_);
    return cards_;
}

int FakeMixer::open_count() {
    std::lock_guard lock(mutex_);
    return opens_;
}

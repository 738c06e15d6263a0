#include "capture/alsa_capture_host.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "capture/alsa_capture_stream.h"
#include "capture/alsa_formats.h"
#include "capture/alsa_handles.h"
#include "capture/pcm_capture_check.h"
#include "config/config.h"

namespace {

// An answer of a trial open stands for less than a check period of the
// supervisor, so a device that becomes usable (or stops being so) shows in
// the next check.
constexpr std::chrono::seconds kProbeAnswerLifetime{1};

Result<DeviceConfig> probe_default_config(const std::string& pcm_name) {
    PcmHandle pcm;
    int err = open_capture_pcm(pcm_name.c_str(), kCaptureOpenMode, pcm);
    if (err < 0) return Error{alsa_error_text("snd_pcm_open", err)};

    snd_pcm_hw_params_t* raw = nullptr;
    if (snd_pcm_hw_params_malloc(&raw) < 0) return Error{"snd_pcm_hw_params_malloc failed"};
    HwParams hw(raw);
    const Error none{"No supported configuration"};
    if (snd_pcm_hw_params_any(pcm.get(), hw.get()) < 0) return none;
    if (snd_pcm_hw_params_set_access(pcm.get(), hw.get(), SND_PCM_ACCESS_RW_INTERLEAVED) < 0) {
        return none;
    }

    DeviceConfig config;
    bool have_format = false;
    for (const AlsaFormatChoice& choice : alsa_format_preference()) {
        if (snd_pcm_hw_params_test_format(pcm.get(), hw.get(), choice.alsa) == 0 &&
            snd_pcm_hw_params_set_format(pcm.get(), hw.get(), choice.alsa) == 0) {
            config.format = choice.delivered;
            have_format = true;
            break;
        }
    }
    if (!have_format) return none;

    // Opened without automatic channel conversion, a plug layer reports the
    // channel range of the card behind it.
    unsigned max_channels = 0;
    if (snd_pcm_hw_params_get_channels_max(hw.get(), &max_channels) == 0 && max_channels > 0) {
        config.max_channels =
            static_cast<uint16_t>(std::min<unsigned>(max_channels, kMaxCaptureChannels));
    }
    unsigned channels = 2;
    if (snd_pcm_hw_params_test_channels(pcm.get(), hw.get(), 2) == 0) {
        snd_pcm_hw_params_set_channels(pcm.get(), hw.get(), 2);
    } else if (snd_pcm_hw_params_set_channels_near(pcm.get(), hw.get(), &channels) < 0) {
        return none;
    }
    snd_pcm_hw_params_get_channels(hw.get(), &channels);
    if (channels == 0 || channels > 0xffff) return none;
    config.channels = static_cast<uint16_t>(channels);

    unsigned rate = 48000;
    if (snd_pcm_hw_params_test_rate(pcm.get(), hw.get(), 48000, 0) == 0) {
        snd_pcm_hw_params_set_rate(pcm.get(), hw.get(), 48000, 0);
    } else if (snd_pcm_hw_params_test_rate(pcm.get(), hw.get(), 44100, 0) == 0) {
        snd_pcm_hw_params_set_rate(pcm.get(), hw.get(), 44100, 0);
        rate = 44100;
    } else {
        int dir = 0;
        if (snd_pcm_hw_params_set_rate_near(pcm.get(), hw.get(), &rate, &dir) < 0) return none;
    }
    config.sample_rate = rate;

    snd_pcm_uframes_t min_frames = 0;
    snd_pcm_uframes_t max_frames = 0;
    int dir = 0;
    if (snd_pcm_hw_params_get_period_size_min(hw.get(), &min_frames, &dir) == 0 &&
        snd_pcm_hw_params_get_period_size_max(hw.get(), &max_frames, &dir) == 0 &&
        min_frames <= max_frames) {
        auto clamp32 = [](snd_pcm_uframes_t v) {
            return static_cast<uint32_t>(v > 0xffffffffu ? 0xffffffffu : v);
        };
        config.buffer_range = BufferRange{clamp32(min_frames), clamp32(max_frames)};
    }
    return config;
}

class AlsaCaptureDevice : public CaptureDevice {
  public:
    AlsaCaptureDevice(std::string pcm_name, std::string shown_name, bool can_capture)
        : pcm_name_(std::move(pcm_name)),
          shown_name_(std::move(shown_name)),
          can_capture_(can_capture) {}

    std::optional<std::string> name() const override { return shown_name_; }
    bool can_capture() const override { return can_capture_; }
    Result<DeviceConfig> default_input_config() override { return probe_default_config(pcm_name_); }
    Result<std::unique_ptr<CaptureStream>> build_input_stream(const StreamConfig& config,
                                                              SampleFormat format,
                                                              DataCallback on_data,
                                                              ErrorCallback on_error) override {
        return build_alsa_capture_stream(pcm_name_, config, format, std::move(on_data),
                                         std::move(on_error));
    }

  private:
    std::string pcm_name_;
    std::string shown_name_;
    bool can_capture_;
};

struct HintText {
    char* text = nullptr;
    ~HintText() { std::free(text); }
};

struct HintList {
    void** hints = nullptr;
    ~HintList() {
        if (hints) snd_device_name_free_hint(hints);
    }
};

// Whether a PCM opens for capture right now. A busy device is there all the
// same: it is in use, perhaps by our own stream. Non-blocking, so a device
// held by someone else answers at once instead of being waited for.
bool opens_for_capture(const std::string& pcm_name) {
    PcmHandle pcm;
    int err = open_capture_pcm(pcm_name.c_str(), SND_PCM_NONBLOCK, pcm);
    return err == 0 || err == -EBUSY;
}

struct ListedPcm {
    std::string pcm_name;
    CaptureVerdict verdict;
};

class AlsaCaptureHost : public CaptureHost {
  public:
    Result<std::vector<CaptureDevicePtr>> devices() override {
        Result<std::vector<ListedPcm>> listed = list_pcms();
        if (!listed) return listed.error();
        std::vector<CaptureDevicePtr> found;
        for (const ListedPcm& pcm : listed.value()) {
            bool can_capture = pcm.verdict == CaptureVerdict::captures ||
                               (pcm.verdict == CaptureVerdict::unknown && probed(pcm.pcm_name));
            // Listed under the name the default device is known by, so a
            // stream on it is found again by every check.
            std::string shown = pcm.pcm_name == "default" ? kDefaultDeviceName : pcm.pcm_name;
            found.push_back(std::make_shared<AlsaCaptureDevice>(pcm.pcm_name, shown, can_capture));
        }
        return found;
    }

    CaptureDevicePtr default_input_device() override {
        return std::make_shared<AlsaCaptureDevice>("default", kDefaultDeviceName, true);
    }

  private:
    // The hinted PCMs and `default` with what their configuration says about
    // capturing; all under the configuration lock, without opening any of them.
    static Result<std::vector<ListedPcm>> list_pcms() {
        silence_alsa_messages();
        std::vector<ListedPcm> listed;
        std::lock_guard lock(alsa_config_mutex());
        HintList list;
        int err = snd_device_name_hint(-1, "pcm", &list.hints);
        if (err < 0) return Error{alsa_error_text("snd_device_name_hint", err)};
        snd_config_t* raw_top = nullptr;
        err = snd_config_update_ref(&raw_top);
        if (err < 0) return Error{alsa_error_text("snd_config_update_ref", err)};
        ConfigRef top(raw_top);
        for (void** hint = list.hints; *hint != nullptr; ++hint) {
            HintText name{snd_device_name_get_hint(*hint, "NAME")};
            HintText ioid{snd_device_name_get_hint(*hint, "IOID")};
            if (name.text == nullptr) continue;
            std::string pcm_name = name.text;
            // The null device delivers silence as fast as it is read; capturing
            // from it would flood the unbounded sample channels.
            if (pcm_name == "null") continue;
            CaptureVerdict verdict =
                ioid.text != nullptr && std::strcmp(ioid.text, "Input") != 0
                    ? CaptureVerdict::cannot
                    : pcm_capture_verdict(top.get(), pcm_name, capture_node_exists);
            listed.push_back(ListedPcm{std::move(pcm_name), verdict});
        }
        // Only a sound server's configuration gives `default` a hint; the
        // system's own, or an asound.conf that points it at a card, does not.
        // A stream on the default device is watched by its name all the same.
        const bool default_hinted = std::any_of(listed.begin(), listed.end(), [](const auto& pcm) {
            return pcm.pcm_name == "default";
        });
        if (!default_hinted) {
            listed.insert(listed.begin(),
                          ListedPcm{"default", pcm_capture_verdict(top.get(), "default",
                                                                   capture_node_exists)});
        }
        return listed;
    }

    // Trying a PCM is the last resort, for a kind the configuration cannot
    // tell; the answer is kept for a moment, so the listings of one check (and
    // of start-up) open each such name once.
    bool probed(const std::string& pcm_name) {
        std::lock_guard lock(probe_mutex_);
        const auto now = std::chrono::steady_clock::now();
        std::erase_if(probe_answers_, [&](const auto& entry) {
            return now - entry.second.asked >= kProbeAnswerLifetime;
        });
        auto known = probe_answers_.find(pcm_name);
        if (known != probe_answers_.end()) return known->second.opens;
        bool answer = opens_for_capture(pcm_name);
        probe_answers_.emplace(pcm_name, ProbeAnswer{answer, now});
        return answer;
    }

    struct ProbeAnswer {
        bool opens;
        std::chrono::steady_clock::time_point asked;
    };
    std::mutex probe_mutex_;
    std::map<std::string, ProbeAnswer> probe_answers_;
};

}  // namespace

CaptureHost& alsa_capture_host() {
    static AlsaCaptureHost host;
    return host;
}

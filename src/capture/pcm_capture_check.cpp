/*
 * Decides from alsa-lib's configuration tree alone whether a named PCM can capture, by walking its
 * definition down through slaves to hardware. pcm_capture_verdict builds a Judge that holds the
 * root, the node check and whether the name is `default`. named_pcm looks a name up, pcm
 * dispatches on the definition's `type`, slave and all_slaves follow slave references, and
 * hardware asks the node check about the card and device. Recursion depth is capped, so a
 * configuration that loops ends as `cannot`. capture_node_exists is the node check used outside
 * tests, looking for the kernel's capture device node.
 */
#include "capture/pcm_capture_check.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <string_view>

#include "capture/alsa_handles.h"

namespace {

// Deeper chains than this are a loop in the configuration.
constexpr int kMaxDepth = 16;

bool is_one_of(std::string_view type, std::initializer_list<std::string_view> types) {
    return std::find(types.begin(), types.end(), type) != types.end();
}

// Plugins that only play.
bool plays_only(std::string_view type) {
    return is_one_of(type, {"dmix", "dshare", "upmix", "vdownmix", "a52"});
}

// Sound servers and other sound systems: whether they capture depends on a
// server that may not run, and asking would start or wait on it.
bool bridges_elsewhere(std::string_view type) {
    return is_one_of(type, {"jack", "pulse", "pipewire", "oss", "bluealsa", "shm"});
}

// alsa-lib's own plugins that capture through their `slave`.
bool passes_through(std::string_view type) {
    return is_one_of(type, {"plug", "route", "linear", "lfloat", "mulaw", "alaw", "adpcm", "copy",
                            "file", "hooks", "empty", "softvol", "iec958", "meter", "mmap_emul",
                            "ladspa", "share", "dsnoop", "rate"});
}

// Null when the key is absent, so a result can go straight into string_of() or is_compound(),
// which both accept null.
snd_config_t* child(snd_config_t* node, const char* key) {
    snd_config_t* found = nullptr;
    if (snd_config_search(node, key, &found) < 0) return nullptr;
    return found;
}

// Null for a missing node or one that is not a string, which is how slave() tells a named
// reference from an inline compound.
const char* string_of(snd_config_t* node) {
    const char* text = nullptr;
    if (node == nullptr || snd_config_get_string(node, &text) < 0) return nullptr;
    return text;
}

bool is_compound(snd_config_t* node) {
    return node != nullptr && snd_config_get_type(node) == SND_CONFIG_TYPE_COMPOUND;
}

// A rate PCM that names a converter other than alsa-lib's built-in linear one
// resamples through a plugin module.
bool converts_through_module(snd_config_t* definition) {
    // No `converter` key means the built-in linear converter; a converter value that is not a
    // single string counts as a module too.
    snd_config_t* converter = child(definition, "converter");
    if (converter == nullptr) return false;
    const char* name = string_of(converter);
    return name == nullptr || std::string_view(name) != "linear";
}

class Judge {
  public:
    Judge(snd_config_t* root, const CaptureNodeCheck& node_exists, bool system_default)
        : root_(root), node_exists_(node_exists), system_default_(system_default) {}

    CaptureVerdict named_pcm(const char* name, int depth) {
        if (depth > kMaxDepth) return CaptureVerdict::cannot;
        snd_config_t* raw = nullptr;
        // Any lookup failure, an unknown name included, means cannot. The expanded definition
        // stays in `definition` until pcm() returns, since every node pcm() walks belongs to it.
        if (snd_config_search_definition(root_, "pcm", name, &raw) < 0) {
            return CaptureVerdict::cannot;
        }
        ConfigCopy definition(raw);
        return pcm(definition.get(), depth);
    }

  private:
    // Order matters: hw and null decide at once, and a processing plugin is refused for any name
    // but `default` before passes_through is asked. So a `rate` with a module converter under
    // another name cannot, although `rate` is in the pass-through list. A type none of the checks
    // knows is unknown, not cannot.
    CaptureVerdict pcm(snd_config_t* definition, int depth) {
        const char* type_text = string_of(child(definition, "type"));
        if (type_text == nullptr) return CaptureVerdict::cannot;
        const std::string_view type = type_text;
        if (type == "hw") return hardware(definition);
        if (type == "null") return CaptureVerdict::captures;
        if (plays_only(type)) return CaptureVerdict::cannot;
        if (bridges_elsewhere(type)) {
            return system_default_ ? CaptureVerdict::captures : CaptureVerdict::cannot;
        }
        // Only the capture side of an asym matters here; its playback side is never followed.
        if (type == "asym") return slave(child(definition, "capture"), depth);
        if (type == "multi") return all_slaves(child(definition, "slaves"), depth);
        const bool processes =
            type == "speex" || (type == "rate" && converts_through_module(definition));
        if (processes && !system_default_) return CaptureVerdict::cannot;
        if (processes || passes_through(type)) return slave(child(definition, "slave"), depth);
        return CaptureVerdict::unknown;
    }

    // A slave is a pcm_slave name or a compound whose `pcm` is a PCM name or
    // an inline definition.
    CaptureVerdict slave(snd_config_t* node, int depth) {
        if (node == nullptr || depth > kMaxDepth) return CaptureVerdict::cannot;
        ConfigCopy named;
        // A string names a pcm_slave definition; its expansion replaces the node and stays alive
        // in `named` until the verdict is back.
        if (const char* slave_name = string_of(node)) {
            snd_config_t* raw = nullptr;
            if (snd_config_search_definition(root_, "pcm_slave", slave_name, &raw) < 0) {
                return CaptureVerdict::cannot;
            }
            named.reset(raw);
            node = raw;
        }
        snd_config_t* pcm_node = child(node, "pcm");
        // The slave's `pcm` is either a name, looked up again one level deeper, or an inline
        // definition judged in place; anything else cannot.
        if (const char* pcm_name = string_of(pcm_node)) return named_pcm(pcm_name, depth + 1);
        if (is_compound(pcm_node)) return pcm(pcm_node, depth + 1);
        return CaptureVerdict::cannot;
    }

    // Every slave has to capture: the first cannot decides at once, and any unknown lowers the
    // result. For example, slaves {a: captures, b: unknown} give unknown, and {a: unknown, b:
    // cannot} give cannot. An empty or non-compound list cannot.
    CaptureVerdict all_slaves(snd_config_t* slaves, int depth) {
        if (!is_compound(slaves)) return CaptureVerdict::cannot;
        CaptureVerdict combined = CaptureVerdict::captures;
        bool any = false;
        snd_config_iterator_t it;
        snd_config_iterator_t next;
        snd_config_for_each(it, next, slaves) {
            any = true;
            CaptureVerdict one = slave(snd_config_iterator_entry(it), depth);
            if (one == CaptureVerdict::cannot) return one;
            if (one == CaptureVerdict::unknown) combined = one;
        }
        return any ? combined : CaptureVerdict::cannot;
    }

    CaptureVerdict hardware(snd_config_t* definition) {
        snd_config_t* card_node = child(definition, "card");
        if (card_node == nullptr) return CaptureVerdict::cannot;
        // `card` may be a number or a card name; a negative result means it did not resolve.
        int card = snd_config_get_card(card_node);
        if (card < 0) return CaptureVerdict::cannot;
        // `device` is optional and defaults to 0. It may be an integer or a decimal string: "1"
        // gives 1, while "1x", "" or a negative value cannot.
        long device = 0;
        if (snd_config_t* device_node = child(definition, "device")) {
            if (snd_config_get_integer(device_node, &device) < 0) {
                const char* text = string_of(device_node);
                char* end = nullptr;
                device = text ? std::strtol(text, &end, 10) : -1;
                if (text == nullptr || end == text || *end != '\0') return CaptureVerdict::cannot;
            }
        }
        if (device < 0) return CaptureVerdict::cannot;
        return node_exists_(card, static_cast<int>(device)) ? CaptureVerdict::captures
                                                            : CaptureVerdict::cannot;
    }

    snd_config_t* root_;
    // Held by reference, so the Judge must not outlive the check it was given; pcm_capture_verdict
    // uses it only as a temporary.
    const CaptureNodeCheck& node_exists_;
    bool system_default_;
};

}  // namespace

CaptureVerdict pcm_capture_verdict(snd_config_t* root, const std::string& pcm_name,
                                   const CaptureNodeCheck& capture_node_exists) {
    silence_alsa_messages();
    // Only the exact name `default` is trusted through bridges and module plugins, and the flag
    // holds for the whole chain. A `default` routed to pulse captures, while another name of the
    // same type cannot.
    return Judge(root, capture_node_exists, pcm_name == "default").named_pcm(pcm_name.c_str(), 0);
}

bool capture_node_exists(int card, int device) {
    // For card 1, device 0 the path is /dev/snd/pcmC1D0c. It must exist and be a character device;
    // nothing is opened, so a busy card still passes.
    const std::string path =
        "/dev/snd/pcmC" + std::to_string(card) + "D" + std::to_string(device) + "c";
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISCHR(info.st_mode);
}

#include "alsa_rig.h"

#include <alsa/asoundlib.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

#include "temp_dir.h"

namespace {

// What the feed pipe holds ahead of the card by default: 1 MiB (the most an
// unprivileged process may ask for), over a second of audio for most cards.
constexpr size_t kFeedPipeBytes = 1 << 20;

struct RigSource {
    RigDevice device;
    int read_fd = -1;   // named in the configuration as the card's feed
    int write_fd = -1;  // the writer's end, non-blocking
    bool present = true;
    bool card_present = true;  // the card behind a plug layer
    bool openable = true;
    std::atomic<bool> stop{false};
    std::atomic<bool> paused{false};
    std::mutex write_mutex;  // held by the writer while it writes a period
    std::atomic<uint64_t> written{0};
    std::thread writer;

    void stop_writer() {
        stop = true;
        if (writer.joinable()) writer.join();
        if (write_fd >= 0) ::close(write_fd);
        write_fd = -1;
    }
};

// Free room in the pipe; a period is only written when it fits whole, so the
// card never sees part of one.
bool period_fits(int write_fd, size_t bytes) {
    int capacity = ::fcntl(write_fd, F_GETPIPE_SZ);
    int queued = 0;
    if (capacity < 0 || ::ioctl(write_fd, FIONREAD, &queued) < 0) return false;
    return static_cast<size_t>(capacity - queued) >= bytes;
}

int32_t quantised(float value, int bits) {
    const double full_scale = std::ldexp(1.0, bits - 1);
    const double scaled = std::round(static_cast<double>(value) * full_scale);
    return static_cast<int32_t>(std::clamp(scaled, -full_scale, full_scale - 1));
}

// Appends one sample in the card's format, little-endian.
void put_sample(std::vector<unsigned char>& out, const std::string& format, float value) {
    auto put_bytes = [&](uint32_t bits, int count) {
        for (int i = 0; i < count; ++i) out.push_back(static_cast<unsigned char>(bits >> (8 * i)));
    };
    if (format == "FLOAT_LE") {
        uint32_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        put_bytes(bits, 4);
    } else if (format == "S16_LE") {
        put_bytes(static_cast<uint32_t>(quantised(value, 16)), 2);
    } else if (format == "S24_3LE") {
        put_bytes(static_cast<uint32_t>(quantised(value, 24)), 3);
    } else if (format == "S24_LE") {
        // Only the low three bytes carry the sample; the top one is left as junk.
        put_bytes((static_cast<uint32_t>(quantised(value, 24)) & 0xffffffu) | 0xa5000000u, 4);
    } else if (format == "S32_LE") {
        put_bytes(static_cast<uint32_t>(quantised(value, 32)), 4);
    } else {
        throw std::runtime_error("the rig cannot write format " + format);
    }
}

// Keeps the feed pipe as full as whole periods allow: the card's clock takes
// the frames out, so the card never runs dry while the machine holds up this
// thread for less than the pipe holds (a second or more).
void write_periods(RigSource& source) {
    const RigDevice& device = source.device;
    std::vector<unsigned char> period;
    uint64_t frame = 0;
    while (!source.stop) {
        if (period.empty()) {
            for (uint32_t f = 0; f < device.period_frames; ++f) {
                for (uint16_t c = 0; c < device.channels; ++c) {
                    put_sample(period, device.format,
                               device.signal ? device.signal(frame + f, c) : 0.0f);
                }
            }
        }
        bool wrote = false;
        {
            std::lock_guard lock(source.write_mutex);
            if (!source.paused && period_fits(source.write_fd, period.size()) &&
                ::write(source.write_fd, period.data(), period.size()) ==
                    static_cast<ssize_t>(period.size())) {
                source.written += device.period_frames;
                frame += device.period_frames;
                period.clear();
                wrote = true;
            }
        }
        if (!wrote) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// Throws away what the feed pipe holds.
void drain(int read_fd) {
    unsigned char bytes[16384];
    int queued = 0;
    while (::ioctl(read_fd, FIONREAD, &queued) == 0 && queued > 0) {
        if (::read(read_fd, bytes, std::min(sizeof bytes, static_cast<size_t>(queued))) <= 0) {
            return;
        }
    }
}

// A real number as alsa-lib's configuration reads it, whatever the locale.
std::string clock_text(double pace) {
    char text[32];
    const auto written = std::to_chars(text, text + sizeof text, pace, std::chars_format::fixed, 6);
    return std::string(text, written.ptr);
}

}  // namespace

struct AlsaRig::State {
    TempDir dir;
    std::string config_path = dir.file("asound.conf");
    std::string alsa_config_path = config_path;  // what ALSA_CONFIG_PATH holds
    std::optional<std::string> previous_config_path;
    std::vector<std::unique_ptr<RigSource>> sources;
    mutable std::mutex mutex;

    // While it exists, the card is suspended.
    std::string suspend_file(const std::string& name) const {
        return dir.file(name + ".suspended");
    }

    // While it exists, the card's transfers fail.
    std::string fail_file(const std::string& name) const { return dir.file(name + ".failing"); }

    RigSource& source(const std::string& name) const {
        for (const auto& s : sources) {
            if (s->device.name == name) return *s;
        }
        throw std::runtime_error("no rig device " + name);
    }

    // A new inode tells alsa-lib to read it again.
    void write_config() {
        std::string text = "pcm_type.kx_fake_card {\n    lib \"" FAKE_CARD_PLUGIN_PATH "\"\n}\n";
        for (const auto& s : sources) {
            if (!s->present) continue;
            const RigDevice& device = s->device;
            const std::string hint = device.hinted ? "    hint {\n        show on\n        "
                                                     "description \"Kestrolux test rig\"\n    }\n"
                                                   : "";
            const std::string card_name = device.behind_plug ? device.name + "_card" : device.name;
            if (s->card_present) {
                text += "pcm." + card_name + " {\n    type kx_fake_card\n    infile " +
                        std::to_string(s->read_fd) + "\n    format \"" + device.format +
                        "\"\n    channels " + std::to_string(device.channels) + "\n    rate " +
                        std::to_string(device.rate) + "\n    clock " + clock_text(device.pace) +
                        "\n    piece " + std::to_string(device.piece_frames) +
                        "\n    suspendfile \"" + suspend_file(device.name) + "\"\n    failfile \"" +
                        fail_file(device.name) + "\"\n    resumable " +
                        (device.resumable ? "true" : "false") + "\n    overruns_on_start " +
                        std::to_string(device.overruns_on_start) +
                        "\n    descriptors_tell_overrun " +
                        (device.descriptors_tell_overrun ? "true" : "false") + "\n" +
                        (s->openable ? "" : "    openable false\n") +
                        (device.behind_plug ? "" : hint) + "}\n";
            }
            if (device.behind_plug) {
                text += "pcm." + device.name + " {\n    type plug\n    slave.pcm \"" + card_name +
                        "\"\n" + hint + "}\n";
            }
        }
        replace_file_text(config_path, text);
    }
};

AlsaRig::AlsaRig(std::vector<RigDevice> devices, SystemAlsaConfig system)
    : state_(std::make_unique<State>()) {
    if (system == SystemAlsaConfig::included) {
        state_->alsa_config_path =
            std::string(snd_config_topdir()) + "/alsa.conf:" + state_->config_path;
    }
    for (RigDevice& device : devices) {
        auto source = std::make_unique<RigSource>();
        int fds[2];
        // Neither end blocks: the card reads the pipe and a pause drains it, so
        // a read that finds it emptied by the other meanwhile must not wait for
        // a writer that is paused.
        if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("pipe2 failed");
        source->read_fd = fds[0];
        source->write_fd = fds[1];
        std::vector<unsigned char> probe;
        put_sample(probe, device.format, 0.0f);  // an unknown format throws here, not on the writer
        const size_t buffer_bytes =
            device.feed_pipe_frames > 0
                ? static_cast<size_t>(device.feed_pipe_frames) * device.channels * probe.size()
                : kFeedPipeBytes;
        if (::fcntl(source->write_fd, F_SETPIPE_SZ, buffer_bytes) < 0) {
            throw std::runtime_error("cannot give the feed pipe " + std::to_string(buffer_bytes) +
                                     " bytes");
        }
        source->device = std::move(device);
        state_->sources.push_back(std::move(source));
    }
    state_->write_config();
    if (const char* previous = std::getenv("ALSA_CONFIG_PATH")) {
        state_->previous_config_path = previous;
    }
    ::setenv("ALSA_CONFIG_PATH", state_->alsa_config_path.c_str(), 1);
    for (auto& source : state_->sources) {
        RigSource* s = source.get();
        s->writer = std::thread([s] { write_periods(*s); });
    }
}

AlsaRig::~AlsaRig() {
    for (auto& source : state_->sources) {
        source->stop_writer();
        ::close(source->read_fd);
    }
    if (state_->previous_config_path) {
        ::setenv("ALSA_CONFIG_PATH", state_->previous_config_path->c_str(), 1);
    } else {
        ::unsetenv("ALSA_CONFIG_PATH");
    }
}

void AlsaRig::remove_device(const std::string& name) {
    std::lock_guard lock(state_->mutex);
    state_->source(name).present = false;
    state_->write_config();
}

void AlsaRig::restore_device(const std::string& name) {
    std::lock_guard lock(state_->mutex);
    state_->source(name).present = true;
    state_->source(name).card_present = true;
    state_->write_config();
}

void AlsaRig::remove_card(const std::string& name) {
    std::lock_guard lock(state_->mutex);
    state_->source(name).card_present = false;
    state_->write_config();
}

void AlsaRig::set_openable(const std::string& name, bool openable) {
    std::lock_guard lock(state_->mutex);
    state_->source(name).openable = openable;
    state_->write_config();
}

void AlsaRig::pause_data(const std::string& name) {
    std::lock_guard lock(state_->mutex);
    RigSource& source = state_->source(name);
    std::lock_guard writing(source.write_mutex);
    source.paused = true;
    // What the pipe holds ahead of the card's clock goes too: the card stalls now.
    drain(source.read_fd);
}

void AlsaRig::resume_data(const std::string& name) {
    std::lock_guard lock(state_->mutex);
    state_->source(name).paused = false;
}

void AlsaRig::suspend(const std::string& name) {
    std::lock_guard lock(state_->mutex);
    write_file_text(state_->suspend_file(state_->source(name).device.name), "");
}

void AlsaRig::wake(const std::string& name) {
    std::lock_guard lock(state_->mutex);
    std::remove(state_->suspend_file(state_->source(name).device.name).c_str());
}

void AlsaRig::fail_transfers(const std::string& name) {
    std::lock_guard lock(state_->mutex);
    write_file_text(state_->fail_file(state_->source(name).device.name), "");
}

void AlsaRig::mend_transfers(const std::string& name) {
    std::lock_guard lock(state_->mutex);
    std::remove(state_->fail_file(state_->source(name).device.name).c_str());
}

void AlsaRig::end_data(const std::string& name) {
    std::lock_guard lock(state_->mutex);
    state_->source(name).stop_writer();
}

uint64_t AlsaRig::frames_written(const std::string& name) const {
    std::lock_guard lock(state_->mutex);
    return state_->source(name).written;
}

const std::string& AlsaRig::config_path() const { return state_->config_path; }

int AlsaRig::input_fd(const std::string& name) const {
    std::lock_guard lock(state_->mutex);
    return state_->source(name).read_fd;
}

#include "alsa_rig.h"

#include <alsa/asoundlib.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

#include "temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;

struct RigSource {
    RigDevice device;
    int read_fd = -1;   // named in the configuration as the PCM's input file
    int write_fd = -1;  // the writer's end, non-blocking
    bool present = true;
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> written{0};
    std::thread writer;

    void stop_writer() {
        stop = true;
        if (writer.joinable()) writer.join();
        if (write_fd >= 0) ::close(write_fd);
        write_fd = -1;
    }
};

// Free room in the pipe; a period is only written when it fits whole, so a
// reader never sees part of one.
bool period_fits(int write_fd, size_t bytes) {
    int capacity = ::fcntl(write_fd, F_GETPIPE_SZ);
    int queued = 0;
    if (capacity < 0 || ::ioctl(write_fd, FIONREAD, &queued) < 0) return false;
    return static_cast<size_t>(capacity - queued) >= bytes;
}

void write_periods(RigSource& source) {
    const RigDevice& device = source.device;
    const size_t samples = static_cast<size_t>(device.period_frames) * device.channels;
    std::vector<float> period(samples, 0.0f);
    const auto period_time =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
            static_cast<double>(device.period_frames) / (device.rate * device.pace)));
    uint64_t frame = 0;
    auto next = Clock::now();
    while (!source.stop) {
        for (uint32_t f = 0; f < device.period_frames; ++f) {
            for (uint16_t c = 0; c < device.channels; ++c) {
                period[f * device.channels + c] =
                    device.signal ? device.signal(frame + f, c) : 0.0f;
            }
        }
        const size_t bytes = samples * sizeof(float);
        if (period_fits(source.write_fd, bytes) &&
            ::write(source.write_fd, period.data(), bytes) == static_cast<ssize_t>(bytes)) {
            source.written += device.period_frames;
        }
        frame += device.period_frames;
        next += period_time;
        auto now = Clock::now();
        // After a stall, go on from now instead of catching up in a burst.
        if (now > next + 2 * period_time) next = now;
        while (!source.stop && Clock::now() < next) {
            std::this_thread::sleep_for(
                std::min<Clock::duration>(next - Clock::now(), std::chrono::milliseconds(20)));
        }
    }
}

}  // namespace

struct AlsaRig::State {
    TempDir dir;
    std::string config_path = dir.file("asound.conf");
    std::string alsa_config_path = config_path;  // what ALSA_CONFIG_PATH holds
    std::optional<std::string> previous_config_path;
    std::vector<std::unique_ptr<RigSource>> sources;
    mutable std::mutex mutex;

    RigSource& source(const std::string& name) const {
        for (const auto& s : sources) {
            if (s->device.name == name) return *s;
        }
        throw std::runtime_error("no rig device " + name);
    }

    // Written aside and renamed into place: a new inode tells alsa-lib to read it again.
    void write_config() {
        std::string text = "pcm.kx_rig_null {\n    type null\n}\n";
        for (const auto& s : sources) {
            if (!s->present) continue;
            const RigDevice& device = s->device;
            const std::string hint =
                "    hint {\n        show on\n        description \"Kestrolux test rig\"\n    }\n";
            const std::string file_name = device.behind_plug ? device.name + "_file" : device.name;
            text += "pcm." + file_name +
                    " {\n    type file\n    slave.pcm \"kx_rig_null\"\n    file \"/dev/null\"\n"
                    "    infile " +
                    std::to_string(s->read_fd) + "\n    format \"raw\"\n" +
                    (device.behind_plug ? "" : hint) + "}\n";
            if (device.behind_plug) {
                text += "pcm." + device.name + " {\n    type plug\n    slave {\n        pcm \"" +
                        file_name + "\"\n        channels " + std::to_string(device.channels) +
                        "\n        format FLOAT\n        rate " + std::to_string(device.rate) +
                        "\n    }\n" + hint + "}\n";
            }
        }
        std::string aside = config_path + ".new";
        write_file_text(aside, text);
        if (std::rename(aside.c_str(), config_path.c_str()) != 0) {
            throw std::runtime_error("cannot place " + config_path);
        }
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
        if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
        source->read_fd = fds[0];
        source->write_fd = fds[1];
        ::fcntl(source->write_fd, F_SETFL, ::fcntl(source->write_fd, F_GETFL) | O_NONBLOCK);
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
    state_->write_config();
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

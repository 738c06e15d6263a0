/*
 * Supervises capture: it finds the configured FFT and loudness input devices and groups their
 * routes by device name, so one stream serves both paths when they share a device. It then opens
 * and starts one stream per group and waits for audio before treating the build as running. While
 * running, it watches for loss, reported by the streams or seen as a vanished device name, and for
 * a missing configured device appearing. Either one tears the whole build down and starts over.
 * Builds that bring no audio back off longer each time, and only the first running build sends its
 * rates on `ready`.
 */
#include "capture/capture_supervisor.h"

#include <algorithm>
#include <thread>

#include "capture/alsa_capture_host.h"
#include "capture/capture_callbacks.h"
#include "core/log_ring.h"

namespace {

// The rate both paths assume until a device runs. A path without a started group reports it, and
// the restart warning compares against it.
constexpr uint32_t kProvisionalRate = 48000;

// One capture device to open and the analysis paths it feeds.
struct StreamGroup {
    CaptureDevicePtr device;
    // The key that routes are grouped by. A device that cannot name itself groups under the empty
    // string.
    std::string name;
    std::vector<CaptureRoute> routes;
};

// Everything of one build of streams; thrown away as a whole at teardown.
struct StreamBuild {
    // Configured device names that were not found when this build was made. If one of them appears
    // while the build is running, the supervisor rebuilds.
    std::vector<std::string> missing;
    // Shared by the callbacks of every stream in the build, so one delivering or lost stream
    // decides for the whole build.
    StreamHealthPtr health;
    std::vector<std::unique_ptr<CaptureStream>> streams;
    // Names of the groups whose stream started. If any of them leaves the device list, the watch
    // loop counts it as loss.
    std::vector<std::string> running_names;
    // The device lines of a quiet build: logged once its audio arrives, so
    // quiet attempts on a device that brings none leave no trace.
    std::vector<std::string> held_lines;
};

std::string rates_text(const ReadyRates& rates) {
    return "(" + std::to_string(rates.fft_rate) + ", " + std::to_string(rates.loudness_rate) + ")";
}

bool same_rates(const ReadyRates& a, const ReadyRates& b) {
    return a.fft_rate == b.fft_rate && a.loudness_rate == b.loudness_rate;
}

bool contains(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

std::string buffer_text(const StreamConfig& config) {
    if (!config.fixed_buffer) return "Default";
    return "Fixed(" + std::to_string(*config.fixed_buffer) + ")";
}

// Keeps groups in first-seen order. Routes whose devices share a name land in one group, even when
// the device pointers differ.
std::vector<StreamGroup> group_routes(
    std::vector<std::pair<CaptureDevicePtr, CaptureRoute>> routes) {
    std::vector<StreamGroup> groups;
    for (auto& [device, route] : routes) {
        std::string name = device_name(*device).value_or("");
        auto existing = std::find_if(groups.begin(), groups.end(),
                                     [&](const StreamGroup& g) { return g.name == name; });
        if (existing != groups.end()) {
            existing->routes.push_back(std::move(route));
        } else {
            StreamGroup group{device, name, {}};
            group.routes.push_back(std::move(route));
            groups.push_back(std::move(group));
        }
    }
    return groups;
}

// Opens and starts the group's stream; failures are logged unless a wait is
// already announced (then the repeated attempts stay quiet).
void start_group(StreamGroup& group, const Config& config, bool quiet, StreamBuild& build,
                 ReadyRates& current_rates) {
    // Each early return leaves this group without a stream. The caller only looks at build.streams
    // to see whether anything started.
    Result<DeviceConfig> device_config = group.device->default_input_config();
    if (!device_config) {
        if (!quiet) {
            log_push("[audio] default_input_config('" + group.name +
                     "'): " + device_config.error().text);
        }
        return;
    }
    const DeviceConfig& offered = device_config.value();
    StreamConfig stream_config{stream_channels(offered, group.routes), offered.sample_rate,
                               std::nullopt};
    // The configured buffer size is clamped into the device's range. For example, 256 with a range
    // of 512 to 4096 becomes 512. Without a range, the device chooses.
    if (offered.buffer_range) {
        stream_config.fixed_buffer = std::min(
            std::max(config.audio_buffer, offered.buffer_range->min), offered.buffer_range->max);
    }
    bool feeds_loudness = std::any_of(group.routes.begin(), group.routes.end(),
                                      [](const CaptureRoute& r) { return r.feeds_loudness; });
    bool feeds_fft = std::any_of(group.routes.begin(), group.routes.end(),
                                 [](const CaptureRoute& r) { return !r.feeds_loudness; });
    // The rates are set before the stream is built, so a group that then fails to build or play
    // still changes them.
    if (feeds_loudness) current_rates.loudness_rate = offered.sample_rate;
    if (feeds_fft) current_rates.fft_rate = offered.sample_rate;

    std::string line =
        "[audio] Gerät '" + group.name + "': " + std::to_string(offered.sample_rate) + " Hz, " +
        std::to_string(stream_config.channels) + " Kanäle, Format " +
        std::string(sample_format_name(offered.format)) + ", Puffer " + buffer_text(stream_config) +
        ", " + std::to_string(group.routes.size()) + " Route(n)";
    // In a quiet build the device line waits in held_lines, and the supervisor logs it only once
    // audio arrives.
    if (quiet) {
        build.held_lines.push_back(std::move(line));
    } else {
        log_push(line);
    }

    // The routes move into the stream's data callback, so the group no longer holds them.
    Result<std::unique_ptr<CaptureStream>> stream = build_capture_stream(
        *group.device, stream_config, offered.format, std::move(group.routes), build.health);
    if (!stream) {
        if (!quiet) {
            log_push("[audio] build_input_stream('" + group.name + "'): " + stream.error().text);
        }
        return;
    }
    Status played = stream.value()->play();
    if (!played) {
        if (!quiet) log_push("[audio] play('" + group.name + "'): " + played.error().text);
        return;  // the stream drops here
    }
    build.streams.push_back(std::move(stream.value()));
    build.running_names.push_back(group.name);
}

// How the streams of a build start.
enum class StartOutcome { audio, failed, stopped };

// Waits until the build's streams deliver audio or report a loss; a stream
// that stalls reports one after its stall limit.
StartOutcome await_audio(const StreamBuild& build, const SupervisorSleep& sleep) {
    // Checks delivering before lost, so a build where one stream delivers while another is lost
    // counts as audio. A false from sleep means the supervisor must stop.
    for (;;) {
        if (!sleep(kSupervisorPeriod, build.health.get(), StreamHealth::Wake::on_loss_or_audio)) {
            return StartOutcome::stopped;
        }
        if (build.health->delivering()) return StartOutcome::audio;
        if (build.health->lost()) return StartOutcome::failed;
    }
}

}  // namespace

// The pause doubles per failed start, up to four periods. One failure gives 1 period, two give 2,
// and three or more give 4. Zero or negative counts also give 1 period.
std::chrono::nanoseconds retry_pause(int failed_starts) {
    return kSupervisorPeriod * (1 << std::clamp(failed_starts - 1, 0, 2));
}

std::optional<std::string> device_name(const CaptureDevice& device) { return device.name(); }

// Opens enough channels to reach the highest routed channel, never fewer than offered and never
// more than max_channels. For example, offered 2 with max 8 and route channel 5 gives 6. Capping
// at 0xfffe keeps the +1 inside uint16_t.
uint16_t stream_channels(const DeviceConfig& offered, const std::vector<CaptureRoute>& routes) {
    if (!offered.max_channels) return offered.channels;
    uint64_t wanted = offered.channels;
    for (const CaptureRoute& route : routes) {
        wanted = std::max(wanted, std::min<uint64_t>(route.channel, 0xfffe) + 1);
    }
    return static_cast<uint16_t>(std::min<uint64_t>(wanted, *offered.max_channels));
}

// Keeps only capturing devices that have a name. A failed listing gives an empty list, which the
// watch loop treats as loss.
std::vector<std::string> capture_device_names(CaptureHost& host) {
    Result<std::vector<CaptureDevicePtr>> listed = host.devices();
    std::vector<std::string> names;
    if (!listed) return names;
    for (const CaptureDevicePtr& device : listed.value()) {
        if (!device->can_capture()) continue;
        if (std::optional<std::string> name = device_name(*device)) names.push_back(*name);
    }
    return names;
}

// An empty name selects the host's default device, which is never null. A failed listing, or no
// capturing device of that name, gives null.
CaptureDevicePtr find_input_device(CaptureHost& host, const std::string& name) {
    if (name.empty()) return host.default_input_device();
    Result<std::vector<CaptureDevicePtr>> listed = host.devices();
    if (!listed) return nullptr;
    for (const CaptureDevicePtr& device : listed.value()) {
        if (device->can_capture() && device_name(*device) == name) return device;
    }
    return nullptr;
}

void run_capture_supervisor(CaptureHost& host, const Config& config,
                            const Sender<SampleBlock>& fft_samples,
                            const Sender<SampleBlock>& loudness_samples,
                            const Sender<ReadyRates>& ready, const SharedStatePtr& shared,
                            const SupervisorSleep& sleep) {
    // Set once the wait has been logged. While it is set, builds are quiet, and a build that
    // starts running logs a reconnect line.
    bool waiting_announced = false;
    bool has_started = false;
    // Attempts in a row that found a configured device but brought no audio.
    int failed_starts = 0;
    // After the first running build, reference_rates keeps that build's rates. Each later build is
    // compared with them and then reset to them.
    ReadyRates current_rates{kProvisionalRate, kProvisionalRate};
    ReadyRates reference_rates{kProvisionalRate, kProvisionalRate};

    // Sleeps without any stream health to wake on.
    auto pause = [&](std::chrono::nanoseconds period) {
        return sleep(period, nullptr, StreamHealth::Wake::on_loss);
    };
    // Clears audio_ok on every call, but logs the wait line only while waiting_announced is still
    // unset.
    auto announce_wait = [&] {
        shared->audio_ok.store(false, std::memory_order_relaxed);
        if (!waiting_announced) {
            log_push("[audio] Warte auf Eingabegerät …");
            waiting_announced = true;
        }
    };

    for (;;) {
        CaptureDevicePtr fft_device = find_input_device(host, config.fft_input.device);
        CaptureDevicePtr loudness_device = find_input_device(host, config.loudness_input.device);
        // With neither device present there is nothing to build, so the supervisor waits one
        // period and looks again.
        if (!fft_device && !loudness_device) {
            announce_wait();
            if (!pause(kSupervisorPeriod)) return;
            continue;
        }

        StreamBuild build;
        // A build made while a wait is announced logs its device lines and failures quietly.
        build.health = std::make_shared<StreamHealth>(waiting_announced);
        // An empty configured name stands for the default device, which is never reported missing.
        if (!config.fft_input.device.empty() && !fft_device) {
            build.missing.push_back(config.fft_input.device);
        }
        if (!config.loudness_input.device.empty() && !loudness_device) {
            build.missing.push_back(config.loudness_input.device);
        }
        std::vector<std::pair<CaptureDevicePtr, CaptureRoute>> routes;
        if (fft_device) {
            routes.push_back(
                {fft_device, CaptureRoute{fft_samples, config.fft_input.channel, false}});
        }
        if (loudness_device) {
            routes.push_back({loudness_device,
                              CaptureRoute{loudness_samples, config.loudness_input.channel, true}});
        }
        std::vector<StreamGroup> groups = group_routes(std::move(routes));

        // Reset for each build, so a path whose group never sets a rate reports 48000.
        current_rates = ReadyRates{kProvisionalRate, kProvisionalRate};
        for (StreamGroup& group : groups) {
            start_group(group, config, waiting_announced, build, current_rates);
        }
        // The routes have already moved into the streams, or were dropped with a stream that
        // failed; clearing releases the device pointers.
        groups.clear();

        // The streams count once their audio arrives: a device whose stream
        // fails at once (a source that has ended) is one more failed attempt,
        // never a reconnect.
        StartOutcome outcome =
            build.streams.empty() ? StartOutcome::failed : await_audio(build, sleep);
        if (outcome == StartOutcome::stopped) return;
        // Dropping the build ends any started worker before the pause, and the growing
        // failed_starts lengthens the next pause.
        if (outcome == StartOutcome::failed) {
            build = StreamBuild{};
            ++failed_starts;
            announce_wait();
            if (!pause(retry_pause(failed_starts))) return;
            continue;
        }

        failed_starts = 0;
        shared->audio_ok.store(true, std::memory_order_relaxed);
        // A quiet build's held device lines are logged now that its audio has arrived.
        for (const std::string& line : build.held_lines) log_push(line);
        if (!has_started) {
            // Rates are sent on `ready` only at the first start. A restart is advised only when
            // that send fails and a rate differs from the provisional 48000.
            bool delivered = ready.send(current_rates);
            if (!delivered && (current_rates.fft_rate != kProvisionalRate ||
                               current_rates.loudness_rate != kProvisionalRate)) {
                log_push("[audio] Gerät erst nach dem Start erkannt " + rates_text(current_rates) +
                         "; Rate weicht vom provisorischen 48 kHz ab – Neustart empfohlen für "
                         "korrekte Loudness.");
            }
            log_push("[audio] Aufnahme läuft (" + std::to_string(current_rates.fft_rate) +
                     " Hz FFT, " + std::to_string(current_rates.loudness_rate) + " Hz Loudness).");
        } else if (waiting_announced) {
            log_push("[audio] Gerät wieder verbunden – Aufnahme läuft weiter.");
            if (!same_rates(reference_rates, current_rates)) {
                log_push("[audio] Achtung: Rate beim Reconnect geändert (" +
                         rates_text(reference_rates) + " -> " + rates_text(current_rates) +
                         "); Neustart empfohlen für korrekte Loudness/Frequenzachse.");
            }
            // Later builds go on reporting the first build's rates, so a changed rate is flagged
            // against those on every reconnect.
            current_rates = reference_rates;
        } else {
            current_rates = reference_rates;
        }

        // Watch the running streams until a loss or a further configured device.
        for (;;) {
            // Wakes early on a reported loss, and otherwise after each period to compare the
            // device list.
            if (!sleep(kSupervisorPeriod, build.health.get(), StreamHealth::Wake::on_loss)) return;
            bool lost = build.health->lost();
            if (!lost) {
                std::vector<std::string> present = capture_device_names(host);
                // An empty device list counts as loss, and so does any running device missing from
                // it.
                lost = present.empty() ||
                       std::any_of(build.running_names.begin(), build.running_names.end(),
                                   [&](const std::string& n) { return !contains(present, n); });
                if (!lost &&
                    std::any_of(build.missing.begin(), build.missing.end(),
                                [&](const std::string& n) { return contains(present, n); })) {
                    log_push(
                        "[audio] Weiteres konfiguriertes Gerät verfügbar – baue Streams neu auf.");
                    // The rebuild was announced, so the next build logs normally.
                    waiting_announced = false;
                    break;
                }
            }
            if (lost) {
                shared->audio_ok.store(false, std::memory_order_relaxed);
                log_push("[audio] Gerät getrennt – warte auf Reconnect …");
                waiting_announced = true;
                break;
            }
        }

        build = StreamBuild{};  // stops the workers and releases the routes' senders
        has_started = true;
        // After the first build this stores its measured rates. Later, current_rates was reset to
        // reference_rates, so the first build's rates stay the reference.
        reference_rates = current_rates;
        // A short pause lets the dropped streams release their devices before the next lookup.
        if (!pause(kSupervisorPeriod)) return;
    }
}

std::vector<std::string> list_capture_device_names() {
    return capture_device_names(alsa_capture_host());
}

void audio_supervisor_thread(Config config, Sender<SampleBlock> fft_samples,
                             Sender<SampleBlock> loudness_samples, Sender<ReadyRates> ready,
                             SharedStatePtr shared) {
    // This sleep always returns true, so the supervisor loop never returns on its own.
    run_capture_supervisor(
        alsa_capture_host(), config, fft_samples, loudness_samples, ready, shared,
        [](std::chrono::nanoseconds period, const StreamHealth* health, StreamHealth::Wake wake) {
            // With a health object the wait can end early on the given wake condition. Without
            // one, it is a plain sleep for the full period.
            if (health) {
                health->wait_for(period, wake);
            } else {
                std::this_thread::sleep_for(period);
            }
            return true;
        });
}

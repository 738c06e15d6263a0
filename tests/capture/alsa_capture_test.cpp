#include <dirent.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <ctime>
#include <fstream>
#include <functional>
#include <iostream>
#include <thread>

#include "alsa_rig.h"
#include "capture/alsa_capture_host.h"
#include "capture/alsa_capture_stream.h"
#include "capture/alsa_handles.h"
#include "capture/capture_callbacks.h"
#include "capture/capture_supervisor.h"
#include "log_lines.h"
#include "supervisor_thread.h"
#include "temp_dir.h"
#include "wait_until.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Channel 0 carries the frame number (modulo 2^20) scaled into -1..1 exactly;
// channel 1 its negation, so each route's data can be told apart and placed.
constexpr float kFrameScale = 1.0f / 1048576.0f;
float counting_signal(uint64_t frame, uint16_t channel) {
    float v = static_cast<float>(frame % 1048576) * kFrameScale;
    return channel == 0 ? v : -v;
}

RigDevice counting_device(std::string name = "kx_rig") {
    RigDevice device;
    device.name = std::move(name);
    device.signal = counting_signal;
    return device;
}

CaptureDevicePtr listed_device(const std::string& name) {
    return find_input_device(alsa_capture_host(), name);
}

size_t open_fd_count() {
    size_t count = 0;
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (readdir(dir) != nullptr) ++count;
        closedir(dir);
    }
    return count;
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

// Resident set size of this process.
long resident_bytes() {
    std::ifstream statm("/proc/self/statm");
    long size_pages = 0;
    long resident_pages = 0;
    statm >> size_pages >> resident_pages;
    return resident_pages * ::sysconf(_SC_PAGESIZE);
}

// CPU time of the whole process so far.
double process_cpu_seconds() {
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The least count over a few looks, so a file that a listing holds open for a
// moment does not count.
size_t settled_fd_count() {
    size_t least = open_fd_count();
    for (int i = 0; i < 5; ++i) {
        std::this_thread::sleep_for(10ms);
        least = std::min(least, open_fd_count());
    }
    return least;
}

TEST(AlsaLayer, ListsTheRigDevicesAndProbesTheirConfiguration) {
    AlsaRig rig({counting_device("kx_rig_a"), counting_device("kx_rig_b")});
    EXPECT_THAT(capture_device_names(alsa_capture_host()),
                ::testing::UnorderedElementsAre("kx_rig_a", "kx_rig_b"));
    CaptureDevicePtr device = listed_device("kx_rig_b");
    ASSERT_TRUE(device);
    auto config = device->default_input_config();
    ASSERT_TRUE(config) << config.error().text;
    EXPECT_EQ(config.value().channels, 2);
    EXPECT_EQ(config.value().sample_rate, 48000u);
    EXPECT_EQ(config.value().format, SampleFormat::F32);
    ASSERT_TRUE(config.value().buffer_range);
    EXPECT_LE(config.value().buffer_range->min, 1024u);
    EXPECT_GE(config.value().buffer_range->max, 1024u);
    EXPECT_FALSE(listed_device("kx_rig_c"));
}

TEST(AlsaLayer, NullDeviceIsNeverListedAndUnlistedNamesAreNotFound) {
    TempDir dir;
    write_file_text(dir.file("asound.conf"),
                    "pcm.null {\n type null\n hint { show on description \"null\" }\n}\n"
                    "pcm.kx_other {\n type null\n hint { show on description \"other\" }\n}\n");
    ::setenv("ALSA_CONFIG_PATH", dir.file("asound.conf").c_str(), 1);
    EXPECT_EQ(capture_device_names(alsa_capture_host()), std::vector<std::string>{"kx_other"});
    // A device string that ALSA could open is still not a listed name.
    EXPECT_FALSE(listed_device("null"));
    ::unsetenv("ALSA_CONFIG_PATH");
}

struct Received {
    uint64_t first_frame;
    size_t size;
};

// Checks that the block is a contiguous run of the counting signal (negated
// when `negated`) and tells where it starts.
std::optional<Received> decode(const SampleBlock& block, bool negated) {
    if (block.empty()) return std::nullopt;
    auto frame_of = [&](float v) { return static_cast<int64_t>((negated ? -v : v) / kFrameScale); };
    int64_t first = frame_of(block[0]);
    for (size_t i = 0; i < block.size(); ++i) {
        float expected =
            static_cast<float>((first + static_cast<int64_t>(i)) % 1048576) * kFrameScale;
        if (block[i] != (negated ? -expected : expected)) return std::nullopt;
    }
    return Received{static_cast<uint64_t>(first), block.size()};
}

TEST(AlsaCapture, KnownSignalArrivesExactlyAndInOrderOnBothRoutes) {
    // Also from a 32-bit integer card through a plug layer that converts to
    // float, reading the card by mmap: every frame is the card's, none is left
    // over in a buffer from before.
    for (bool behind_plug : {false, true}) {
        RigDevice card = counting_device();
        card.behind_plug = behind_plug;
        if (behind_plug) card.format = "S32_LE";
        AlsaRig rig({card});
        CaptureDevicePtr device = listed_device("kx_rig");
        ASSERT_TRUE(device);
        auto [fft_tx, fft_rx] = make_channel<SampleBlock>();
        auto [loud_tx, loud_rx] = make_channel<SampleBlock>();
        std::atomic<int> overruns{0};
        std::atomic<int> losses{0};
        // The routes' own callback, with the overruns counted: a machine busy
        // enough to hold the reader past the card's buffer makes it lose frames,
        // as a card does, and only then.
        std::optional<DataCallback> on_data = make_data_callback(
            SampleFormat::F32, {CaptureRoute{fft_tx, 0, false}, CaptureRoute{loud_tx, 1, true}}, 2);
        ASSERT_TRUE(on_data);
        auto stream = device->build_input_stream(StreamConfig{2, 48000, 1024u}, SampleFormat::F32,
                                                 *on_data, [&](const StreamError& error) {
                                                     if (error.kind == StreamErrorKind::xrun)
                                                         ++overruns;
                                                     if (is_device_loss(error.kind)) ++losses;
                                                 });
        ASSERT_TRUE(stream) << stream.error().text;
        ASSERT_TRUE(stream.value()->play());

        std::vector<Received> fft_blocks;
        std::vector<Received> loud_blocks;
        auto start = Clock::now();
        while (fft_blocks.size() < 30) {
            SampleBlock block;
            ASSERT_EQ(fft_rx.recv_for(5000ms, block), RecvStatus::received)
                << "no block " << fft_blocks.size() << " within 5 s, plug " << behind_plug;
            auto fft = decode(block, false);
            ASSERT_TRUE(fft) << "block " << fft_blocks.size() << " is not the signal, plug "
                             << behind_plug;
            fft_blocks.push_back(*fft);
            ASSERT_EQ(loud_rx.recv_for(5000ms, block), RecvStatus::received);
            auto loud = decode(block, true);
            ASSERT_TRUE(loud) << "loudness block " << loud_blocks.size()
                              << " is not the signal, plug " << behind_plug;
            loud_blocks.push_back(*loud);
        }
        double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        stream.value().reset();

        int gaps = 0;
        for (size_t i = 0; i < fft_blocks.size(); ++i) {
            EXPECT_EQ(fft_blocks[i].size, 1024u);
            EXPECT_EQ(fft_blocks[i].first_frame, loud_blocks[i].first_frame);
            if (i > 0) {
                // Never a frame twice or out of order; a gap only where the card overran.
                EXPECT_GE(fft_blocks[i].first_frame, fft_blocks[i - 1].first_frame + 1024)
                    << i << ", plug " << behind_plug;
                if (fft_blocks[i].first_frame != fft_blocks[i - 1].first_frame + 1024) ++gaps;
            }
        }
        EXPECT_LE(gaps, overruns.load()) << "plug " << behind_plug;
        EXPECT_EQ(losses, 0);
        // Paced by the card's clock: 30 periods hold 0.64 s of audio.
        EXPECT_GT(seconds, 0.55);
    }
}

TEST(AlsaCapture, SourceThatEndsReportsOneLossAndStops) {
    AlsaRig rig({counting_device()});
    CaptureDevicePtr device = listed_device("kx_rig");
    ASSERT_TRUE(device);
    std::atomic<int> losses{0};
    std::atomic<int> buffers{0};
    auto stream = device->build_input_stream(
        StreamConfig{2, 48000, 1024u}, SampleFormat::F32,
        [&](std::span<const std::byte>) { ++buffers; },
        [&](const StreamError& error) {
            if (is_device_loss(error.kind)) ++losses;
        });
    ASSERT_TRUE(stream) << stream.error().text;
    ASSERT_TRUE(stream.value()->play());
    ASSERT_TRUE(wait_until([&] { return buffers >= 5 || losses > 0; }, "five buffers of audio"));
    ASSERT_EQ(losses, 0) << "lost before the source ended";

    rig.end_data("kx_rig");
    ASSERT_TRUE(wait_until([&] { return losses > 0; }, "a loss after the end", 5s));
    ASSERT_EQ(losses, 1);
    int after_loss = buffers;
    const double cpu_before = process_cpu_seconds();
    std::this_thread::sleep_for(500ms);
    const double cpu_seconds = process_cpu_seconds() - cpu_before;
    EXPECT_EQ(losses, 1);
    EXPECT_EQ(buffers, after_loss);  // the worker has ended
    EXPECT_LT(after_loss, 1000);
    // Nothing spins on the ended source: the process idles while the stream is still held.
    std::cout << "CPU after the loss: " << cpu_seconds * 1000 << " ms in 500 ms\n";
    EXPECT_LT(cpu_seconds, 0.05);
}

// Frames a second that the card's own clock has given at least, whoever
// reads it when: from looks at its position over two seconds, each pair of
// looks bounds the rate from below (a look is held up at worst, which only
// widens the span), and the best bound counts.
double card_clock_rate(const std::string& pcm_name) {
    PcmHandle pcm;
    if (open_capture_pcm(pcm_name.c_str(), 0, pcm) < 0) return 0;
    snd_pcm_hw_params_t* raw = nullptr;
    snd_pcm_hw_params_malloc(&raw);
    HwParams hw(raw);
    // Four seconds of buffer, longer than the span.
    snd_pcm_uframes_t period = 16384;
    snd_pcm_uframes_t buffer = 12 * period;
    int dir = 0;
    if (snd_pcm_hw_params_any(pcm.get(), hw.get()) < 0 ||
        snd_pcm_hw_params_set_access(pcm.get(), hw.get(), SND_PCM_ACCESS_RW_INTERLEAVED) < 0 ||
        snd_pcm_hw_params_set_period_size_near(pcm.get(), hw.get(), &period, &dir) < 0 ||
        snd_pcm_hw_params_set_buffer_size_near(pcm.get(), hw.get(), &buffer) < 0 ||
        snd_pcm_hw_params(pcm.get(), hw.get()) < 0 || buffer < 3 * 48000 ||
        snd_pcm_start(pcm.get()) < 0) {
        return 0;
    }
    struct Look {
        Clock::time_point before;
        snd_pcm_sframes_t position;
        Clock::time_point after;
    };
    std::vector<Look> looks;
    for (int i = 0; i < 20; ++i) {
        std::this_thread::sleep_for(100ms);
        Look look{Clock::now(), snd_pcm_avail(pcm.get()), {}};
        look.after = Clock::now();
        if (look.position < 0) return 0;
        looks.push_back(look);
    }
    double best = 0;
    for (size_t i = 0; i < looks.size(); ++i) {
        for (size_t j = i + 10; j < looks.size(); ++j) {
            const double span =
                std::chrono::duration<double>(looks[j].after - looks[i].before).count();
            best =
                std::max(best, static_cast<double>(looks[j].position - looks[i].position) / span);
        }
    }
    return best;
}

TEST(AlsaCapture, SourceClockFivePercentFastIsNeverLost) {
    // A guard that counted the lead over the wall clock since the start would
    // give up on this source within two seconds.
    constexpr auto kRunFor = 8s;
    RigDevice fast = counting_device();
    fast.pace = 1.05;
    AlsaRig rig({fast});
    // The card does run fast.
    EXPECT_GT(card_clock_rate("kx_rig"), 48000 * 1.02);
    std::atomic<int> losses{0};
    std::atomic<int> overruns{0};
    std::mutex errors_mutex;
    std::vector<std::string> errors;
    auto stream = build_alsa_capture_stream(
        "kx_rig", StreamConfig{2, 48000, 1024u}, SampleFormat::F32,
        [&](std::span<const std::byte>) {},
        [&](const StreamError& error) {
            if (is_device_loss(error.kind)) ++losses;
            if (error.kind == StreamErrorKind::xrun) ++overruns;
            std::lock_guard lock(errors_mutex);
            errors.push_back(stream_error_text(error));
        });
    ASSERT_TRUE(stream) << stream.error().text;
    ASSERT_TRUE(stream.value()->play());
    const auto start = Clock::now();
    while (Clock::now() - start < kRunFor && losses == 0) std::this_thread::sleep_for(50ms);
    const double seconds = seconds_since(start);
    stream.value().reset();
    std::cout << "5 % fast source read for " << seconds << " s, " << overruns << " overruns\n";
    EXPECT_EQ(losses, 0) << ::testing::PrintToString(errors);
}

Config rig_config() {
    Config config;
    config.fft_input = {"kx_rig", 0};
    config.loudness_input = {"kx_rig", 1};
    return config;
}

const std::string kStartLines[] = {
    "[audio] Gerät 'kx_rig': 48000 Hz, 2 Kanäle, Format F32, Puffer Fixed(1024), 2 Route(n)",
    "[audio] Aufnahme läuft (48000 Hz FFT, 48000 Hz Loudness).",
};
const std::string kLostLine = "[audio] Gerät getrennt – warte auf Reconnect …";
const std::string kBackLine = "[audio] Gerät wieder verbunden – Aufnahme läuft weiter.";

TEST(AlsaSupervisor, StartsLosesAndReconnectsInTime) {
    AlsaRig rig({counting_device()});
    LogSince start_log;
    SupervisorThread supervisor(rig_config(), 1.0);
    ReadyRates rates;
    ASSERT_EQ(supervisor.ready().recv_for(10000ms, rates), RecvStatus::received);
    EXPECT_EQ(rates.fft_rate, 48000u);
    EXPECT_EQ(rates.loudness_rate, 48000u);
    ASSERT_TRUE(start_log.wait_for(kStartLines[1], 5000ms));
    EXPECT_EQ(start_log.audio_lines_besides_overruns(),
              (std::vector<std::string>{kStartLines[0], kStartLines[1]}));

    for (int cycle = 0; cycle < 2; ++cycle) {
        LogSince loss_log;
        auto removed = Clock::now();
        rig.remove_device("kx_rig");
        ASSERT_TRUE(loss_log.wait_for(kLostLine, 5000ms)) << "no loss within 5 s of the removal";
        double to_loss = seconds_since(removed);
        EXPECT_FALSE(supervisor.shared()->audio_ok);

        LogSince back_log;
        auto restored = Clock::now();
        rig.restore_device("kx_rig");
        ASSERT_TRUE(back_log.wait_for(kBackLine, 10000ms)) << "not back within 10 s";
        double to_back = seconds_since(restored);
        EXPECT_TRUE(supervisor.shared()->audio_ok);
        EXPECT_EQ(back_log.audio_lines_besides_overruns(),
                  (std::vector<std::string>{kStartLines[0], kBackLine}));
        std::cout << "cycle " << cycle << ": loss logged after " << to_loss
                  << " s, reconnect logged after " << to_back << " s\n";
        // One check period plus the time one listing takes (and a pause and the
        // card's proof of its clock for the way back), with room for a busy machine.
        EXPECT_LT(to_loss, 3.0);
        EXPECT_LT(to_back, 6.0);
    }
}

TEST(AlsaSupervisor, RepeatedLossAndReconnectKeepsOpenFilesAndMemorySteady) {
    constexpr int kWarmUpCycles = 5;
    constexpr int kCycles = 50;
    // Allocator caches and thread stacks settle during the warm-up; what a cycle
    // leaks shows up as steady growth over the remaining cycles.
    constexpr long kResidentGrowthBound = 512 * 1024;
    AlsaRig rig({counting_device()});
    LogSince start_log;
    // A twentieth of the real pauses: the same steps, faster.
    SupervisorThread supervisor(rig_config(), 0.05);
    ASSERT_TRUE(start_log.wait_for(kStartLines[1], 10000ms)) << "not running within 10 s";
    size_t fds_before = settled_fd_count();
    long resident_before = 0;
    auto started = Clock::now();
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        if (cycle == kWarmUpCycles) resident_before = resident_bytes();
        LogSince log;
        rig.remove_device("kx_rig");
        ASSERT_TRUE(log.wait_for(kLostLine, 5000ms)) << "no loss within 5 s, cycle " << cycle;
        rig.restore_device("kx_rig");
        ASSERT_TRUE(log.wait_for(kBackLine, 5000ms)) << "not back within 5 s, cycle " << cycle;
    }
    double seconds = seconds_since(started);
    size_t fds_after = settled_fd_count();
    long resident_after = resident_bytes();
    std::cout << kCycles << " cycles in " << seconds << " s; open descriptors: " << fds_before
              << " before, " << fds_after
              << " after; resident memory after warm-up: " << resident_before / 1024
              << " KiB, at the end: " << resident_after / 1024 << " KiB\n";
    EXPECT_LE(fds_after, fds_before);
    // Under the address sanitizer freed memory stays in its quarantine and the
    // resident size grows by design; its own leak check covers that build.
    if (!kAddressSanitizer) {
        EXPECT_LE(resident_after - resident_before, kResidentGrowthBound);
    }
}

// The PCMs that the plugin package defines on every machine: rate converters,
// channel mappers, a denoiser and bridges to sound servers.
const std::vector<std::string> kPluginPcms = {
    "lavrate", "samplerate", "speexrate", "jack", "oss", "pulse", "speex", "upmix", "vdownmix"};

bool contains(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

TEST(AlsaLayer, AmongTheMachinesOwnPcmsOnlyThoseThatCaptureAreListed) {
    RigDevice plugged = counting_device("kx_rig_plugged");
    plugged.behind_plug = true;
    AlsaRig rig({counting_device("kx_rig_a"), plugged}, SystemAlsaConfig::included);
    Result<std::vector<CaptureDevicePtr>> listed = alsa_capture_host().devices();
    ASSERT_TRUE(listed) << listed.error().text;
    std::vector<std::string> hinted;
    for (const CaptureDevicePtr& device : listed.value()) {
        hinted.push_back(device->name().value_or(""));
    }
    for (const std::string& name : kPluginPcms) {
        ASSERT_TRUE(contains(hinted, name))
            << name << " is not defined; the tests need the package libasound2-plugins";
    }

    constexpr int kListings = 20;
    std::vector<std::string> names;
    const auto start = Clock::now();
    for (int i = 0; i < kListings; ++i) names = capture_device_names(alsa_capture_host());
    std::cout << hinted.size() << " PCMs listed and judged in "
              << seconds_since(start) * 1000 / kListings << " ms each\n";

    for (const std::string& name : kPluginPcms) {
        EXPECT_FALSE(contains(names, name)) << name;
    }
    EXPECT_TRUE(contains(names, "kx_rig_a"));
    EXPECT_TRUE(contains(names, "kx_rig_plugged"));
    EXPECT_FALSE(listed_device("speexrate"));
}

TEST(AlsaSupervisor, RunningStreamStaysListedOverManyChecks) {
    AlsaRig rig({counting_device()}, SystemAlsaConfig::included);
    LogSince log;
    // A twentieth of the real pauses: forty checks in three seconds.
    SupervisorThread supervisor(rig_config(), 0.05);
    ASSERT_TRUE(log.wait_for(kStartLines[1], 10000ms)) << "not running within 10 s";
    std::this_thread::sleep_for(3s);
    EXPECT_EQ(log.audio_lines_besides_overruns(),
              (std::vector<std::string>{kStartLines[0], kStartLines[1]}));
    EXPECT_TRUE(supervisor.shared()->audio_ok);
    EXPECT_GT(supervisor.loudness_level().samples, 48000u);
}

TEST(AlsaSupervisor, DefaultDeviceIsListedOnceAndWatchedLikeAnyOther) {
    struct Case {
        const char* what;
        bool hinted;
    };
    const Case cases[] = {
        // A sound server's configuration gives `default` a hint.
        {"hinted default", true},
        // A plain system's does not: its own, or an asound.conf that points
        // `default` at a card.
        {"default without a hint", false},
    };
    const std::string device_line = "[audio] Gerät '" + std::string(kDefaultDeviceName) +
                                    "': 48000 Hz, 2 Kanäle, Format F32, Puffer Fixed(1024), "
                                    "2 Route(n)";
    auto default_listings = [] {
        const std::vector<std::string> names = capture_device_names(alsa_capture_host());
        return std::count(names.begin(), names.end(), kDefaultDeviceName);
    };
    for (const Case& c : cases) {
        RigDevice card = counting_device("default");
        card.behind_plug = true;
        card.hinted = c.hinted;
        AlsaRig rig({card});
        EXPECT_EQ(default_listings(), 1) << c.what;

        LogSince log;
        // Empty device names, as the settings have them by default. A twentieth
        // of the real pauses: forty checks in three seconds.
        SupervisorThread supervisor(Config{}, 0.05);
        ASSERT_TRUE(log.wait_for(kStartLines[1], 10000ms)) << c.what << ": not running within 10 s";
        std::this_thread::sleep_for(3s);
        EXPECT_EQ(log.audio_lines_besides_overruns(),
                  (std::vector<std::string>{device_line, kStartLines[1]}))
            << c.what;
        EXPECT_TRUE(supervisor.shared()->audio_ok) << c.what;
        EXPECT_EQ(default_listings(), 1) << c.what << ", while its stream runs";

        // The card goes; the stream on it keeps reading, only the list tells.
        LogSince loss_log;
        rig.remove_card("default");
        ASSERT_TRUE(loss_log.wait_for(kLostLine, 5000ms)) << c.what << ": no loss within 5 s";
        EXPECT_FALSE(supervisor.shared()->audio_ok) << c.what;
        EXPECT_EQ(default_listings(), 0) << c.what << ", without its card";
        rig.restore_device("default");
        ASSERT_TRUE(loss_log.wait_for(kBackLine, 10000ms)) << c.what << ": not back within 10 s";
    }
}

}  // namespace

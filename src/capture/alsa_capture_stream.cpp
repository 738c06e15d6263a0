#include "capture/alsa_capture_stream.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "capture/alsa_formats.h"
#include "capture/delivery_pace.h"

namespace {

using Clock = std::chrono::steady_clock;

// Wakeups in a row that bring no frames: a plugin that keeps saying "ready"
// without delivering, which would otherwise spin until the stall limit.
constexpr int kMostEmptyWakeups = 1000;

// How the stream's frames look as read and as handed on.
struct FrameLayout {
    snd_pcm_format_t alsa_format = SND_PCM_FORMAT_UNKNOWN;
    uint16_t channels = 0;
    size_t read_bytes = 0;  // one frame as ALSA delivers it
    bool widened = false;   // 24-bit samples handed on as I32
};

struct StreamTiming {
    uint32_t rate = 0;
    snd_pcm_uframes_t period_frames = 0;
    snd_pcm_uframes_t buffer_frames = 0;
};

class AlsaCaptureStream : public CaptureStream {
  public:
    AlsaCaptureStream(PcmHandle pcm, FileDescriptor stop_event, FrameLayout layout,
                      StreamTiming timing, DataCallback on_data, ErrorCallback on_error)
        : pcm_(std::move(pcm)),
          stop_event_(std::move(stop_event)),
          layout_(layout),
          timing_(timing),
          stall_limit_(stall_limit(timing.rate, timing.period_frames)),
          read_buffer_(timing.period_frames * layout.read_bytes),
          widened_buffer_(layout.widened ? timing.period_frames * layout.channels * 4 : 0),
          on_data_(std::move(on_data)),
          on_error_(std::move(on_error)) {}

    ~AlsaCaptureStream() override {
        if (worker_.joinable()) {
            uint64_t one = 1;
            ssize_t ignored = ::write(stop_event_.get(), &one, sizeof one);
            (void)ignored;
            worker_.join();
        }
        snd_pcm_drop(pcm_.get());
    }

    Status play() override {
        if (worker_.joinable()) return ok_status();
        restart_clocks();
        int err = snd_pcm_start(pcm_.get());
        if (err < 0) return Error{alsa_error_text("snd_pcm_start", err)};
        try {
            worker_ = std::thread([this] { run(); });
        } catch (const std::system_error& error) {
            snd_pcm_drop(pcm_.get());
            return Error{std::string("capture worker: ") + error.what()};
        }
        return ok_status();
    }

  private:
    enum class Step { go_on, stop };

    Step report_loss(std::string text) {
        on_error_(StreamError{StreamErrorKind::device_not_available, std::move(text)});
        return Step::stop;
    }

    // The device (re)starts with an empty buffer: nothing is owed yet.
    void restart_clocks() {
        const auto now = Clock::now();
        pace_ = start_delivery_pace(timing_.rate, timing_.buffer_frames, now);
        last_frames_ = now;
    }

    // Overruns and suspends: the device is still there, start it again.
    Step restart_after(int err) {
        if (err == -EPIPE) on_error_(StreamError{StreamErrorKind::xrun, ""});
        if (err == -ESTRPIPE) {
            while ((err = snd_pcm_resume(pcm_.get())) == -EAGAIN) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        if (snd_pcm_prepare(pcm_.get()) < 0 || snd_pcm_start(pcm_.get()) < 0) {
            return report_loss("Device disconnected");
        }
        restart_clocks();
        return Step::go_on;
    }

    void hand_on(snd_pcm_uframes_t frames) {
        if (!layout_.widened) {
            on_data_(std::span<const std::byte>(read_buffer_.data(), frames * layout_.read_bytes));
            return;
        }
        const size_t samples = frames * layout_.channels;
        widen_to_i32(layout_.alsa_format, read_buffer_.data(), samples, widened_buffer_.data());
        on_data_(std::span<const std::byte>(widened_buffer_.data(), samples * 4));
    }

    // Reads what is there, at most a period; whether anything came.
    std::optional<Step> read_period() {
        snd_pcm_sframes_t got =
            snd_pcm_readi(pcm_.get(), read_buffer_.data(), timing_.period_frames);
        if (got == -EAGAIN || got == 0) return std::nullopt;
        if (got == -EPIPE || got == -ESTRPIPE) return restart_after(static_cast<int>(got));
        if (got == -ENODEV || got == -EBADFD) return report_loss("Device disconnected");
        if (got < 0) {
            on_error_(StreamError{StreamErrorKind::backend_specific,
                                  alsa_error_text("snd_pcm_readi", static_cast<int>(got))});
            return restart_after(static_cast<int>(got));
        }
        const auto now = Clock::now();
        last_frames_ = now;
        const auto frames = static_cast<snd_pcm_uframes_t>(got);
        switch (judge_delivery(pace_, frames, now)) {
            case Delivery::pass_on:
                hand_on(frames);
                return Step::go_on;
            case Delivery::drop:
                return Step::go_on;
            case Delivery::source_lost:
                // A source without a clock behind it (a file that ended, say) is
                // gone, not something to read in a tight loop.
                return report_loss("Device delivers faster than real time");
        }
        return Step::go_on;
    }

    // Milliseconds until the stream counts as stalled, rounded up; 0 once it does.
    int stall_timeout_ms() const {
        const auto left = last_frames_ + stall_limit_ - Clock::now();
        if (left <= Clock::duration::zero()) return 0;
        return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
    }

    Step stalled() const {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(stall_limit_);
        on_error_(
            StreamError{StreamErrorKind::device_not_available,
                        "No audio from the device for " + std::to_string(ms.count()) + " ms"});
        return Step::stop;
    }

    void run() {
        try {
            run_loop();
        } catch (...) {
            // Nothing may leave the worker; a stream that cannot go on is a lost one.
            report_loss("Device disconnected");
        }
    }

    // One wait for the device and what follows it.
    Step wait_and_read(std::vector<pollfd>& fds, int count) {
        int filled = snd_pcm_poll_descriptors(pcm_.get(), fds.data(), count);
        if (filled < 0) return report_loss("Device disconnected");
        fds[count] = pollfd{stop_event_.get(), POLLIN, 0};
        const int timeout = stall_timeout_ms();
        if (timeout == 0) return stalled();
        int ready = ::poll(fds.data(), fds.size(), timeout);
        if (ready < 0) return errno == EINTR ? Step::go_on : report_loss("Device disconnected");
        if (ready == 0) return Step::go_on;  // the next round reports the stall
        if (fds[count].revents != 0) return Step::stop;
        for (int i = 0; i < count; ++i) {
            if (fds[i].revents & (POLLHUP | POLLNVAL)) return report_loss("Device disconnected");
        }
        unsigned short revents = 0;
        int err = snd_pcm_poll_descriptors_revents(pcm_.get(), fds.data(), count, &revents);
        if (err == -ENODEV || snd_pcm_state(pcm_.get()) == SND_PCM_STATE_DISCONNECTED) {
            return report_loss("Device disconnected");
        }
        if (err < 0) return empty_wakeup();
        if (revents & (POLLHUP | POLLNVAL)) return report_loss("Device disconnected");
        snd_pcm_state_t state = snd_pcm_state(pcm_.get());
        if (state == SND_PCM_STATE_XRUN) return restart_after(-EPIPE);
        if (state == SND_PCM_STATE_SUSPENDED) return restart_after(-ESTRPIPE);
        if (!(revents & (POLLIN | POLLERR))) return empty_wakeup();
        std::optional<Step> read = read_period();
        if (!read) return empty_wakeup();
        empty_wakeups_ = 0;
        return *read;
    }

    Step empty_wakeup() {
        if (++empty_wakeups_ < kMostEmptyWakeups) return Step::go_on;
        return report_loss("Device signals audio it does not deliver");
    }

    void run_loop() {
        int count = snd_pcm_poll_descriptors_count(pcm_.get());
        if (count <= 0) {
            report_loss("Device disconnected");
            return;
        }
        std::vector<pollfd> fds(static_cast<size_t>(count) + 1);
        while (wait_and_read(fds, count) == Step::go_on) {
        }
    }

    PcmHandle pcm_;
    FileDescriptor stop_event_;
    FrameLayout layout_;
    StreamTiming timing_;
    std::chrono::nanoseconds stall_limit_;
    std::vector<std::byte> read_buffer_;
    std::vector<std::byte> widened_buffer_;
    DataCallback on_data_;
    ErrorCallback on_error_;
    DeliveryPace pace_;
    Clock::time_point last_frames_;
    int empty_wakeups_ = 0;
    std::thread worker_;  // last: it runs on everything above
};

// The first ALSA format that delivers `format` and that the device takes.
std::optional<snd_pcm_format_t> alsa_format_for(snd_pcm_t* pcm, snd_pcm_hw_params_t* hw,
                                                SampleFormat format) {
    for (const AlsaFormatChoice& choice : alsa_format_preference()) {
        if (choice.delivered == format &&
            snd_pcm_hw_params_test_format(pcm, hw, choice.alsa) == 0) {
            return choice.alsa;
        }
    }
    return std::nullopt;
}

}  // namespace

Result<std::unique_ptr<CaptureStream>> build_alsa_capture_stream(const std::string& pcm_name,
                                                                 const StreamConfig& config,
                                                                 SampleFormat format,
                                                                 DataCallback on_data,
                                                                 ErrorCallback on_error) {
    const Error unsupported{"The requested stream configuration is not supported by the device."};
    if (config.channels == 0) return unsupported;
    PcmHandle pcm;
    int err = open_capture_pcm(pcm_name.c_str(), kCaptureOpenMode, pcm);
    if (err < 0) return Error{alsa_error_text("snd_pcm_open", err)};

    snd_pcm_hw_params_t* raw_hw = nullptr;
    if (snd_pcm_hw_params_malloc(&raw_hw) < 0) return Error{"snd_pcm_hw_params_malloc failed"};
    HwParams hw(raw_hw);
    snd_pcm_t* p = pcm.get();
    if ((err = snd_pcm_hw_params_any(p, hw.get())) < 0 ||
        (err = snd_pcm_hw_params_set_access(p, hw.get(), SND_PCM_ACCESS_RW_INTERLEAVED)) < 0) {
        return Error{alsa_error_text("snd_pcm_hw_params", err)};
    }
    std::optional<snd_pcm_format_t> alsa_format = alsa_format_for(p, hw.get(), format);
    if (!alsa_format) return unsupported;
    if ((err = snd_pcm_hw_params_set_format(p, hw.get(), *alsa_format)) < 0 ||
        (err = snd_pcm_hw_params_set_channels(p, hw.get(), config.channels)) < 0 ||
        (err = snd_pcm_hw_params_set_rate(p, hw.get(), config.sample_rate, 0)) < 0) {
        return Error{alsa_error_text("snd_pcm_hw_params", err)};
    }
    if (config.fixed_buffer) {
        snd_pcm_uframes_t period = *config.fixed_buffer;
        int dir = 0;
        if ((err = snd_pcm_hw_params_set_period_size_near(p, hw.get(), &period, &dir)) < 0) {
            return Error{alsa_error_text("snd_pcm_hw_params_set_period_size", err)};
        }
        snd_pcm_uframes_t buffer = period * 4;
        snd_pcm_hw_params_set_buffer_size_near(p, hw.get(), &buffer);
    }
    if ((err = snd_pcm_hw_params(p, hw.get())) < 0) {
        return Error{alsa_error_text("snd_pcm_hw_params", err)};
    }
    StreamTiming timing{config.sample_rate, 0, 0};
    int dir = 0;
    snd_pcm_hw_params_get_period_size(hw.get(), &timing.period_frames, &dir);
    snd_pcm_hw_params_get_buffer_size(hw.get(), &timing.buffer_frames);
    if (timing.period_frames == 0) return Error{"snd_pcm_hw_params: no period size"};
    timing.buffer_frames = std::max(timing.buffer_frames, timing.period_frames);

    snd_pcm_sw_params_t* raw_sw = nullptr;
    if (snd_pcm_sw_params_malloc(&raw_sw) < 0) return Error{"snd_pcm_sw_params_malloc failed"};
    SwParams sw(raw_sw);
    if ((err = snd_pcm_sw_params_current(p, sw.get())) < 0 ||
        (err = snd_pcm_sw_params_set_avail_min(p, sw.get(), timing.period_frames)) < 0 ||
        (err = snd_pcm_sw_params(p, sw.get())) < 0) {
        return Error{alsa_error_text("snd_pcm_sw_params", err)};
    }
    if ((err = snd_pcm_prepare(p)) < 0) return Error{alsa_error_text("snd_pcm_prepare", err)};

    FileDescriptor stop_event(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!stop_event.valid()) return Error{"eventfd failed"};

    FrameLayout layout{
        *alsa_format, config.channels,
        static_cast<size_t>(snd_pcm_format_physical_width(*alsa_format) / 8) * config.channels,
        widened_to_i32(*alsa_format)};
    return std::unique_ptr<CaptureStream>(
        std::make_unique<AlsaCaptureStream>(std::move(pcm), std::move(stop_event), layout, timing,
                                            std::move(on_data), std::move(on_error)));
}

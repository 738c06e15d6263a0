#include "capture/alsa_capture_stream.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "capture/alsa_formats.h"
#include "capture/delivery_pace.h"
#include "capture/resume_wait.h"

namespace {

using Clock = PaceClock;

// Wakeups in a row on which the device said it was ready and its position did
// not move: a plugin that keeps saying "ready" without delivering, which would
// otherwise spin until the stall limit. Only once they have also gone on for a
// while, so a burst of them is no loss.
constexpr int kMostEmptyWakeups = 1000;
constexpr double kEmptyWakeupPeriods = 2;
constexpr std::chrono::milliseconds kShortestSpin{50};

// Starts in a row that may find the device overrun again before it gives up.
constexpr int kMostStartTries = 4;

// The shortest wait before a restart that follows one which brought no frame:
// a card that overruns at every start is started again at most about once a
// period, and never faster than this.
constexpr std::chrono::milliseconds kShortestRestartPause{10};

// Starts in a row that brought no frame, over at least the stall limit, that
// make a lost device: one such start may come from this thread being held up
// until the card overran, not several.
constexpr int kFewestFruitlessStarts = 3;

// The shortest wait for the rest of a period after a wakeup the device called
// not ready: the piece a USB card hands over at a time.
constexpr std::chrono::milliseconds kShortestRestWait{1};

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

std::chrono::nanoseconds restart_pause(const StreamTiming& timing) {
    const std::chrono::duration<double> period(static_cast<double>(timing.period_frames) /
                                               timing.rate);
    return std::max<std::chrono::nanoseconds>(
        kShortestRestartPause, std::chrono::duration_cast<std::chrono::nanoseconds>(period));
}

std::chrono::nanoseconds spin_limit(const StreamTiming& timing) {
    const std::chrono::duration<double> periods(
        kEmptyWakeupPeriods * static_cast<double>(timing.period_frames) / timing.rate);
    return std::max<std::chrono::nanoseconds>(
        kShortestSpin, std::chrono::duration_cast<std::chrono::nanoseconds>(periods));
}

class AlsaCaptureStream : public CaptureStream {
  public:
    AlsaCaptureStream(PcmHandle pcm, FileDescriptor stop_event, FrameLayout layout,
                      StreamTiming timing, DataCallback on_data, ErrorCallback on_error)
        : pcm_(std::move(pcm)),
          stop_event_(std::move(stop_event)),
          layout_(layout),
          timing_(timing),
          stall_limit_(stall_limit(timing.rate, timing.period_frames)),
          spin_limit_(spin_limit(timing)),
          restart_pause_(restart_pause(timing)),
          read_buffer_(timing.period_frames * layout.read_bytes),
          widened_buffer_(layout.widened ? timing.period_frames * layout.channels * 4 : 0),
          on_data_(std::move(on_data)),
          on_error_(std::move(on_error)),
          pace_(start_delivery_pace(timing.rate, timing.period_frames, timing.buffer_frames,
                                    Clock::now())) {}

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
        // The clock starts before the device does, so no frame of the device
        // can come before it.
        restart_clocks(Clock::now());
        no_frame_since_ = last_progress_;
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

    // The device (re)starts at `started` with an empty buffer.
    void restart_clocks(Clock::time_point started) {
        restart_delivery_pace(pace_, started);
        frames_read_ = 0;
        last_position_ = 0;
        last_progress_ = started;
        empty_wakeups_ = 0;
    }

    // Waits `pause` unless the stream is to stop meanwhile.
    Step pause_unless_stopped(std::chrono::nanoseconds pause) {
        pollfd stop{stop_event_.get(), POLLIN, 0};
        const int ms =
            static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(pause).count());
        return ::poll(&stop, 1, ms) > 0 ? Step::stop : Step::go_on;
    }

    // Before every restart. A start that brought frames begins a new count. One
    // that brought none is followed by a pause, so a card that fails at every
    // start is not started again in a tight loop; and a card that overruns (or
    // is suspended, or refuses its descriptors) at every start and delivers no
    // frame for the stall limit is lost, however often it is started again.
    Step before_restart() {
        const auto now = Clock::now();
        if (frames_read_ > 0) {
            no_frame_since_ = now;
            fruitless_starts_ = 0;
            return Step::go_on;
        }
        ++fruitless_starts_;
        if (fruitless_starts_ >= kFewestFruitlessStarts && now - no_frame_since_ >= stall_limit_) {
            return stalled();
        }
        return pause_unless_stopped(restart_pause_);
    }

    // Overruns and suspends: the device is still there, start it again. One
    // that resumed runs on where it stopped (and refuses to be prepared while
    // it runs); only one that could not resume is prepared and started afresh.
    Step restart_after(int err) {
        if (err == -EPIPE) on_error_(StreamError{StreamErrorKind::xrun, ""});
        if (before_restart() == Step::stop) return Step::stop;
        if (err == -ESTRPIPE) {
            switch (
                wait_for_resume([this] { return snd_pcm_resume(pcm_.get()); }, stop_event_.get())) {
                case ResumeOutcome::stop_requested:
                    return Step::stop;
                case ResumeOutcome::resumed:
                    // Plugins may answer a resume they passed over with 0:
                    // the state tells.
                    if (snd_pcm_state(pcm_.get()) != SND_PCM_STATE_RUNNING) break;
                    // Its clock stood still while it slept; what it kept from
                    // before is less than the buffer the pace allows for.
                    restart_clocks(Clock::now());
                    return Step::go_on;
                case ResumeOutcome::not_resumed:
                    break;
            }
        }
        return start_again();
    }

    // Prepares and starts the device afresh. One that has overrun again before
    // it started (dsnoop says so of its card on a machine too busy to start it
    // in time) is given a few more tries; anything else is a lost device.
    Step start_again() {
        for (int tries = 0; tries < kMostStartTries; ++tries) {
            int err = snd_pcm_prepare(pcm_.get());
            if (err == 0) {
                restart_clocks(Clock::now());
                err = snd_pcm_start(pcm_.get());
                if (err == 0) return Step::go_on;
            }
            if (err != -EPIPE) break;
        }
        return report_loss("Device disconnected");
    }

    // An error code of the device: lost, or started again.
    Step device_error(const char* what, int err) {
        if (err == -EPIPE || err == -ESTRPIPE) return restart_after(err);
        if (err == -ENODEV || err == -EBADFD) return report_loss("Device disconnected");
        on_error_(StreamError{StreamErrorKind::backend_specific, alsa_error_text(what, err)});
        return restart_after(err);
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

    // Reads up to `frames`; hands them on when they are audio.
    Step read_frames(snd_pcm_uframes_t frames, bool audio) {
        snd_pcm_sframes_t got = snd_pcm_readi(pcm_.get(), read_buffer_.data(), frames);
        if (got == -EAGAIN || got == 0) return Step::go_on;
        if (got < 0) return device_error("snd_pcm_readi", static_cast<int>(got));
        frames_read_ += static_cast<uint64_t>(got);
        if (audio) hand_on(static_cast<snd_pcm_uframes_t>(got));
        return Step::go_on;
    }

    // Milliseconds until the device has to be looked at, rounded up: for a
    // stall, and until a start has brought a frame at least every restart
    // pause, since a device that overran or was suspended again at once may
    // never wake its reader.
    int stall_look_ms() const {
        const auto now = Clock::now();
        auto look_at = last_progress_ + stall_limit_;
        if (frames_read_ == 0) look_at = std::min(look_at, now + restart_pause_);
        const auto left = look_at - now;
        if (left <= Clock::duration::zero()) return 0;
        return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
    }

    // Waits out the time `frames` take at the nominal rate without asking the
    // device for data: its descriptor may stay readable while it gathers a
    // period. A hang-up or an error of the device still ends the wait at once
    // (poll reports those whatever it is asked for), and the look that
    // follows tells which. Never past the next look for a stall, and ends on
    // the stop request.
    Step wait_for_frames(std::vector<pollfd>& fds, snd_pcm_uframes_t frames) {
        const std::chrono::duration<double> needed(static_cast<double>(frames) / timing_.rate);
        const auto wait = std::max<std::chrono::milliseconds>(
            kShortestRestWait, std::chrono::ceil<std::chrono::milliseconds>(needed));
        const int count = snd_pcm_poll_descriptors(pcm_.get(), fds.data(), fds.size() - 1);
        // Refused descriptors end the wait; the next wait asks again and tells why.
        if (count < 0) return Step::go_on;
        for (int i = 0; i < count; ++i) fds[i].events = 0;
        fds[count] = pollfd{stop_event_.get(), POLLIN, 0};
        const int woke = ::poll(fds.data(), count + 1,
                                std::min(static_cast<int>(wait.count()), stall_look_ms()));
        return woke > 0 && fds[count].revents != 0 ? Step::stop : Step::go_on;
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

    // Where the device is, and what follows from it: whatever woke us (the
    // device, or the time to look for a stall), only the device's own
    // position counts. `woken`: the device's descriptors woke us; `ready`:
    // the device says a period is there. A wakeup counts as empty only when
    // the device said it was ready: one it calls not ready is believed and
    // waited out.
    Step look_and_read(std::vector<pollfd>& fds, bool woken, bool ready) {
        PositionLook look;
        look.before = Clock::now();
        const snd_pcm_sframes_t avail = snd_pcm_avail(pcm_.get());
        look.after = Clock::now();
        if (avail < 0) return device_error("snd_pcm_avail", static_cast<int>(avail));
        switch (snd_pcm_state(pcm_.get())) {
            case SND_PCM_STATE_XRUN:
                return restart_after(-EPIPE);
            case SND_PCM_STATE_SUSPENDED:
                return restart_after(-ESTRPIPE);
            case SND_PCM_STATE_DISCONNECTED:
                return report_loss("Device disconnected");
            default:
                break;
        }
        look.position = frames_read_ + static_cast<uint64_t>(avail);
        if (look.position > last_position_) {
            last_position_ = look.position;
            last_progress_ = look.after;
            empty_wakeups_ = 0;
        } else {
            // A full buffer would have been an overrun above: this is a stall.
            const auto still = look.before - last_progress_;
            if (still >= stall_limit_) return stalled();
            if (woken && ready && ++empty_wakeups_ >= kMostEmptyWakeups && still >= spin_limit_) {
                return report_loss("Device signals audio it does not deliver");
            }
        }
        const PaceVerdict verdict = judge_position(pace_, look);
        // A source without a clock behind it (a file that ended, say) is gone,
        // not something to read in a tight loop.
        if (verdict == PaceVerdict::too_fast) {
            return report_loss("Device delivers faster than real time");
        }
        const auto available = static_cast<snd_pcm_uframes_t>(avail);
        if (available >= timing_.period_frames || (ready && available > 0)) {
            return read_frames(std::min(available, timing_.period_frames),
                               verdict == PaceVerdict::running);
        }
        if (woken && !ready) return wait_for_frames(fds, timing_.period_frames - available);
        return Step::go_on;
    }

    // One wait for the device and what follows it.
    Step wait_and_look(std::vector<pollfd>& fds) {
        const int count = snd_pcm_poll_descriptors(pcm_.get(), fds.data(), fds.size() - 1);
        // dsnoop refuses its descriptors while the card behind it is overrun.
        if (count == -EPIPE || count == -ESTRPIPE) return restart_after(count);
        if (count < 0) return report_loss("Device disconnected");
        fds[count] = pollfd{stop_event_.get(), POLLIN, 0};
        const int woke = ::poll(fds.data(), count + 1, stall_look_ms());
        if (woke < 0) return errno == EINTR ? Step::go_on : report_loss("Device disconnected");
        if (woke == 0) return look_and_read(fds, false, false);
        if (fds[count].revents != 0) return Step::stop;
        for (int i = 0; i < count; ++i) {
            if (fds[i].revents & (POLLHUP | POLLNVAL)) return report_loss("Device disconnected");
        }
        unsigned short revents = 0;
        int err = snd_pcm_poll_descriptors_revents(pcm_.get(), fds.data(), count, &revents);
        if (err == -ENODEV) return report_loss("Device disconnected");
        if (err == 0 && (revents & (POLLHUP | POLLNVAL))) return report_loss("Device disconnected");
        return look_and_read(fds, true, err == 0 && (revents & (POLLIN | POLLERR)));
    }

    void run_loop() {
        int count = snd_pcm_poll_descriptors_count(pcm_.get());
        if (count <= 0) {
            report_loss("Device disconnected");
            return;
        }
        std::vector<pollfd> fds(static_cast<size_t>(count) + 1);
        while (wait_and_look(fds) == Step::go_on) {
        }
    }

    PcmHandle pcm_;
    FileDescriptor stop_event_;
    FrameLayout layout_;
    StreamTiming timing_;
    std::chrono::nanoseconds stall_limit_;
    std::chrono::nanoseconds spin_limit_;
    std::chrono::nanoseconds restart_pause_;
    std::vector<std::byte> read_buffer_;
    std::vector<std::byte> widened_buffer_;
    DataCallback on_data_;
    ErrorCallback on_error_;
    DeliveryPace pace_;
    uint64_t frames_read_ = 0;    // since the device last started
    uint64_t last_position_ = 0;  // the device's position at the last look that saw it move
    Clock::time_point last_progress_;
    // When the present run of starts that brought no frame began: the first
    // start, or the latest restart after frames; and how many there were.
    Clock::time_point no_frame_since_;
    int fruitless_starts_ = 0;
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

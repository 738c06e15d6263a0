#include "capture/alsa_capture_stream.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <system_error>
#include <thread>
#include <vector>

namespace {

class AlsaCaptureStream : public CaptureStream {
  public:
    AlsaCaptureStream(PcmHandle pcm, FileDescriptor stop_event, snd_pcm_uframes_t period_frames,
                      size_t frame_bytes, uint32_t rate, DeliveryPaceLimits pace_limits,
                      DataCallback on_data, ErrorCallback on_error)
        : pcm_(std::move(pcm)),
          stop_event_(std::move(stop_event)),
          period_frames_(period_frames),
          frame_bytes_(frame_bytes),
          rate_(rate),
          pace_limits_(pace_limits),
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

    void report_loss() {
        on_error_(StreamError{StreamErrorKind::device_not_available, "Device disconnected"});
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
            report_loss();
            return Step::stop;
        }
        restart_pace();
        return Step::go_on;
    }

    void restart_pace() {
        pace_ = start_delivery_pace(rate_, pace_limits_, std::chrono::steady_clock::now());
    }

    Step read_period(std::vector<std::byte>& buffer) {
        snd_pcm_sframes_t got = snd_pcm_readi(pcm_.get(), buffer.data(), period_frames_);
        if (got == -EAGAIN) return Step::go_on;
        if (got == -EPIPE || got == -ESTRPIPE) return restart_after(static_cast<int>(got));
        if (got == -ENODEV || got == -EBADFD) {
            report_loss();
            return Step::stop;
        }
        if (got < 0) {
            on_error_(StreamError{StreamErrorKind::backend_specific,
                                  alsa_error_text("snd_pcm_readi", static_cast<int>(got))});
            return restart_after(static_cast<int>(got));
        }
        if (got == 0) return Step::go_on;
        on_data_(
            std::span<const std::byte>(buffer.data(), static_cast<size_t>(got) * frame_bytes_));
        // A source without a clock behind it (a file that ended, say) is gone,
        // not something to read in a tight loop.
        if (!delivery_within_pace(pace_, static_cast<uint64_t>(got),
                                  std::chrono::steady_clock::now())) {
            report_loss();
            return Step::stop;
        }
        return Step::go_on;
    }

    void run() {
        try {
            run_loop();
        } catch (...) {
            // Nothing may leave the worker; a stream that cannot go on is a lost one.
            report_loss();
        }
    }

    void run_loop() {
        int count = snd_pcm_poll_descriptors_count(pcm_.get());
        if (count <= 0) {
            report_loss();
            return;
        }
        std::vector<pollfd> fds(static_cast<size_t>(count) + 1);
        std::vector<std::byte> buffer(period_frames_ * frame_bytes_);
        restart_pace();
        for (;;) {
            int filled = snd_pcm_poll_descriptors(pcm_.get(), fds.data(), count);
            if (filled < 0) {
                report_loss();
                return;
            }
            fds[count] = pollfd{stop_event_.get(), POLLIN, 0};
            int ready = ::poll(fds.data(), fds.size(), -1);
            if (ready < 0) {
                if (errno == EINTR) continue;
                report_loss();
                return;
            }
            if (fds[count].revents != 0) return;
            for (int i = 0; i < count; ++i) {
                if (fds[i].revents & (POLLHUP | POLLNVAL)) {
                    report_loss();
                    return;
                }
            }
            unsigned short revents = 0;
            int err = snd_pcm_poll_descriptors_revents(pcm_.get(), fds.data(), count, &revents);
            if (err == -ENODEV || snd_pcm_state(pcm_.get()) == SND_PCM_STATE_DISCONNECTED) {
                report_loss();
                return;
            }
            if (err < 0) continue;
            if (revents & (POLLHUP | POLLNVAL)) {
                report_loss();
                return;
            }
            snd_pcm_state_t state = snd_pcm_state(pcm_.get());
            if (state == SND_PCM_STATE_XRUN) {
                if (restart_after(-EPIPE) == Step::stop) return;
                continue;
            }
            if (state == SND_PCM_STATE_SUSPENDED) {
                if (restart_after(-ESTRPIPE) == Step::stop) return;
                continue;
            }
            if (revents & (POLLIN | POLLERR)) {
                if (read_period(buffer) == Step::stop) return;
            }
        }
    }

    PcmHandle pcm_;
    FileDescriptor stop_event_;
    snd_pcm_uframes_t period_frames_;
    size_t frame_bytes_;
    double rate_;
    DeliveryPaceLimits pace_limits_;
    DataCallback on_data_;
    ErrorCallback on_error_;
    DeliveryPace pace_;
    std::thread worker_;  // last: it runs on everything above
};

}  // namespace

snd_pcm_format_t alsa_format_of(SampleFormat format) {
    switch (format) {
        case SampleFormat::I8:
            return SND_PCM_FORMAT_S8;
        case SampleFormat::U8:
            return SND_PCM_FORMAT_U8;
        case SampleFormat::I16:
            return SND_PCM_FORMAT_S16;
        case SampleFormat::U16:
            return SND_PCM_FORMAT_U16;
        case SampleFormat::I32:
            return SND_PCM_FORMAT_S32;
        case SampleFormat::U32:
            return SND_PCM_FORMAT_U32;
        case SampleFormat::F32:
            return SND_PCM_FORMAT_FLOAT;
        case SampleFormat::F64:
            return SND_PCM_FORMAT_FLOAT64;
        default:
            return SND_PCM_FORMAT_UNKNOWN;
    }
}

Result<std::unique_ptr<CaptureStream>> build_alsa_capture_stream(
    const std::string& pcm_name, const StreamConfig& config, SampleFormat format,
    DataCallback on_data, ErrorCallback on_error, DeliveryPaceLimits pace_limits) {
    snd_pcm_format_t alsa_format = alsa_format_of(format);
    if (alsa_format == SND_PCM_FORMAT_UNKNOWN || config.channels == 0) {
        return Error{"The requested stream configuration is not supported by the device."};
    }
    PcmHandle pcm;
    int err = open_capture_pcm(pcm_name.c_str(), SND_PCM_NONBLOCK, pcm);
    if (err < 0) return Error{alsa_error_text("snd_pcm_open", err)};

    snd_pcm_hw_params_t* raw_hw = nullptr;
    if (snd_pcm_hw_params_malloc(&raw_hw) < 0) return Error{"snd_pcm_hw_params_malloc failed"};
    HwParams hw(raw_hw);
    snd_pcm_t* p = pcm.get();
    if ((err = snd_pcm_hw_params_any(p, hw.get())) < 0 ||
        (err = snd_pcm_hw_params_set_access(p, hw.get(), SND_PCM_ACCESS_RW_INTERLEAVED)) < 0 ||
        (err = snd_pcm_hw_params_set_format(p, hw.get(), alsa_format)) < 0 ||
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
    snd_pcm_uframes_t period_frames = 0;
    int dir = 0;
    snd_pcm_hw_params_get_period_size(hw.get(), &period_frames, &dir);
    if (period_frames == 0) return Error{"snd_pcm_hw_params: no period size"};

    snd_pcm_sw_params_t* raw_sw = nullptr;
    if (snd_pcm_sw_params_malloc(&raw_sw) < 0) return Error{"snd_pcm_sw_params_malloc failed"};
    SwParams sw(raw_sw);
    if ((err = snd_pcm_sw_params_current(p, sw.get())) < 0 ||
        (err = snd_pcm_sw_params_set_avail_min(p, sw.get(), period_frames)) < 0 ||
        (err = snd_pcm_sw_params(p, sw.get())) < 0) {
        return Error{alsa_error_text("snd_pcm_sw_params", err)};
    }
    if ((err = snd_pcm_prepare(p)) < 0) return Error{alsa_error_text("snd_pcm_prepare", err)};

    FileDescriptor stop_event(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!stop_event.valid()) return Error{"eventfd failed"};

    size_t frame_bytes =
        static_cast<size_t>(snd_pcm_format_physical_width(alsa_format) / 8) * config.channels;
    return std::unique_ptr<CaptureStream>(std::make_unique<AlsaCaptureStream>(
        std::move(pcm), std::move(stop_event), period_frames, frame_bytes, config.sample_rate,
        pace_limits, std::move(on_data), std::move(on_error)));
}

/*
 * Runs the capture supervisor on the ALSA host on its own thread and counts what it sends on the
 * FFT and loudness channels. The supervisor's pauses go through sleep, which scales them by
 * time_scale and ends them early on a stop or a stream wake. Two drain threads keep emptying the
 * sample channels into PathLevel totals under mutex_, and the level getters take whatever is still
 * pending under the same lock. The destructor ends the supervisor first and the drains last.
 */
#include "supervisor_thread.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "capture/alsa_capture_host.h"
#include "wait_until.h"

void PathLevel::add(const SampleBlock& block) {
    for (float x : block) {
        // Squares are summed in double so that long runs keep their precision; a sine of amplitude
        // 0.25 has a mean square of 0.03125.
        sum_of_squares += static_cast<double>(x) * x;
        peak = std::max(peak, std::abs(x));
    }
    samples += block.size();
}

// 10·log10 of the mean square equals 20·log10 of the RMS, so that 0.25 sine gives about -15.05 dB.
double PathLevel::rms_db() const { return 10 * std::log10(sum_of_squares / samples); }

SupervisorThread::SupervisorThread(Config config, double time_scale)
    : fft_(make_channel<SampleBlock>()),
      loudness_(make_channel<SampleBlock>()),
      ready_(make_channel<ReadyRates>(1)),
      shared_(
          std::make_shared<SharedState>("kestrolux.json", Config{}, std::vector<std::string>{})),
      time_scale_(time_scale) {
    // config is captured by value, so the thread keeps its own copy after the constructor returns.
    thread_ = std::thread([this, config] {
        run_capture_supervisor(
            alsa_capture_host(), config, fft_.first, loudness_.first, ready_.first, shared_,
            [this](std::chrono::nanoseconds period, const StreamHealth* health,
                   StreamHealth::Wake wake) { return sleep(period, health, wake); });
        // This flag is set only after run_capture_supervisor returns; the destructor waits on it
        // before joining.
        supervisor_ended_ = true;
    });
    drain_ = std::thread([this] { drain(fft_.second, fft_level_); });
    drain_loudness_ = std::thread([this] { drain(loudness_.second, loudness_level_); });
}

SupervisorThread::~SupervisorThread() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    // The destructor waits within the shared bound instead of joining directly, because a join on
    // a supervisor that never returns would hang. In that case the failure is recorded, stdout is
    // flushed so the message survives, and the program aborts.
    const testing::AssertionResult ended = wait_until([this] { return supervisor_ended_.load(); },
                                                      "the supervisor to stop its streams and end");
    if (!ended) {
        ADD_FAILURE() << ended.message();
        std::fflush(stdout);
        std::abort();
    }
    thread_.join();
    {
        std::lock_guard lock(mutex_);
        // The drains are told to end only after the supervisor has returned, so their final pass
        // still counts the last blocks it sent.
        drains_end_ = true;
    }
    drain_.join();
    drain_loudness_.join();
}

PathLevel SupervisorThread::fft_level() {
    std::lock_guard lock(mutex_);
    // Taking what is pending under the lock makes the result include blocks that a drain thread
    // has not reached yet.
    take_pending(fft_.second, fft_level_);
    return fft_level_;
}

PathLevel SupervisorThread::loudness_level() {
    std::lock_guard lock(mutex_);
    take_pending(loudness_.second, loudness_level_);
    return loudness_level_;
}

void SupervisorThread::take_pending(Receiver<SampleBlock>& samples, PathLevel& level) {
    while (std::optional<SampleBlock> block = samples.try_recv()) level.add(*block);
}

// The scaled period, cut short by a stop or by what the streams report.
bool SupervisorThread::sleep(std::chrono::nanoseconds period, const StreamHealth* health,
                             StreamHealth::Wake wake) {
    using Clock = std::chrono::steady_clock;
    // A 1 s period with time_scale 0.01 gives a deadline 10 ms away.
    const auto deadline =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(period * time_scale_);
    std::unique_lock lock(mutex_);
    while (!stop_ && Clock::now() < deadline && !(health && health->woken(wake))) {
        // The wait runs in slices of at most 5 ms because stream health is polled, not signalled
        // on wake_; notify_all from the destructor ends a slice at once.
        wake_.wait_for(
            lock, std::min<Clock::duration>(deadline - Clock::now(), std::chrono::milliseconds(5)));
    }
    // false tells the supervisor to stop.
    return !stop_;
}

// Blocks are taken out of the channel and counted under one lock, so a level
// asked for counts every block sent before, none half-way.
void SupervisorThread::drain(Receiver<SampleBlock>& samples, PathLevel& level) {
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            take_pending(samples, level);
            // The end flag is checked after taking, so the last pass still counts everything that
            // came before the end.
            if (drains_end_) return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

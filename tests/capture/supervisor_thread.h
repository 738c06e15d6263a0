#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "capture/capture_supervisor.h"

// What one analysis path received: its mean power, its largest sample and how
// many samples came.
struct PathLevel {
    double sum_of_squares = 0;
    uint64_t samples = 0;
    float peak = 0;

    void add(const SampleBlock& block);
    double rms_db() const;
};

// Runs the supervisor on the ALSA layer on its own thread, with its pauses
// multiplied by `time_scale`; the test can stop it. Stopped and joined when it
// goes out of scope: a supervisor that has not ended within the shared wait
// bound (its streams' workers stop with it) ends the test program with a
// failure that says so, since it still uses what would be destroyed. What the
// two paths receive is counted.
class SupervisorThread {
  public:
    SupervisorThread(Config config, double time_scale);
    ~SupervisorThread();
    SupervisorThread(const SupervisorThread&) = delete;
    SupervisorThread& operator=(const SupervisorThread&) = delete;

    Receiver<ReadyRates>& ready() { return ready_.second; }
    const SharedStatePtr& shared() const { return shared_; }
    // What the path received so far: every block sent before the call.
    PathLevel fft_level();
    PathLevel loudness_level();

  private:
    bool sleep(std::chrono::nanoseconds period, const StreamHealth* health,
               StreamHealth::Wake wake);
    void drain(Receiver<SampleBlock>& samples, PathLevel& level);
    // Counts what waits in the channel; with `mutex_` held.
    static void take_pending(Receiver<SampleBlock>& samples, PathLevel& level);

    std::pair<Sender<SampleBlock>, Receiver<SampleBlock>> fft_;
    std::pair<Sender<SampleBlock>, Receiver<SampleBlock>> loudness_;
    std::pair<Sender<ReadyRates>, Receiver<ReadyRates>> ready_;
    SharedStatePtr shared_;
    double time_scale_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    bool drains_end_ = false;
    std::atomic<bool> supervisor_ended_{false};
    PathLevel fft_level_;
    PathLevel loudness_level_;
    std::thread thread_;
    std::thread drain_;
    std::thread drain_loudness_;
};

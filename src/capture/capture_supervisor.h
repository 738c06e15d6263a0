#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "capture/capture_callbacks.h"
#include "capture/capture_layer.h"
#include "state/shared_state.h"

// Names of the capture devices of the default host, in the layer's order; empty
// when listing fails.
std::vector<std::string> list_capture_device_names();

// Thread body: finds the configured devices, captures, reconnects. Sends the two
// sample rates once over `ready`. Never returns.
void audio_supervisor_thread(Config config, Sender<SampleBlock> fft_samples,
                             Sender<SampleBlock> loudness_samples, Sender<ReadyRates> ready,
                             SharedStatePtr shared);

// The names of the host's devices that can capture and have a name; empty when
// listing fails.
std::vector<std::string> capture_device_names(CaptureHost& host);

// The device's name as the layer reports it; none when it cannot.
std::optional<std::string> device_name(const CaptureDevice& device);

// The channel count to open a device with: enough for the highest channel a
// route asks for, and never fewer than the device's own choice, within the
// most the device offers. A route beyond that takes the last channel.
uint16_t stream_channels(const DeviceConfig& offered, const std::vector<CaptureRoute>& routes);

// The host's default capture device for an empty name, else the first listed
// capture device of exactly that name.
CaptureDevicePtr find_input_device(CaptureHost& host, const std::string& name);

// Waits between checks: the period, or less once the build's streams report
// what `wake` names (none while no stream is built). Returning false makes the
// supervisor drop its streams and return; the thread body's sleep never does.
using SupervisorSleep = std::function<bool(std::chrono::nanoseconds period,
                                           const StreamHealth* health, StreamHealth::Wake wake)>;

inline constexpr std::chrono::nanoseconds kSupervisorPeriod = std::chrono::milliseconds(1500);

// The pause before the next attempt after `failed_starts` attempts in a row
// whose device opened but brought no audio: one period, then longer, up to
// four, so a source that has ended is tried every few seconds.
std::chrono::nanoseconds retry_pause(int failed_starts);

// The supervisor loop on any capture layer.
void run_capture_supervisor(CaptureHost& host, const Config& config,
                            const Sender<SampleBlock>& fft_samples,
                            const Sender<SampleBlock>& loudness_samples,
                            const Sender<ReadyRates>& ready, const SharedStatePtr& shared,
                            const SupervisorSleep& sleep);

#pragma once

#include <memory>
#include <string>

#include "capture/alsa_handles.h"
#include "capture/capture_layer.h"

// How capture PCMs are opened: without waiting for a busy device, and without
// plug's automatic channel conversion, so that a plug layer (`plughw`, most
// `default`s) offers the channel counts of the card behind it instead of
// anything up to its conversion limit.
inline constexpr int kCaptureOpenMode = SND_PCM_NONBLOCK | SND_PCM_NO_AUTO_CHANNELS;

// Opens `pcm_name` for capture with the given configuration and prepares a
// worker that, once played, polls the PCM, reads whole periods and hands them
// to `on_data`. The worker reports the device as lost when it hangs up, when
// it delivers nothing for a few periods (at least a second, however often it
// overran and was started again meanwhile), or when it delivers faster than a
// clock would; then it ends. Dropping the stream ends the worker at once, also
// while it pauses before starting the device again.
Result<std::unique_ptr<CaptureStream>> build_alsa_capture_stream(const std::string& pcm_name,
                                                                 const StreamConfig& config,
                                                                 SampleFormat format,
                                                                 DataCallback on_data,
                                                                 ErrorCallback on_error);

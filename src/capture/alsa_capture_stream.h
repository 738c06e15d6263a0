#pragma once

#include <memory>
#include <string>

#include "capture/alsa_handles.h"
#include "capture/capture_layer.h"
#include "capture/delivery_pace.h"

// Opens `pcm_name` for capture with the given configuration and prepares a
// worker that, once played, polls the PCM, reads whole periods and hands them
// to `on_data`. A source that delivers beyond `pace_limits` is reported as
// lost and the worker ends.
Result<std::unique_ptr<CaptureStream>> build_alsa_capture_stream(
    const std::string& pcm_name, const StreamConfig& config, SampleFormat format,
    DataCallback on_data, ErrorCallback on_error, DeliveryPaceLimits pace_limits = {});

// The ALSA format of a layer format; SND_PCM_FORMAT_UNKNOWN when there is none.
snd_pcm_format_t alsa_format_of(SampleFormat format);

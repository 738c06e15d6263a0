#pragma once

#include "capture/capture_layer.h"

// The capture layer on alsa-lib. Devices are the PCM names that ALSA's device
// hints list; the "default" PCM appears as "Default Audio Device".
CaptureHost& alsa_capture_host();

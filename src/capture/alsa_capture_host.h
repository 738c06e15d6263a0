#pragma once

#include "capture/capture_layer.h"

// The capture layer on alsa-lib. Devices are the PCM names that ALSA's device
// hints list, and the "default" PCM, hinted or not, which appears once as
// "Default Audio Device".
CaptureHost& alsa_capture_host();

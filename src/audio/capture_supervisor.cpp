/*
 * Gives an empty capture device list and a supervisor thread body that returns at once.
 */
#include "audio/capture_supervisor.h"

// Placeholder until capture lands.
std::vector<std::string> list_capture_device_names() { return {}; }

void audio_supervisor_thread(Config, Sender<SampleBlock>, Sender<SampleBlock>, Sender<ReadyRates>,
                             SharedStatePtr) {}

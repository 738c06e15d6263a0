#include "audio/demo_sweep.h"

// Placeholder until the sweep lands.
void demo_sweep_thread(Sender<SampleBlock>, Sender<SampleBlock>) {}

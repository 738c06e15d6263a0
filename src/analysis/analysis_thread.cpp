#include "analysis/analysis_thread.h"

// Placeholder until the analysis lands.
void analysis_thread(Receiver<SampleBlock>, Config, SharedStatePtr, uint32_t) {}

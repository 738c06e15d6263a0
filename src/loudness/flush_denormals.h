#pragma once

// Makes the calling thread treat denormal floats as zero. Filter states that
// decay in digital silence otherwise end up in denormals, which are many times
// slower on most CPUs.
void enable_flush_to_zero();

#pragma once

// A broken internal invariant ends the process at once: the value behind it
// may be half-written and nothing can go on from it. Both write one line to
// standard error ("fatal: …") and abort.
[[noreturn]] void die_on_broken_lock(const char* what);
[[noreturn]] void die_on_broken_invariant(const char* what);

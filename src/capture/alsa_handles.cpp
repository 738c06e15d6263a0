/*
 * Keeps alsa-lib's PCM open and close calls on one thread at a time under a single process-wide
 * mutex, and turns off alsa-lib's own message printing once per process, before the first open.
 */
#include "capture/alsa_handles.h"

#include <unistd.h>

namespace {

// Has the variadic signature alsa-lib expects of an error handler and ignores all its arguments.
void discard_alsa_message(const char*, int, const char*, int, const char*, ...) {}

}  // namespace

std::mutex& alsa_config_mutex() {
    static std::mutex mutex;
    return mutex;
}

void silence_alsa_messages() {
    static std::once_flag once;
    std::call_once(once, [] { snd_lib_error_set_handler(discard_alsa_message); });
}

void PcmCloser::operator()(snd_pcm_t* pcm) const {
    std::lock_guard lock(alsa_config_mutex());
    snd_pcm_close(pcm);
}

std::string alsa_error_text(const char* what, int err) {
    return std::string(what) + ": " + snd_strerror(err);
}

int open_capture_pcm(const char* name, int mode, PcmHandle& out) {
    silence_alsa_messages();
    snd_pcm_t* pcm = nullptr;
    int err;
    {
        std::lock_guard lock(alsa_config_mutex());
        err = snd_pcm_open(&pcm, name, SND_PCM_STREAM_CAPTURE, mode);
    }
    // On failure `out` is left as it was, so a PCM it already held stays open.
    if (err < 0) return err;
    out.reset(pcm);
    return 0;
}

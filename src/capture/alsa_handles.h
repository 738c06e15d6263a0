#pragma once

#include <alsa/asoundlib.h>

#include <memory>
#include <mutex>
#include <string>

#include "core/file_descriptor.h"

// alsa-lib re-reads its configuration on listing and opening; keep those calls
// (and closing, which releases configuration references) on one thread at a time.
std::mutex& alsa_config_mutex();

// Makes alsa-lib print nothing of its own; errors reach us as return codes.
void silence_alsa_messages();

struct PcmCloser {
    void operator()(snd_pcm_t* pcm) const;
};
using PcmHandle = std::unique_ptr<snd_pcm_t, PcmCloser>;

struct HwParamsFree {
    void operator()(snd_pcm_hw_params_t* params) const { snd_pcm_hw_params_free(params); }
};
using HwParams = std::unique_ptr<snd_pcm_hw_params_t, HwParamsFree>;

struct SwParamsFree {
    void operator()(snd_pcm_sw_params_t* params) const { snd_pcm_sw_params_free(params); }
};
using SwParams = std::unique_ptr<snd_pcm_sw_params_t, SwParamsFree>;

// A copy of a configuration node that alsa-lib made for us (an expanded definition).
struct ConfigDelete {
    void operator()(snd_config_t* node) const { snd_config_delete(node); }
};
using ConfigCopy = std::unique_ptr<snd_config_t, ConfigDelete>;

// A counted reference to alsa-lib's global configuration tree.
struct ConfigUnref {
    void operator()(snd_config_t* top) const { snd_config_unref(top); }
};
using ConfigRef = std::unique_ptr<snd_config_t, ConfigUnref>;

// "<what>: <alsa-lib's text for err>".
std::string alsa_error_text(const char* what, int err);

// Opens a capture PCM under the configuration mutex; the error code on failure.
int open_capture_pcm(const char* name, int mode, PcmHandle& out);

#pragma once

#include <alsa/asoundlib.h>

#include <functional>
#include <string>

// Whether a listed PCM can capture, judged from its definition in alsa-lib's
// configuration tree without opening anything: device lists are built at start
// and at every watch of the supervisor, and opening a PCM to try it could start
// a sound server, wait on one, or take a card away from whoever uses it (our
// own running stream included).
//
// The definition is followed through its slaves down to the device:
// - a hardware PCM can capture when the kernel offers its capture node (a busy
//   card still has it);
// - playback-only plugins (dmix, dshare, upmix, vdownmix, a52) cannot;
// - bridges to a sound server or another sound system (JACK, PulseAudio,
//   PipeWire, OSS, BlueALSA, shm) and rate converters or processors from
//   plugin modules (rate with a converter other than alsa-lib's own, speex) are
//   no capture devices of their own. Only `default`, the system's chosen route,
//   is trusted through them, since a stream on it may well run;
// - alsa-lib's own pass-through plugins (plug, route, dsnoop, asym's capture
//   side, multi, file, ...) capture when their slaves do;
// - anything else cannot be told from the configuration.
enum class CaptureVerdict { captures, cannot, unknown };

using CaptureNodeCheck = std::function<bool(int card, int device)>;

CaptureVerdict pcm_capture_verdict(snd_config_t* root, const std::string& pcm_name,
                                   const CaptureNodeCheck& capture_node_exists);

// The kernel's capture node for the card and device exists.
bool capture_node_exists(int card, int device);

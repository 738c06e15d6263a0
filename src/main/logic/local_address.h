#pragma once

#include <string>

// The address this machine uses towards the outside, for the settings-page hint:
// a UDP socket "connected" to a public address (nothing is sent) tells which
// local address routes there. "…" when there is none.
std::string local_ipv4_address();

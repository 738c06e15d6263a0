#pragma once

#include <cstdint>
#include <string>

#include "core/file_descriptor.h"
#include "core/result.h"

// A TCP listener on the first address of host:port that binds (port 0 picks a
// free one), with room for a burst of connection attempts; the system's error
// when none binds.
Result<FileDescriptor> listen_on(const std::string& host, uint16_t port);

// The port a listener is bound to; 0 when it cannot be read.
int bound_port(int fd);

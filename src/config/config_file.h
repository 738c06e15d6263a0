#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "config/config.h"
#include "core/result.h"

// Reads one Config from JSON text (object form or list form). Keys it does not
// know are skipped, missing keys take their defaults. The error text names the
// first problem and where it was found ("... at line L column C"); it never
// quotes the input beyond the offending scalar. The record is not yet sanitized.
Result<Config> config_deserialize(std::string_view text);

// The file text: the 28 keys in field order, pretty-printed with two spaces.
std::string config_file_text(const Config& config);

// Flushes a file descriptor to the disk (fsync); returns 0 or -1 with errno set.
using FileSync = std::function<int(int fd)>;

// Writes the file text atomically (temporary file, sync, rename, directory
// sync), leaving the file with mode 0600. When `path` is a symbolic link the
// link stays and its target is replaced, with the temporary file next to the
// target. The error text names `path` (and the target) with the system's error.
Status save_config(const Config& config, const std::string& path, const FileSync& sync = {});

// "kestrolux.json" in $HOME, or in the working directory when HOME is unset.
std::string config_path_from_environment();

// What start-up found in the settings file.
struct LoadedConfig {
    Config config;  // sanitized
    // Set when the file exists but could not be read: the system's error. Such
    // a file may hold settings this run never saw, so no save may replace it.
    std::optional<std::string> unreadable;
};

// The start-up load policy. Missing file: the defaults are written unrepaired.
// Unreadable file: logged, defaults, file untouched. Unparsable text (invalid
// UTF-8 included): logged, defaults, and the file is kept once as "<path>.bak".
// Temporary files that a save killed half-way left behind are removed first.
LoadedConfig load_startup_config(const std::string& path);

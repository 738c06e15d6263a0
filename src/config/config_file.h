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

// The largest settings file that is read: far above any real one, far below
// the board's memory.
inline constexpr size_t kMaxConfigFileSize = 1024 * 1024;

// Writes the file text atomically (temporary file, sync, rename, directory
// sync). When `path` is a symbolic link the link stays and its target is
// replaced, with the temporary file next to the target. The new file keeps the
// owner and group of the file it replaces, and its mode where that grants no
// more than 0600; otherwise, and for a new file, the mode is 0600. Anything but
// a regular file in its place is never replaced, nor is a file whose owner the
// new one could not keep; nothing is ever written in place. The error text
// names `path` (and the target) with the system's error and, where that does
// not say it, why.
Status save_config(const Config& config, const std::string& path, const FileSync& sync = {});

// "kestrolux.json" in $HOME, or in the working directory when HOME is unset.
std::string config_path_from_environment();

// What start-up found in the settings file.
struct LoadedConfig {
    Config config;  // sanitized
    // Set when the file is there but start-up could not use it, nor keep a
    // copy of it: why. Such a file may hold settings this run never saw, so no
    // save may replace it.
    std::optional<std::string> unreadable;
};

// The start-up load policy. Missing file: the defaults are written unrepaired.
// Unreadable file (no permission, no regular file, larger than
// kMaxConfigFileSize): logged, defaults, file untouched. Unparsable text
// (invalid UTF-8 included): logged, defaults, and the text is kept as a backup
// (see keep_backup_copy); where no backup can be kept the file counts as
// unreadable. Temporary files that a killed save left behind are removed
// first; those of a save still running (in another instance) are not.
LoadedConfig load_startup_config(const std::string& path);

#pragma once

#include <string>
#include <string_view>

#include "config/config.h"
#include "config/result.h"

// Reads one Config from JSON text (object form or list form). Keys it does not
// know are skipped, missing keys take their defaults. The error text names the
// first problem and where it was found ("... at line L column C"); it never
// quotes the input beyond the offending scalar. The record is not yet sanitized.
Result<Config> config_deserialize(std::string_view text);

// The file text: the 28 keys in field order, pretty-printed with two spaces.
std::string config_file_text(const Config& config);

// Writes the file text atomically (temporary file, fsync, rename, directory
// fsync), leaving the file with mode 0600. Returns the system's error on failure.
Status save_config(const Config& config, const std::string& path);

// "kestrolux.json" in $HOME, or in the working directory when HOME is unset.
std::string config_path_from_environment();

// The start-up load policy. Missing file: the defaults are written unrepaired.
// Unreadable file: defaults, file untouched. Unparsable text: logged, defaults,
// and the file is kept once as "<path>.bak". Always returns a sanitized record.
Config load_startup_config(const std::string& path);

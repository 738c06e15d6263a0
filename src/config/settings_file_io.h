#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

#include "config/config_file.h"
#include "core/result.h"

// What the settings file, its backups and its saves share.

// The system's text for an errno value and its number: "Is a directory (os error 21)".
std::string os_error_text(int code);

std::string directory_of(const std::string& path);
std::string file_name_of(const std::string& path);
// `name` in the directory that holds `path`.
std::string sibling_of(const std::string& path, const std::string& name);

// Nothing for a regular file; otherwise why such a thing is no settings file:
// "keine reguläre Datei (FIFO)", "(Gerätedatei)", "(Socket)", "(symbolischer
// Link)", and the system's EISDIR text for a directory.
std::optional<std::string> not_a_regular_file(mode_t mode);

bool write_all(int fd, std::string_view text);

// Flushes the directory that holds `path`, so that a new name in it lasts.
bool sync_directory_of(const std::string& path, const FileSync& sync = {});

// The file a save has to replace: `path` itself, or the file its chain of
// symbolic links ends in (a relative link counts from its own directory).
Result<std::string> save_target(const std::string& path);

enum class ReadOutcome { ok, missing, unreadable };

struct FileRead {
    ReadOutcome outcome = ReadOutcome::ok;
    std::string text;
    std::string error;  // why the file is unreadable
};

enum class Links { follow, refuse };

// Reads a settings file or a backup. Only a regular file of at most
// kMaxConfigFileSize bytes is read: a FIFO, a device, a directory or a larger
// file is unreadable, and nothing here waits for a writer or reads without end.
// With Links::refuse a symbolic link is unreadable as well.
FileRead read_settings_file(const std::string& path, Links links);

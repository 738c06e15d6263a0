#pragma once

#include <string>

#include "core/result.h"

// How many backups of files that did not parse are kept at most.
inline constexpr int kBackupSlots = 5;

// Keeps `text`, the content of the settings file at `path` that did not parse,
// as "<path>.bak", or, where that name is taken by anything else, as
// "<path>.bak.1" up to "<path>.bak.4". What is already there is never opened
// for writing, followed as a link or changed. Gives the name that holds the
// text once it is on the disk (written and synced, or found in a backup
// already); otherwise why no backup could be kept.
Result<std::string> keep_backup_copy(const std::string& path, const std::string& text);

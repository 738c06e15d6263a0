#pragma once

#include <filesystem>
#include <optional>
#include <string>

// The whole content of a small file such as a sysfs attribute, or nothing when
// it cannot be opened or read.
std::optional<std::string> read_small_file(const std::filesystem::path& path);

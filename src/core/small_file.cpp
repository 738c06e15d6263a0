/*
 * Reads a whole file in binary mode, so newlines are kept exactly.
 */
#include "core/small_file.h"

#include <fstream>
#include <iterator>

std::optional<std::string> read_small_file(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // An empty file gives an empty text, not nothing.
    if (file.bad()) return std::nullopt;
    return text;
}

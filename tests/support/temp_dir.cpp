/*
 * Gives each test a throwaway directory under /tmp and small helpers for reading, writing and
 * atomically replacing whole files.
 */
#include "temp_dir.h"

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

TempDir::TempDir() {
    std::string pattern = "/tmp/kestrolux-test-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    // Owner permissions are restored on the top directory only, so remove_all can delete its
    // entries even if a test took them away.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    // Errors are ignored so the destructor never throws.
    std::filesystem::remove_all(path_, ignored);
}

std::string read_file_text(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream buffer;
    buffer << file.rdbuf();
    return buffer.str();
}

void write_file_text(const std::string& path, const std::string& text) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
}

void replace_file_text(const std::string& path, const std::string& text) {
    // The temporary file sits in the same directory, so rename stays within one file system and
    // replaces the target in a single step.
    const std::string aside = path + ".new";
    write_file_text(aside, text);
    if (std::rename(aside.c_str(), path.c_str()) != 0) {
        throw std::runtime_error("cannot place " + path);
    }
}

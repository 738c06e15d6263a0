#include "config/save_leftovers.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <memory>
#include <string_view>
#include <vector>

#include "config/settings_file_io.h"
#include "core/file_descriptor.h"
#include "core/log_ring.h"

namespace {

constexpr std::string_view kTemporaryInfix = ".tmp-";
constexpr size_t kTemporarySuffixLength = 6;  // the XXXXXX of mkostemp
// A save takes its lock right after creating its file; an empty file younger
// than this may be one that is not locked yet.
constexpr time_t kUnlockedEmptyFileGrace = 60;

// "<name>.tmp-" and six characters of mkostemp's alphabet.
bool is_leftover_of(const std::string& name, const std::string& file_name) {
    const std::string prefix = file_name + std::string(kTemporaryInfix);
    if (name.size() != prefix.size() + kTemporarySuffixLength) return false;
    if (name.compare(0, prefix.size(), prefix) != 0) return false;
    for (size_t i = prefix.size(); i < name.size(); ++i) {
        char c = name[i];
        bool letter_or_digit =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!letter_or_digit) return false;
    }
    return true;
}

void remove_if_abandoned(const std::string& leftover) {
    // Nothing but a plain file is opened: opening a device can do something to it.
    struct stat named {};
    if (::lstat(leftover.c_str(), &named) != 0 || !S_ISREG(named.st_mode)) return;
    int fd = ::open(leftover.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return;
    FileDescriptor file(fd);
    // Held by a running save: not a leftover.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) return;
    if (info.st_size == 0 && std::time(nullptr) - info.st_mtime < kUnlockedEmptyFileGrace) return;
    // The name must still be the file that was locked.
    if (::lstat(leftover.c_str(), &named) != 0 || named.st_dev != info.st_dev ||
        named.st_ino != info.st_ino) {
        return;
    }
    if (::unlink(leftover.c_str()) == 0) {
        log_push("[config] Rest eines abgebrochenen Speicherns entfernt: " + leftover);
    }
}

}  // namespace

std::string save_temporary_template(const std::string& file) {
    return file + std::string(kTemporaryInfix) + "XXXXXX";
}

void remove_save_leftovers(const std::string& path) {
    std::vector<std::string> files = {path};
    if (auto target = save_target(path); target && target.value() != path) {
        files.push_back(target.value());
    }
    for (const std::string& file : files) {
        const std::string file_name = file_name_of(file);
        std::unique_ptr<DIR, int (*)(DIR*)> directory(::opendir(directory_of(file).c_str()),
                                                      ::closedir);
        if (!directory) continue;
        std::vector<std::string> leftovers;
        while (const dirent* entry = ::readdir(directory.get())) {
            if (is_leftover_of(entry->d_name, file_name)) {
                leftovers.push_back(sibling_of(file, entry->d_name));
            }
        }
        for (const std::string& leftover : leftovers) remove_if_abandoned(leftover);
    }
}

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "config/config_file.h"
#include "core/file_descriptor.h"
#include "core/log_ring.h"

namespace {

constexpr int kMaxLinkHops = 40;  // as the kernel allows before ELOOP
constexpr std::string_view kTemporaryInfix = ".tmp-";
constexpr size_t kTemporarySuffixLength = 6;  // the XXXXXX of mkostemp

std::string os_error_text(int code) {
    return std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")";
}

std::string directory_of(const std::string& path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string file_name_of(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// `name` in the directory that holds `path`.
std::string sibling_of(const std::string& path, const std::string& name) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? name : path.substr(0, slash + 1) + name;
}

bool write_all(int fd, const std::string& text) {
    size_t written = 0;
    while (written < text.size()) {
        ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        written += static_cast<size_t>(n);
    }
    return true;
}

enum class ReadOutcome { ok, missing, unreadable };

struct FileRead {
    ReadOutcome outcome = ReadOutcome::ok;
    std::string text;
    std::string error;  // the system's error when unreadable
};

FileRead read_text_file(const std::string& path) {
    FileRead read;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        read.outcome = errno == ENOENT ? ReadOutcome::missing : ReadOutcome::unreadable;
        read.error = os_error_text(errno);
        return read;
    }
    FileDescriptor file(fd);
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            read.outcome = ReadOutcome::unreadable;
            read.error = os_error_text(errno);
            read.text.clear();
            return read;
        }
        if (n == 0) break;
        read.text.append(buffer, static_cast<size_t>(n));
    }
    return read;
}

void keep_backup_copy(const std::string& path, const std::string& text) {
    std::string backup = path + ".bak";
    FileRead existing = read_text_file(backup);
    if (existing.outcome == ReadOutcome::ok && existing.text == text) return;
    int fd = ::open(backup.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return;
    FileDescriptor file(fd);
    ::fchmod(fd, 0600);
    if (write_all(fd, text) && ::fsync(fd) == 0 && file.close_checked()) {
        log_push("[config] Unlesbare Konfiguration gesichert als " + backup + ".");
    }
}

// The file a save has to replace: `path` itself, or the file its chain of
// symbolic links ends in (a relative link counts from its own directory).
// Replacing the link instead would cut it off from where the user keeps the
// file.
Result<std::string> save_target(const std::string& path) {
    std::string current = path;
    for (int hop = 0; hop < kMaxLinkHops; ++hop) {
        struct stat info {};
        if (::lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return current;
        std::string link(PATH_MAX, '\0');
        ssize_t length = ::readlink(current.c_str(), link.data(), link.size());
        if (length < 0) {
            return Error{"kann " + path + " nicht speichern (Link lesen): " + os_error_text(errno)};
        }
        link.resize(static_cast<size_t>(length));
        current = !link.empty() && link.front() == '/' ? link : sibling_of(current, link);
    }
    return Error{"kann " + path + " nicht speichern (Link auflösen): " + os_error_text(ELOOP)};
}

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

// A save that was killed between creating its temporary file and renaming it
// leaves "<file>.tmp-XXXXXX" behind. Only such files of this settings file
// (next to the link and next to its target) that are plain files of this user
// are removed.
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
        for (const std::string& leftover : leftovers) {
            struct stat info {};
            if (::lstat(leftover.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
                info.st_uid != ::geteuid()) {
                continue;
            }
            if (::unlink(leftover.c_str()) == 0) {
                log_push("[config] Rest eines abgebrochenen Speicherns entfernt: " + leftover);
            }
        }
    }
}

}  // namespace

Status save_config(const Config& config, const std::string& path, const FileSync& sync) {
    const std::string text = config_file_text(config);
    Result<std::string> target = save_target(path);
    if (!target) return target.error();
    const std::string& file = target.value();
    // Errors name the settings file (and where its link points), never the
    // temporary name, which means nothing to the user.
    const std::string shown = file == path ? path : path + " (Ziel " + file + ")";
    auto failure = [&](const char* step, int code) {
        return Error{"kann " + shown + " nicht speichern (" + step + "): " + os_error_text(code)};
    };
    auto flush = [&](int fd) { return sync ? sync(fd) : ::fsync(fd); };

    std::string temporary = file + std::string(kTemporaryInfix) + "XXXXXX";
    int fd = ::mkostemp(temporary.data(), O_CLOEXEC);  // mode 0600
    if (fd < 0) return failure("anlegen", errno);
    FileDescriptor handle(fd);
    auto fail = [&](const char* step) {
        int code = errno;
        handle.reset();
        ::unlink(temporary.c_str());
        return failure(step, code);
    };
    if (::fchmod(fd, 0600) != 0) return fail("chmod");
    if (!write_all(fd, text)) return fail("schreiben");
    if (flush(fd) != 0) return fail("fsync");
    if (!handle.close_checked()) return fail("schließen");
    if (::rename(temporary.c_str(), file.c_str()) != 0) return fail("umbenennen");
    int dir_fd = ::open(directory_of(file).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd >= 0) {
        FileDescriptor directory(dir_fd);
        flush(dir_fd);
    }
    return ok_status();
}

std::string config_path_from_environment() {
    const char* home = std::getenv("HOME");
    if (home == nullptr) return "kestrolux.json";
    std::string path = home;
    if (!path.empty() && path.back() != '/') path += '/';
    return path + "kestrolux.json";
}

LoadedConfig load_startup_config(const std::string& path) {
    remove_save_leftovers(path);
    LoadedConfig loaded{config_default(), std::nullopt};
    FileRead read = read_text_file(path);
    switch (read.outcome) {
        case ReadOutcome::missing:
            (void)save_config(loaded.config, path);
            break;
        case ReadOutcome::unreadable:
            log_push("[config] Konnte " + path + " nicht lesen: " + read.error +
                     ", nutze Defaults.");
            loaded.unreadable = read.error;
            break;
        case ReadOutcome::ok:
            // Text that is not UTF-8 (a Latin-1 editor) fails in the reader like
            // any other text that does not parse, with its place in the message.
            if (auto parsed = config_deserialize(read.text)) {
                loaded.config = parsed.value();
            } else {
                log_push("[config] Konnte " + path + " nicht parsen (" + parsed.error().text +
                         "), nutze Defaults.");
                keep_backup_copy(path, read.text);
            }
            break;
    }
    sanitize_config(loaded.config);
    log_push("[main] Config: " + path);
    return loaded;
}

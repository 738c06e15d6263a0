#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "config/config_file.h"
#include "config/file_descriptor.h"
#include "config/log_ring.h"
#include "config/utf8.h"

namespace {

Error system_error(const std::string& what) {
    int code = errno;
    return Error{what + ": " + std::strerror(code) + " (os error " + std::to_string(code) + ")"};
}

std::string directory_of(const std::string& path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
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

ReadOutcome read_text_file(const std::string& path, std::string& out) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? ReadOutcome::missing : ReadOutcome::unreadable;
    FileDescriptor file(fd);
    std::string text;
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return ReadOutcome::unreadable;
        }
        if (n == 0) break;
        text.append(buffer, static_cast<size_t>(n));
    }
    out = std::move(text);
    return ReadOutcome::ok;
}

void keep_backup_copy(const std::string& path, const std::string& text) {
    std::string backup = path + ".bak";
    std::string existing;
    if (read_text_file(backup, existing) == ReadOutcome::ok && existing == text) return;
    int fd = ::open(backup.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return;
    FileDescriptor file(fd);
    ::fchmod(fd, 0600);
    if (write_all(fd, text) && ::fsync(fd) == 0 && file.close_checked()) {
        log_push("[config] Unlesbare Konfiguration gesichert als " + backup + ".");
    }
}

}  // namespace

Status save_config(const Config& config, const std::string& path) {
    const std::string text = config_file_text(config);
    const std::string directory = directory_of(path);
    std::string temporary = path + ".tmp-XXXXXX";
    int fd = ::mkostemp(temporary.data(), O_CLOEXEC);  // mode 0600
    if (fd < 0) return system_error("kann " + temporary + " nicht anlegen");
    FileDescriptor file(fd);
    auto fail = [&](const std::string& what) {
        Error error = system_error(what);
        ::unlink(temporary.c_str());
        return error;
    };
    if (::fchmod(fd, 0600) != 0) return fail("chmod");
    if (!write_all(fd, text)) return fail("write");
    if (::fsync(fd) != 0) return fail("fsync");
    if (!file.close_checked()) return fail("close");
    if (::rename(temporary.c_str(), path.c_str()) != 0) return fail("rename");
    int dir_fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd >= 0) {
        FileDescriptor dir(dir_fd);
        ::fsync(dir_fd);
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

Config load_startup_config(const std::string& path) {
    Config config = config_default();
    std::string text;
    switch (read_text_file(path, text)) {
        case ReadOutcome::missing:
            (void)save_config(config, path);
            break;
        case ReadOutcome::unreadable:
            break;
        case ReadOutcome::ok:
            if (!is_valid_utf8(text)) break;
            if (auto parsed = config_deserialize(text)) {
                config = parsed.value();
            } else {
                log_push("[config] Konnte " + path + " nicht parsen (" + parsed.error().text +
                         "), nutze Defaults.");
                keep_backup_copy(path, text);
            }
            break;
    }
    sanitize_config(config);
    log_push("[main] Config: " + path);
    return config;
}

/*
 * Low-level file helpers for the settings file. They split paths into directory, name and sibling,
 * and turn errno codes and file types into error text. They also write a buffer completely, sync a
 * directory, and resolve a symbolic-link chain to the file a save should replace.
 * read_settings_file reads only a regular file of at most kMaxConfigFileSize bytes. It checks the
 * path before opening and the opened descriptor after. Only ENOENT counts as a missing file; every
 * other failure is reported as unreadable with a message.
 */
#include "config/settings_file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "core/errno_text.h"
#include "core/file_descriptor.h"

namespace {

constexpr int kMaxLinkHops = 40;  // as the kernel allows before ELOOP

FileRead unreadable(std::string error) {
    return FileRead{ReadOutcome::unreadable, {}, std::move(error)};
}

// Only ENOENT means "missing"; permission errors and the like are "unreadable".
FileRead failed_call(int code) {
    if (code == ENOENT) return FileRead{ReadOutcome::missing, {}, os_error_text(code)};
    return unreadable(os_error_text(code));
}

// Integer division gives whole MiB for the message.
std::string too_large_text() {
    return "größer als " + std::to_string(kMaxConfigFileSize / (1024 * 1024)) + " MiB";
}

}  // namespace

std::string os_error_text(int code) {
    return errno_text(code) + " (os error " + std::to_string(code) + ")";
}

// "a/b" gives "a", "/x" gives "/", and "x" gives "." for the current directory.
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

// The name replaces the last path component: "dir/cfg" and "cfg.tmp-x" give "dir/cfg.tmp-x"; with
// no slash, the name alone is used, relative to the current directory.
std::string sibling_of(const std::string& path, const std::string& name) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? name : path.substr(0, slash + 1) + name;
}

std::optional<std::string> not_a_regular_file(mode_t mode) {
    if (S_ISREG(mode)) return std::nullopt;
    if (S_ISDIR(mode)) return os_error_text(EISDIR);
    if (S_ISFIFO(mode)) return "keine reguläre Datei (FIFO)";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "keine reguläre Datei (Gerätedatei)";
    if (S_ISSOCK(mode)) return "keine reguläre Datei (Socket)";
    if (S_ISLNK(mode)) return "keine reguläre Datei (symbolischer Link)";
    return "keine reguläre Datei";
}

// Short writes continue from where they stopped, and an interrupted call is retried; any other
// error gives false.
bool write_all(int fd, std::string_view text) {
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

bool sync_directory_of(const std::string& path, const FileSync& sync) {
    int fd = ::open(directory_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    FileDescriptor directory(fd);
    // An injected sync, when given, is called instead of fsync on the directory descriptor.
    return (sync ? sync(fd) : ::fsync(fd)) == 0;
}

Result<std::string> save_target(const std::string& path) {
    std::string current = path;
    for (int hop = 0; hop < kMaxLinkHops; ++hop) {
        struct stat info {};
        // A path that cannot be examined, for example one that does not exist, is taken as the
        // target itself.
        if (::lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return current;
        std::string link(PATH_MAX, '\0');
        ssize_t length = ::readlink(current.c_str(), link.data(), link.size());
        if (length < 0) {
            return Error{"kann " + path + " nicht speichern (Link lesen): " + os_error_text(errno)};
        }
        link.resize(static_cast<size_t>(length));
        // A relative link resolves against the link's own directory: "/home/u/cfg" pointing at
        // "conf/real" becomes "/home/u/conf/real".
        current = !link.empty() && link.front() == '/' ? link : sibling_of(current, link);
    }
    return Error{"kann " + path + " nicht speichern (Link auflösen): " + os_error_text(ELOOP)};
}

FileRead read_settings_file(const std::string& path, Links links) {
    // Looked at before opening: opening a FIFO waits for a writer, and opening
    // a device can already do something to it.
    struct stat info {};
    int looked =
        links == Links::follow ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info);
    // With Links::follow, a link's target is examined; with Links::refuse, the link itself is, and
    // a link is then rejected as not a regular file.
    if (looked != 0) return failed_call(errno);
    if (auto kind = not_a_regular_file(info.st_mode)) return unreadable(*kind);
    if (info.st_size > static_cast<off_t>(kMaxConfigFileSize)) {
        return unreadable(too_large_text() + " (" + std::to_string(info.st_size) + " Bytes)");
    }

    // The path may have changed in between: the open never waits and never
    // takes a terminal, and the file opened is looked at again.
    int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    if (links == Links::refuse) flags |= O_NOFOLLOW;
    int fd = ::open(path.c_str(), flags);
    if (fd < 0) {
        // O_NOFOLLOW fails with ELOOP when the last component is a link, so this is reported as a
        // symbolic link.
        if (errno == ELOOP && links == Links::refuse)
            return unreadable(*not_a_regular_file(S_IFLNK));
        return failed_call(errno);
    }
    FileDescriptor file(fd);
    if (::fstat(fd, &info) != 0) return unreadable(os_error_text(errno));
    if (auto kind = not_a_regular_file(info.st_mode)) return unreadable(*kind);

    // A file that grows while it is read stops at the limit all the same.
    FileRead read;
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return unreadable(os_error_text(errno));
        }
        if (n == 0) break;
        read.text.append(buffer, static_cast<size_t>(n));
        // The limit is checked after each chunk, so a file that grows after the size check still
        // fails once its text passes kMaxConfigFileSize.
        if (read.text.size() > kMaxConfigFileSize) {
            return unreadable(too_large_text());
        }
    }
    return read;
}

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "config/config_backup.h"
#include "config/config_file.h"
#include "config/save_leftovers.h"
#include "config/settings_file_io.h"
#include "core/file_descriptor.h"
#include "core/log_ring.h"

namespace {

// The permissions a save gives the new file: the old ones where they grant
// nothing beyond reading and writing by the owner (a read-only 0400 stays
// 0400), else 0600, since the file holds the token.
mode_t kept_mode(mode_t old_mode) {
    const mode_t permissions = old_mode & 07777;
    return (permissions & ~mode_t{0600}) == 0 ? permissions : 0600;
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

    // The file there now hands its owner and mode on to the new one; anything
    // but a plain file (a device, a FIFO) is never replaced.
    struct stat existing {};
    const bool exists = ::lstat(file.c_str(), &existing) == 0;
    if (!exists && errno != ENOENT) return failure("prüfen", errno);
    if (exists) {
        if (auto kind = not_a_regular_file(existing.st_mode)) {
            return Error{"kann " + shown + " nicht speichern: " + *kind +
                         ", sie wird nicht ersetzt"};
        }
    }

    std::string temporary = save_temporary_template(file);
    int fd = ::mkostemp(temporary.data(), O_CLOEXEC);  // mode 0600
    if (fd < 0) {
        const int code = errno;
        Error error = failure("anlegen", code);
        if (exists && (code == EACCES || code == EPERM)) {
            error.text += " – der Ordner " + directory_of(file) +
                          " ist nicht beschreibbar, und an Ort und Stelle wird die Datei nie "
                          "überschrieben (ein Abbruch ließe sie halb geschrieben zurück)";
        }
        return error;
    }
    FileDescriptor handle(fd);
    auto fail = [&](const char* step) {
        const int code = errno;
        handle.reset();
        ::unlink(temporary.c_str());
        return failure(step, code);
    };
    // Locked before the first byte, so that another instance starting up
    // leaves this file alone. The lock belongs to the open file: a second
    // descriptor keeps it past the close below, until the rename is done.
    if (::flock(fd, LOCK_EX) != 0) return fail("sperren");
    FileDescriptor lock(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
    if (!lock.valid()) return fail("sperren");

    if (exists) {
        struct stat fresh {};
        if (::fstat(fd, &fresh) != 0) return fail("prüfen");
        const bool other_owner = fresh.st_uid != existing.st_uid;
        if (other_owner || fresh.st_gid != existing.st_gid) {
            // A group this user may not give is let go (the mode grants it
            // nothing); the owner is not: a file of this user in its place
            // would lock the owner out.
            if (::fchown(fd, existing.st_uid, existing.st_gid) != 0 && other_owner) {
                Error error = fail("chown");
                error.text += " – die Datei gehört der Benutzer-ID " +
                              std::to_string(existing.st_uid) + ", eine neue Datei gehörte " +
                              "der Benutzer-ID " + std::to_string(fresh.st_uid);
                return error;
            }
        }
    }
    if (::fchmod(fd, exists ? kept_mode(existing.st_mode) : 0600) != 0) return fail("chmod");
    if (!write_all(fd, text)) return fail("schreiben");
    if (flush(fd) != 0) return fail("fsync");
    if (!handle.close_checked()) return fail("schließen");
    if (::rename(temporary.c_str(), file.c_str()) != 0) return fail("umbenennen");
    sync_directory_of(file, sync);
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
    FileRead read = read_settings_file(path, Links::follow);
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
                // The next save replaces the file: only once its text is kept elsewhere.
                if (auto kept = keep_backup_copy(path, read.text); !kept) {
                    log_push("[config] Sicherung von " + path + " fehlgeschlagen (" +
                             kept.error().text +
                             "): Datei bleibt unverändert, Speichern gesperrt.");
                    loaded.unreadable =
                        parsed.error().text + "; Sicherung fehlgeschlagen: " + kept.error().text;
                }
            }
            break;
    }
    sanitize_config(loaded.config);
    log_push("[main] Config: " + path);
    return loaded;
}

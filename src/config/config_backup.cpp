#include "config/config_backup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "config/settings_file_io.h"
#include "core/file_descriptor.h"
#include "core/log_ring.h"

namespace {

std::string backup_name(const std::string& path, int slot) {
    return slot == 0 ? path + ".bak" : path + ".bak." + std::to_string(slot);
}

// Fills the backup just created as `fd`. A backup that cannot be finished is
// removed again, so that its name never holds half a text.
Status fill_backup(FileDescriptor file, const std::string& name, const std::string& text) {
    auto fail = [&](int code) {
        file.reset();
        ::unlink(name.c_str());
        return Error{name + ": " + os_error_text(code)};
    };
    if (!write_all(file.get(), text) || ::fsync(file.get()) != 0) return fail(errno);
    if (!file.close_checked()) return fail(errno);
    if (!sync_directory_of(name)) return Error{name + " (Ordner): " + os_error_text(errno)};
    return ok_status();
}

}  // namespace

Result<std::string> keep_backup_copy(const std::string& path, const std::string& text) {
    for (int slot = 0; slot < kBackupSlots; ++slot) {
        const std::string name = backup_name(path, slot);
        FileRead existing = read_settings_file(name, Links::refuse);
        if (existing.outcome == ReadOutcome::ok && existing.text == text) {
            log_push("[config] Unlesbare Konfiguration bereits gesichert als " + name + ".");
            return name;
        }
        // An older backup, or whatever else has this name, stays as it is.
        if (existing.outcome != ReadOutcome::missing) continue;
        int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;  // made by someone else just now
            return Error{name + ": " + os_error_text(errno)};
        }
        if (Status kept = fill_backup(FileDescriptor(fd), name, text); !kept) return kept.error();
        log_push("[config] Unlesbare Konfiguration gesichert als " + name + ".");
        return name;
    }
    return Error{"keine freie Sicherungsdatei, " + backup_name(path, 0) + " bis " +
                 backup_name(path, kBackupSlots - 1) + " sind belegt"};
}

/*
 * Runs the program's own start-up and save path against what can be found at the settings path.
 * The cases cover broken JSON, special and oversized files, links, unwritable folders, files of
 * other users and leftover temporary files, plus saves racing a slow disk or a second start-up.
 * Each test builds its scene in a TempDir and calls load_startup_config. It builds a SharedState
 * from the result and saves through store_config or apply_web_config. It then checks the logged
 * lines, the error text, the web answer and the exact set of names left in the directory. When run
 * as root, permission cases change to the nobody user in a forked child.
 */
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <set>
#include <thread>

#include "config/config_backup.h"
#include "config/config_file.h"
#include "core/log_ring.h"
#include "held_sync.h"
#include "temp_dir.h"
#include "wait_until.h"
#include "web/apply_config.h"
#include "web/json_responses.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// True when some line in the current log snapshot equals the given one exactly; a line that only
// starts with it does not count.
bool logged(const std::string& line) {
    for (const auto& entry : log_snapshot()) {
        if (entry.line == line) return true;
    }
    return false;
}

// The text with {path} and {dir} filled in.
std::string with_path(std::string text, const std::string& path, const TempDir& dir) {
    // Every occurrence is replaced, {path} before {dir}. Expected texts are written this way
    // because the path and the TempDir are only known once the case runs.
    for (auto [placeholder, value] : {std::pair<std::string, std::string>{"{path}", path},
                                      std::pair<std::string, std::string>{"{dir}", dir.path()}}) {
        for (size_t at; (at = text.find(placeholder)) != std::string::npos;) {
            text.replace(at, placeholder.size(), value);
        }
    }
    return text;
}

// Lists only the top level, by file name. Tests compare it with an exact set, so any extra backup
// or temporary file fails them.
std::set<std::string> names_in(const std::string& directory) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// Uses lstat, so a symbolic link reports its own type rather than its target's. A failed call is
// recorded and returns the zeroed mode.
mode_t mode_of(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode;
}

// Opening a FIFO for reading waits for a writer. This writer comes after a
// while, so that a start-up that waits fails the test instead of hanging it.
void come_to_a_waiting_reader(const std::string& fifo) {
    // The thread is detached so the test never waits for it. A non-blocking open for writing fails
    // when no reader is waiting, and the thread then simply ends.
    std::thread([fifo] {
        std::this_thread::sleep_for(5s);
        int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) ::close(fd);
    }).detach();
}

// Invalid JSON because of the trailing comma. kBrokenError is the parser's message for it, which
// blocked saves must quote.
const std::string kBroken = "{\"fft_size\": 4096,}";
const std::string kBrokenError = "trailing comma at line 1 column 19";

// Puts kBroken at the settings path and returns that path.
std::string with_broken_file(const TempDir& dir) {
    write_file_text(dir.file("kestrolux.json"), kBroken);
    return dir.file("kestrolux.json");
}

// Parses the file as a config. A failure is recorded and yields a default Config, so the
// comparisons that follow fail rather than crash.
Config config_in(const std::string& path) {
    auto read = config_deserialize(read_file_text(path));
    EXPECT_TRUE(read.ok()) << path << ": " << (read.ok() ? "" : read.error().text);
    return read.ok() ? read.value() : Config{};
}

// Start-up as the program runs it, then one change saved the way every save goes.
struct StartAndSave {
    // What start-up found, including its reason when the file could not be used.
    LoadedConfig loaded;
    SharedStatePtr shared;
    // The save's status, and the web answer made from it.
    Status saved = ok_status();
    WebResponse answer;
};

// The device list is empty since no case here selects a device. -77 is in no prepared file, so
// finding it on disk or in memory shows that this save happened.
StartAndSave start_and_save(const std::string& path) {
    StartAndSave run;
    run.loaded = load_startup_config(path);
    // The unreadable reason is handed on, which is what makes the save refuse to overwrite such a
    // file.
    run.shared = std::make_shared<SharedState>(path, run.loaded.config, std::vector<std::string>{},
                                               run.loaded.unreadable);
    run.saved = store_config(*run.shared, [](Config& c) { c.db_floor = -77.0f; });
    run.answer = config_saved_answer(run.saved);
    return run;
}

// One layout at the settings path, with what start-up and one save must make of it.
struct FileFault {
    const char* name;
    // Lays out the directory and gives the settings path.
    std::function<std::string(const TempDir&)> prepare;
    // The line start-up logs about the file ("" for none); see with_path.
    std::string start_line;
    // Whether start-up reports the file as unreadable; every such case expects the save to be
    // refused.
    bool unreadable_at_start = false;
    // Start of the save's error text; "" when the save succeeds.
    std::string save_error;
    // What is on disk afterwards.
    std::function<void(const TempDir&, const std::string& path)> on_disk;
};

TEST(SettingsFile, FaultsNeverCostTheUsersFile) {
    const std::string latin1 =
        "{\"ha_url\": \"K\xfc"
        "che\", \"db_floor\": -50}";
    const std::string linked = "{\"ha_url\": \"\", \"db_floor\": -60}";
    const FileFault faults[] = {
        {"invalid UTF-8 from a Latin-1 editor",
         [&](const TempDir& dir) {
             // A file that fails to parse but can be backed up is not unreadable. Its bytes go to
             // .bak unchanged, and the save then replaces it.
             write_file_text(dir.file("kestrolux.json"), latin1);
             return dir.file("kestrolux.json");
         },
         "[config] Konnte {path} nicht parsen (invalid UTF-8 in string at line 1 column 14), "
         "nutze Defaults.",
         false, "",
         [&](const TempDir&, const std::string& path) {
             EXPECT_EQ(read_file_text(path + ".bak"), latin1);
             EXPECT_EQ(config_in(path).db_floor, -77.0f);
         }},
        {"a broken file next to an older backup of other text",
         [](const TempDir& dir) {
             // .bak already holds other text, so the backup takes the next name, .bak.1, and the
             // older backup stays as it was.
             write_file_text(dir.file("kestrolux.json.bak"), "older");
             return with_broken_file(dir);
         },
         "[config] Unlesbare Konfiguration gesichert als {path}.bak.1.", false, "",
         [](const TempDir&, const std::string& path) {
             EXPECT_EQ(read_file_text(path + ".bak"), "older");
             EXPECT_EQ(read_file_text(path + ".bak.1"), kBroken);
             EXPECT_EQ(config_in(path).db_floor, -77.0f);
         }},
        {"a broken file whose backup name is taken by a directory",
         [](const TempDir& dir) {
             // A directory on .bak is skipped, neither removed nor written into.
             fs::create_directory(dir.file("kestrolux.json.bak"));
             return with_broken_file(dir);
         },
         "[config] Unlesbare Konfiguration gesichert als {path}.bak.1.", false, "",
         [](const TempDir&, const std::string& path) {
             EXPECT_TRUE(fs::is_directory(path + ".bak"));
             EXPECT_EQ(read_file_text(path + ".bak.1"), kBroken);
         }},
        {"a broken file whose backup name is a link to another file",
         [](const TempDir& dir) {
             // A link on .bak must not be followed: the victim keeps its text and its 0644 mode,
             // and the backup goes to .bak.1.
             write_file_text(dir.file("victim.txt"), "victim");
             ::chmod(dir.file("victim.txt").c_str(), 0644);
             fs::create_symlink("victim.txt", dir.file("kestrolux.json.bak"));
             return with_broken_file(dir);
         },
         "[config] Unlesbare Konfiguration gesichert als {path}.bak.1.", false, "",
         [](const TempDir& dir, const std::string& path) {
             EXPECT_EQ(read_file_text(dir.file("victim.txt")), "victim");
             EXPECT_EQ(mode_of(dir.file("victim.txt")) & 07777, 0644u);
             EXPECT_TRUE(fs::is_symlink(path + ".bak"));
             EXPECT_EQ(read_file_text(path + ".bak.1"), kBroken);
         }},
        {"a broken file that an earlier start kept already",
         [](const TempDir& dir) {
             // A .bak with the same bytes counts as the backup already made. Nothing new is
             // written, and only the file and .bak remain.
             write_file_text(dir.file("kestrolux.json.bak"), kBroken);
             return with_broken_file(dir);
         },
         "[config] Unlesbare Konfiguration bereits gesichert als {path}.bak.", false, "",
         [](const TempDir& dir, const std::string& path) {
             EXPECT_EQ(read_file_text(path + ".bak"), kBroken);
             EXPECT_EQ(names_in(dir.path()),
                       (std::set<std::string>{"kestrolux.json", "kestrolux.json.bak"}));
         }},
        {"a broken file with every backup name taken",
         [](const TempDir& dir) {
             // Fills .bak and .bak.1 up to .bak.(kBackupSlots-1). The expected texts end at .bak.4
             // and expect six names, so they hold for kBackupSlots equal to 5. With no name free,
             // the file counts as unreadable.
             write_file_text(dir.file("kestrolux.json.bak"), "older 0");
             for (int slot = 1; slot < kBackupSlots; ++slot) {
                 write_file_text(dir.file("kestrolux.json.bak." + std::to_string(slot)),
                                 "older " + std::to_string(slot));
             }
             return with_broken_file(dir);
         },
         "[config] Sicherung von {path} fehlgeschlagen (keine freie Sicherungsdatei, {path}.bak "
         "bis {path}.bak.4 sind belegt): Datei bleibt unverändert, Speichern gesperrt.",
         true,
         "kann {path} nicht speichern: die Datei war beim Start nicht lesbar (" + kBrokenError +
             "; Sicherung fehlgeschlagen: keine freie Sicherungsdatei, {path}.bak bis {path}.bak.4 "
             "sind belegt) und bleibt unverändert",
         [](const TempDir& dir, const std::string& path) {
             // Neither the broken file nor any older backup is replaced, and nothing is added.
             EXPECT_EQ(read_file_text(path), kBroken);
             EXPECT_EQ(read_file_text(path + ".bak"), "older 0");
             EXPECT_EQ(read_file_text(path + ".bak.4"), "older 4");
             EXPECT_EQ(names_in(dir.path()).size(), 6u);
         }},
        {"a FIFO in the file's place",
         [](const TempDir& dir) {
             ::mkfifo(dir.file("kestrolux.json").c_str(), 0600);
             // A FIFO is no regular file, so start-up must refuse it and leave it in place without
             // a backup.
             come_to_a_waiting_reader(dir.file("kestrolux.json"));
             return dir.file("kestrolux.json");
         },
         "[config] Konnte {path} nicht lesen: keine reguläre Datei (FIFO), nutze Defaults.", true,
         "kann {path} nicht speichern: die Datei war beim Start nicht lesbar (keine reguläre Datei "
         "(FIFO)) und bleibt unverändert",
         [](const TempDir& dir, const std::string& path) {
             EXPECT_TRUE(S_ISFIFO(mode_of(path)));
             EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"kestrolux.json"});
         }},
        {"a device in the file's place",
         [](const TempDir& dir) {
             // A null device of its own where the test may make one; a link to
             // the system's otherwise.
             if (::mknod(dir.file("kestrolux.json").c_str(), S_IFCHR | 0600, makedev(1, 3)) != 0) {
                 // mknod of a device needs privileges. Without them, a link to /dev/null puts a
                 // character device at the path too, which is why the check below uses stat and
                 // follows the link.
                 fs::create_symlink("/dev/null", dir.file("kestrolux.json"));
             }
             return dir.file("kestrolux.json");
         },
         "[config] Konnte {path} nicht lesen: keine reguläre Datei (Gerätedatei), nutze Defaults.",
         true,
         "kann {path} nicht speichern: die Datei war beim Start nicht lesbar (keine reguläre Datei "
         "(Gerätedatei)) und bleibt unverändert",
         [](const TempDir& dir, const std::string& path) {
             struct stat info {};
             ASSERT_EQ(::stat(path.c_str(), &info), 0);
             EXPECT_TRUE(S_ISCHR(info.st_mode));
             EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"kestrolux.json"});
         }},
        {"a file larger than any settings file",
         [](const TempDir& dir) {
             // 2 << 20 spaces inside braces make 2097152 + 2 = 2097154 bytes, the size the log
             // line quotes.
             write_file_text(dir.file("kestrolux.json"), "{" + std::string(2 << 20, ' ') + "}");
             return dir.file("kestrolux.json");
         },
         "[config] Konnte {path} nicht lesen: größer als 1 MiB (2097154 Bytes), nutze Defaults.",
         true,
         "kann {path} nicht speichern: die Datei war beim Start nicht lesbar (größer als 1 MiB "
         "(2097154 Bytes)) und bleibt unverändert",
         [](const TempDir& dir, const std::string& path) {
             EXPECT_EQ(fs::file_size(path), (2u << 20) + 2);
             EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"kestrolux.json"});
         }},
        {"exists but cannot be read (a directory in its place)",
         [](const TempDir& dir) {
             // A directory fails at the read itself, and the OS error text is passed through.
             fs::create_directory(dir.file("kestrolux.json"));
             return dir.file("kestrolux.json");
         },
         "[config] Konnte {path} nicht lesen: Is a directory (os error 21), nutze Defaults.", true,
         "kann {path} nicht speichern: die Datei war beim Start nicht lesbar (Is a directory (os "
         "error 21)) und bleibt unverändert",
         [](const TempDir& dir, const std::string& path) {
             EXPECT_TRUE(fs::is_directory(path));
             EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"kestrolux.json"});
         }},
        {"symbolic link into another directory, with leftovers next to link and target",
         [&](const TempDir& dir) {
             // Leftovers sit beside both the link and its target, and both are gone afterwards.
             // The start line checked is the one for the leftover beside the link.
             fs::create_directory(dir.file("conf"));
             write_file_text(dir.file("conf/real.json"), linked);
             write_file_text(dir.file("conf/real.json.tmp-QQ12qq"), "half");
             write_file_text(dir.file("kestrolux.json.tmp-LL34ll"), "half");
             fs::create_symlink("conf/real.json", dir.file("kestrolux.json"));
             return dir.file("kestrolux.json");
         },
         "[config] Rest eines abgebrochenen Speicherns entfernt: {path}.tmp-LL34ll", false, "",
         [](const TempDir& dir, const std::string& path) {
             // The save writes through the link: the link keeps its relative target, and the new
             // record lands in conf/real.json.
             ASSERT_TRUE(fs::is_symlink(path));
             EXPECT_EQ(fs::read_symlink(path), "conf/real.json");
             EXPECT_EQ(config_in(dir.file("conf/real.json")).db_floor, -77.0f);
             EXPECT_EQ(names_in(dir.file("conf")), std::set<std::string>{"real.json"});
             EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"conf", "kestrolux.json"}));
         }},
        {"symbolic link to a file that is not there yet",
         [](const TempDir& dir) {
             // A link to a file that does not exist yet is no fault: the save creates the target
             // and keeps the link.
             fs::create_directory(dir.file("conf"));
             fs::create_symlink(dir.file("conf/new.json"), dir.file("kestrolux.json"));
             return dir.file("kestrolux.json");
         },
         "", false, "",
         [](const TempDir& dir, const std::string& path) {
             EXPECT_TRUE(fs::is_symlink(path));
             EXPECT_EQ(config_in(dir.file("conf/new.json")).db_floor, -77.0f);
         }},
        {"symbolic link into a directory that is gone",
         [](const TempDir& dir) {
             // Here the target's directory is missing, so the save fails with an error that names
             // both the link and the resolved target.
             fs::create_symlink("gone/real.json", dir.file("kestrolux.json"));
             return dir.file("kestrolux.json");
         },
         "", false,
         "kann {path} (Ziel {dir}/gone/real.json) nicht speichern (anlegen): No such file or "
         "directory (os error 2)",
         [](const TempDir&, const std::string& path) { EXPECT_TRUE(fs::is_symlink(path)); }},
        {"directory that nobody may create files in",
         [](const TempDir&) { return std::string("/proc/kestrolux-test.json"); }, "", false,
         "kann {path} nicht speichern (anlegen): ",
         [](const TempDir&, const std::string& path) { EXPECT_FALSE(fs::exists(path)); }},
        {"leftovers of saves that were killed half-way",
         [](const TempDir& dir) {
             // Only kestrolux.json.tmp- followed by six letters or digits counts as a leftover
             // here. A shorter suffix, an extra extension, another file's prefix or a directory is
             // left alone.
             write_file_text(dir.file("kestrolux.json"), "{\"ha_url\": \"\"}");
             for (const char* name :
                  {"kestrolux.json.tmp-A4LwSS", "kestrolux.json.tmp-0aZ9yy",  // removed
                   "kestrolux.json.tmp-abc", "kestrolux.json.tmp-A4LwSS.x",   // other names
                   "other.json.tmp-ABCDEF"}) {
                 write_file_text(dir.file(name), "{");
             }
             fs::create_directory(dir.file("kestrolux.json.tmp-DIRDIR"));  // not a file
             // Empty: a save that has just made its file and not yet locked it
             // (kept), or one killed right then long ago (removed).
             write_file_text(dir.file("kestrolux.json.tmp-JustMk"), "");
             // Backdated five minutes, so this empty file is taken as stale and removed, while the
             // fresh empty one stays.
             write_file_text(dir.file("kestrolux.json.tmp-OldMk0"), "");
             fs::last_write_time(dir.file("kestrolux.json.tmp-OldMk0"),
                                 fs::file_time_type::clock::now() - std::chrono::minutes(5));
             return dir.file("kestrolux.json");
         },
         "[config] Rest eines abgebrochenen Speicherns entfernt: {path}.tmp-OldMk0", false, "",
         [](const TempDir& dir, const std::string&) {
             // Of the leftovers, only the two non-empty six-character ones and the stale empty one
             // are gone.
             EXPECT_EQ(
                 names_in(dir.path()),
                 (std::set<std::string>{"kestrolux.json", "kestrolux.json.tmp-abc",
                                        "kestrolux.json.tmp-A4LwSS.x", "other.json.tmp-ABCDEF",
                                        "kestrolux.json.tmp-DIRDIR", "kestrolux.json.tmp-JustMk"}));
         }},
    };
    // Each fault gets its own directory, and a save is attempted whatever start-up found.
    for (const FileFault& fault : faults) {
        SCOPED_TRACE(fault.name);
        TempDir dir;
        const std::string path = fault.prepare(dir);
        StartAndSave run = start_and_save(path);

        // A case without a start line checks no log line.
        if (!fault.start_line.empty()) {
            EXPECT_TRUE(logged(with_path(fault.start_line, path, dir)));
        }
        EXPECT_EQ(run.loaded.unreadable.has_value(), fault.unreadable_at_start);
        // The settings stay live whatever the disk says.
        EXPECT_EQ(run.shared->config.copy().db_floor, -77.0f);
        // On success the answer is a plain ok, and the save's log line is the newest.
        if (fault.save_error.empty()) {
            EXPECT_TRUE(run.saved.ok()) << run.saved.error().text;
            EXPECT_EQ(run.answer.body, R"({"ok":true})");
            EXPECT_EQ(log_snapshot().back().line, "[web] Konfiguration gespeichert.");
        } else {
            ASSERT_FALSE(run.saved.ok());
            const std::string error = run.saved.error().text;
            // The error must start with the expected text, so the OS message after it may vary. It
            // must never name a temporary file.
            EXPECT_EQ(error.rfind(with_path(fault.save_error, path, dir), 0), 0u) << error;
            EXPECT_EQ(error.find(".tmp-"), std::string::npos) << error;
            // A refused save is an HTTP 500 whose JSON body and log line both carry the full
            // error.
            EXPECT_EQ(run.answer.status, 500);
            EXPECT_EQ(run.answer.body, error_json("Config speichern fehlgeschlagen: " + error));
            EXPECT_EQ(log_snapshot().back().line,
                      "[web] Config speichern fehlgeschlagen (" + path + "): " + error);
        }
        fault.on_disk(dir, path);
    }
}

// The user and group ID the helpers below call "nobody".
constexpr uid_t kNobody = 65534;

// Runs `check` as an ordinary user next to the files of others: as root in a
// child process that gives up root for "nobody" first (root passes every
// permission check), else right here. True when the check held.
bool holds_for_an_ordinary_user(const std::function<bool()>& check) {
    // Without root, the current user is already an ordinary one.
    if (::geteuid() != 0) return check();
    pid_t child = ::fork();
    // A failed fork counts as a failed check.
    if (child < 0) return false;
    if (child == 0) {
        // Supplementary groups and the group go first, because once setuid gives up root the
        // process may no longer change them. If any step fails, the check is not run and the child
        // reports failure.
        bool dropped =
            ::setgroups(0, nullptr) == 0 && ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0;
        ::_exit(dropped && check() ? 0 : 1);
    }
    int status = 0;
    // Only a normal exit with status 0 counts; a crash or a failed drop of root gives false.
    return ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The outcome a check in a child reports: the child's failures cannot reach
// the test's own report, so they go to standard error.
bool same(const std::string& what, const std::string& actual, const std::string& expected) {
    if (actual == expected) return true;
    std::fprintf(stderr, "%s:\n  actual:   %s\n  expected: %s\n", what.c_str(), actual.c_str(),
                 expected.c_str());
    return false;
}

// Start-up and one save as an ordinary user: true when the file was found
// unreadable, logged as such and the save refused.
bool unreadable_file_is_refused(const std::string& path) {
    // The whole start-up and save runs as the current user, and all of the following must hold.
    StartAndSave run = start_and_save(path);
    // The reason start-up records is the OS's permission error text.
    const std::string error = "Permission denied (os error 13)";
    return run.loaded.unreadable == error &&
           logged("[config] Konnte " + path + " nicht lesen: " + error + ", nutze Defaults.") &&
           !run.saved.ok() && run.answer.status == 500;
}

TEST(SettingsFile, AFileOfAnotherUserIsNeverReplaced) {
    TempDir dir;
    const std::string path = dir.file("kestrolux.json");
    const std::string text = "{\"ha_url\": \"\", \"db_floor\": -50}";
    write_file_text(path, text);
    // The directory is open to all: only the file itself is out of reach.
    ::chmod(dir.path().c_str(), 0777);
    ::chmod(path.c_str(), ::geteuid() == 0 ? 0600 : 0);
    // Outside root, mode 0 shuts out even the file's owner. As root, the file is root's with 0600,
    // which nobody cannot read.
    EXPECT_TRUE(holds_for_an_ordinary_user([&] { return unreadable_file_is_refused(path); }));
    ::chmod(path.c_str(), 0600);
    // Made readable again so the test can read it back: the text must be unchanged, with no backup
    // or temporary file beside it.
    EXPECT_EQ(read_file_text(path), text);
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"kestrolux.json"});
}

TEST(SettingsFile, ASaveKeepsTheOwnerAndTheModeOfTheFile) {
    const bool root = ::geteuid() == 0;
    struct Case {
        mode_t before;
        mode_t after;
    };
    // Never wider than 0600: the file holds the token.
    for (const Case c : {Case{0600, 0600}, Case{0400, 0400}, Case{0644, 0600}, Case{0660, 0600}}) {
        SCOPED_TRACE(c.before);
        TempDir dir;
        const std::string path = dir.file("kestrolux.json");
        write_file_text(path, "{\"ha_url\": \"\"}");
        ::chmod(path.c_str(), c.before);
        // Root saving a user's file must leave it the user's.
        if (root) {
            ASSERT_EQ(::chown(path.c_str(), kNobody, kNobody), 0);
        }
        // The save must succeed even on the read-only 0400 file. Afterwards the mode is kept or
        // narrowed to 0600, never widened.
        StartAndSave run = start_and_save(path);
        ASSERT_TRUE(run.saved.ok()) << run.saved.error().text;
        EXPECT_EQ(config_in(path).db_floor, -77.0f);
        struct stat info {};
        ASSERT_EQ(::stat(path.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, c.after);
        // Without root, this process made the file, so its own IDs are expected.
        EXPECT_EQ(info.st_uid, root ? kNobody : ::geteuid());
        EXPECT_EQ(info.st_gid, root ? kNobody : ::getegid());
    }

    // A special file that took the file's place after start-up is not replaced either.
    TempDir dir;
    const std::string fifo = dir.file("kestrolux.json");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // save_config is called directly, without any start-up, and must still refuse the FIFO and
    // leave it where it is.
    Status saved = save_config(config_default(), fifo);
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error().text, "kann " + fifo +
                                      " nicht speichern: keine reguläre Datei (FIFO), sie wird "
                                      "nicht ersetzt");
    EXPECT_TRUE(S_ISFIFO(mode_of(fifo)));
}

TEST(SettingsFile, WhatCannotBeSavedSafelyIsRefusedWithTheReason) {
    const bool root = ::geteuid() == 0;
    const std::string good = "{\"ha_url\": \"\", \"db_floor\": -50}";
    struct Case {
        const char* name;
        std::string text;
        bool folder_writable;
        bool file_of_root;  // only root can make one
        // What start-up logs about the file ("" for nothing of note) and the
        // save's error ({path}, {dir} filled in).
        std::string start_line;
        std::string save_error;
    };
    // A save never overwrites the file in place. An unwritable folder therefore blocks it even
    // though the file itself may be written.
    const std::string folder_text =
        "kann {path} nicht speichern (anlegen): Permission denied (os error 13) – der Ordner "
        "{dir} ist nicht beschreibbar, und an Ort und Stelle wird die Datei nie überschrieben "
        "(ein Abbruch ließe sie halb geschrieben zurück)";
    // The backup of a broken file fails on the folder's permission, which locks saving as well.
    const std::string backup_error = "{path}.bak: Permission denied (os error 13)";
    const Case cases[] = {
        {"a writable file in a folder that is not", good, false, false, "", folder_text},
        {"a broken file in a folder that takes no backup", kBroken, false, false,
         "[config] Sicherung von {path} fehlgeschlagen (" + backup_error +
             "): Datei bleibt unverändert, Speichern gesperrt.",
         "kann {path} nicht speichern: die Datei war beim Start nicht lesbar (" + kBrokenError +
             "; Sicherung fehlgeschlagen: " + backup_error + ") und bleibt unverändert"},
        {"a file of root that a new file could not keep as root's", good, true, true, "",
         "kann {path} nicht speichern (chown): Operation not permitted (os error 1) – die Datei "
         "gehört der Benutzer-ID 0, eine neue Datei gehörte der Benutzer-ID 65534"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only root can give a file to another user, so that case is skipped otherwise.
        if (c.file_of_root && !root) {
            std::printf("skipped \"%s\": only root can give a file to another user\n", c.name);
            continue;
        }
        TempDir dir;
        const std::string path = dir.file("kestrolux.json");
        // Without root, the file stays the test user's, and an unwritable folder is made 0555 by
        // that same user.
        write_file_text(path, c.text);
        if (root) {
            // The folder stays root's; the file is the ordinary user's unless
            // the case wants root's, which all may read and write.
            ::chmod(dir.path().c_str(), c.folder_writable ? 0777 : 0755);
            if (c.file_of_root) {
                ::chmod(path.c_str(), 0666);
            } else {
                ASSERT_EQ(::chown(path.c_str(), kNobody, kNobody), 0);
            }
        } else if (!c.folder_writable) {
            ::chmod(dir.path().c_str(), 0555);
        }
        // Start-up and save run as the ordinary user. Mismatches are printed by same, and only the
        // overall result reaches the test.
        EXPECT_TRUE(holds_for_an_ordinary_user([&] {
            LoadedConfig loaded = load_startup_config(path);
            const std::string start_line = with_path(c.start_line, path, dir);
            bool held =
                start_line.empty() ||
                same("start-up log", logged(start_line) ? start_line : "(not logged)", start_line);
            // The unreadable reason from start-up goes into the shared state, so a blocked save
            // can quote it.
            SharedState shared(path, loaded.config, {}, loaded.unreadable);
            Status saved = store_config(shared, [](Config& config) { config.db_floor = -77.0f; });
            // &= keeps checking the save after a failed log check, so both mismatches are printed.
            held &= same("save", saved.ok() ? "saved" : saved.error().text,
                         with_path(c.save_error, path, dir));
            return held;
        }));
        ::chmod(dir.path().c_str(), 0700);
        // The folder was opened to its owner again so it can be listed. The file must hold its old
        // text, with nothing left beside it.
        EXPECT_EQ(read_file_text(path), c.text);
        EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"kestrolux.json"});
    }
}

TEST(SettingsFile, ASlowDiskNeverHoldsTheConfigLockAndTheNewestRecordWins) {
    TempDir dir;
    const std::string path = dir.file("kestrolux.json");
    Config start = config_default();
    start.ha_url.clear();
    SharedState shared(path, start, {});
    HeldSync disk;
    // The save's fsync is replaced by HeldSync's function, which blocks there until release.
    shared.file_sync = disk.function();

    Config first = start;
    first.db_floor = -50.0f;
    auto first_save =
        std::async(std::launch::async, [&] { return apply_web_config(shared, first); });
    // The checks below only mean something once the first save is held at the disk.
    ASSERT_TRUE(disk.wait_entered(kWaitBound)) << "the first save never reached the disk";

    // While the first save sits in its fsync, the refresh tick's lock is free
    // and the new record is already live.
    auto tick_lock = std::async(std::launch::async, [&] { return shared.config.copy(); });
    // A copy of the config must finish within the bound while the first save is held, and must
    // already see that save's -50.
    ASSERT_EQ(tick_lock.wait_for(kWaitBound), std::future_status::ready)
        << "the config lock is held while the file is written";
    EXPECT_EQ(tick_lock.get().db_floor, -50.0f);

    // A second save meanwhile stores its record and waits for its turn on the disk.
    Config second = start;
    second.db_floor = -40.0f;
    auto second_save =
        std::async(std::launch::async, [&] { return apply_web_config(shared, second); });
    // The second record must become live while the first save is still held at the disk.
    ASSERT_TRUE(wait_until([&] { return shared.config.copy().db_floor == -40.0f; },
                           "the second save to store its record while the first one writes"));

    // Once released, both saves finish. The file ends with the second record's -40, no temporary
    // file is left, and the generation counts two stored records.
    disk.release();
    EXPECT_TRUE(first_save.get().ok());
    EXPECT_TRUE(second_save.get().ok());
    EXPECT_EQ(config_in(path).db_floor, -40.0f);  // the file ends with the newest record
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"kestrolux.json"});
    EXPECT_EQ(shared.config_generation.load(), 2u);
}

TEST(SettingsFile, ASecondInstanceLeavesARunningSaveAlone) {
    TempDir dir;
    const std::string path = dir.file("kestrolux.json");
    Config start = config_default();
    start.ha_url.clear();
    // The file exists before the save starts, so the second start-up finds a real file beside the
    // save's other file.
    ASSERT_TRUE(save_config(start, path).ok());
    SharedState shared(path, start, {});
    HeldSync disk;
    shared.file_sync = disk.function();

    Config changed = start;
    changed.db_floor = -50.0f;
    auto save = std::async(std::launch::async, [&] { return apply_web_config(shared, changed); });
    ASSERT_TRUE(disk.wait_entered(kWaitBound)) << "the save never reached the disk";

    // Another instance starts on the same HOME while the save sits in its fsync.
    const std::set<std::string> during = names_in(dir.path());
    load_startup_config(path);
    EXPECT_EQ(names_in(dir.path()), during);
    EXPECT_EQ(during.size(), 2u);

    // Once released, the save completes with -50, and only the settings file is left.
    disk.release();
    EXPECT_TRUE(save.get().ok());
    EXPECT_EQ(config_in(path).db_floor, -50.0f);
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"kestrolux.json"});
}

}  // namespace

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <set>
#include <thread>

#include "config/config_file.h"
#include "core/log_ring.h"
#include "temp_dir.h"
#include "web/apply_config.h"
#include "web/json_responses.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

bool logged(const std::string& line) {
    for (const auto& entry : log_snapshot()) {
        if (entry.line == line) return true;
    }
    return false;
}

// The text with {path} and {dir} filled in.
std::string with_path(std::string text, const std::string& path, const TempDir& dir) {
    for (auto [placeholder, value] : {std::pair<std::string, std::string>{"{path}", path},
                                      std::pair<std::string, std::string>{"{dir}", dir.path()}}) {
        for (size_t at; (at = text.find(placeholder)) != std::string::npos;) {
            text.replace(at, placeholder.size(), value);
        }
    }
    return text;
}

std::set<std::string> names_in(const std::string& directory) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

Config config_in(const std::string& path) {
    auto read = config_deserialize(read_file_text(path));
    EXPECT_TRUE(read.ok()) << path << ": " << (read.ok() ? "" : read.error().text);
    return read.ok() ? read.value() : Config{};
}

// Start-up as the program runs it, then one change saved the way every save goes.
struct StartAndSave {
    LoadedConfig loaded;
    SharedStatePtr shared;
    Status saved = ok_status();
    WebResponse answer;
};

StartAndSave start_and_save(const std::string& path) {
    StartAndSave run;
    run.loaded = load_startup_config(path);
    run.shared = std::make_shared<SharedState>(path, run.loaded.config, std::vector<std::string>{},
                                               run.loaded.unreadable);
    run.saved = store_config(*run.shared, [](Config& c) { c.db_floor = -77.0f; });
    run.answer = config_saved_answer(run.saved);
    return run;
}

struct FileFault {
    const char* name;
    // Lays out the directory and gives the settings path.
    std::function<std::string(const TempDir&)> prepare;
    // The line start-up logs about the file ("" for none); see with_path.
    std::string start_line;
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
        {"exists but cannot be read (a directory in its place)",
         [](const TempDir& dir) {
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
             fs::create_directory(dir.file("conf"));
             write_file_text(dir.file("conf/real.json"), linked);
             write_file_text(dir.file("conf/real.json.tmp-QQ12qq"), "half");
             write_file_text(dir.file("kestrolux.json.tmp-LL34ll"), "half");
             fs::create_symlink("conf/real.json", dir.file("kestrolux.json"));
             return dir.file("kestrolux.json");
         },
         "[config] Rest eines abgebrochenen Speicherns entfernt: {path}.tmp-LL34ll", false, "",
         [](const TempDir& dir, const std::string& path) {
             ASSERT_TRUE(fs::is_symlink(path));
             EXPECT_EQ(fs::read_symlink(path), "conf/real.json");
             EXPECT_EQ(config_in(dir.file("conf/real.json")).db_floor, -77.0f);
             EXPECT_EQ(names_in(dir.file("conf")), std::set<std::string>{"real.json"});
             EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"conf", "kestrolux.json"}));
         }},
        {"symbolic link to a file that is not there yet",
         [](const TempDir& dir) {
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
             write_file_text(dir.file("kestrolux.json"), "{\"ha_url\": \"\"}");
             for (const char* name :
                  {"kestrolux.json.tmp-A4LwSS", "kestrolux.json.tmp-0aZ9yy",  // removed
                   "kestrolux.json.tmp-abc", "kestrolux.json.tmp-A4LwSS.x",   // other names
                   "other.json.tmp-ABCDEF"}) {
                 write_file_text(dir.file(name), "{");
             }
             fs::create_directory(dir.file("kestrolux.json.tmp-DIRDIR"));  // not a file
             return dir.file("kestrolux.json");
         },
         "[config] Rest eines abgebrochenen Speicherns entfernt: {path}.tmp-0aZ9yy", false, "",
         [](const TempDir& dir, const std::string&) {
             EXPECT_EQ(
                 names_in(dir.path()),
                 (std::set<std::string>{"kestrolux.json", "kestrolux.json.tmp-abc",
                                        "kestrolux.json.tmp-A4LwSS.x", "other.json.tmp-ABCDEF",
                                        "kestrolux.json.tmp-DIRDIR"}));
         }},
    };
    for (const FileFault& fault : faults) {
        SCOPED_TRACE(fault.name);
        TempDir dir;
        const std::string path = fault.prepare(dir);
        StartAndSave run = start_and_save(path);

        if (!fault.start_line.empty()) {
            EXPECT_TRUE(logged(with_path(fault.start_line, path, dir)));
        }
        EXPECT_EQ(run.loaded.unreadable.has_value(), fault.unreadable_at_start);
        // The settings stay live whatever the disk says.
        EXPECT_EQ(run.shared->config.copy().db_floor, -77.0f);
        if (fault.save_error.empty()) {
            EXPECT_TRUE(run.saved.ok()) << run.saved.error().text;
            EXPECT_EQ(run.answer.body, R"({"ok":true})");
            EXPECT_EQ(log_snapshot().back().line, "[web] Konfiguration gespeichert.");
        } else {
            ASSERT_FALSE(run.saved.ok());
            const std::string error = run.saved.error().text;
            EXPECT_EQ(error.rfind(with_path(fault.save_error, path, dir), 0), 0u) << error;
            EXPECT_EQ(error.find(".tmp-"), std::string::npos) << error;
            EXPECT_EQ(run.answer.status, 500);
            EXPECT_EQ(run.answer.body, error_json("Config speichern fehlgeschlagen: " + error));
            EXPECT_EQ(log_snapshot().back().line,
                      "[web] Config speichern fehlgeschlagen (" + path + "): " + error);
        }
        fault.on_disk(dir, path);
    }
}

// Start-up and one save in a process of the user "nobody", as the service runs
// next to a file that root wrote: true when the file was found unreadable,
// logged as such and the save refused.
bool unreadable_file_is_refused(const std::string& path) {
    StartAndSave run = start_and_save(path);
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
    ::chmod(path.c_str(), 0600);
    // The directory is open to all: only the file itself is out of reach.
    ::chmod(dir.path().c_str(), 0777);
    if (::geteuid() == 0) {
        // Root reads every file, so the user without access is a child that
        // gives up root first.
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            bool dropped =
                ::setgroups(0, nullptr) == 0 && ::setgid(65534) == 0 && ::setuid(65534) == 0;
            ::_exit(dropped && unreadable_file_is_refused(path) ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    } else {
        ::chmod(path.c_str(), 0);
        EXPECT_TRUE(unreadable_file_is_refused(path));
        ::chmod(path.c_str(), 0600);
    }
    EXPECT_EQ(read_file_text(path), text);
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"kestrolux.json"});
}

// An fsync that waits until the test lets it go, as a slow SD card does.
struct HeldSync {
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released{release.get_future().share()};
    std::atomic<bool> first{true};

    FileSync function() {
        return [this](int fd) {
            if (first.exchange(false)) {
                entered.set_value();
                released.wait();
            }
            return ::fsync(fd);
        };
    }
};

TEST(SettingsFile, ASlowDiskNeverHoldsTheConfigLockAndTheNewestRecordWins) {
    TempDir dir;
    const std::string path = dir.file("kestrolux.json");
    Config start = config_default();
    start.ha_url.clear();
    SharedState shared(path, start, {});
    HeldSync disk;
    shared.file_sync = disk.function();
    std::future<void> entered = disk.entered.get_future();

    Config first = start;
    first.db_floor = -50.0f;
    auto first_save =
        std::async(std::launch::async, [&] { return apply_web_config(shared, first); });
    ASSERT_EQ(entered.wait_for(10s), std::future_status::ready);

    // While the first save sits in its fsync, the refresh tick's lock is free
    // and the new record is already live.
    auto tick_lock = std::async(std::launch::async, [&] { return shared.config.copy(); });
    ASSERT_EQ(tick_lock.wait_for(10s), std::future_status::ready)
        << "the config lock is held while the file is written";
    EXPECT_EQ(tick_lock.get().db_floor, -50.0f);

    // A second save meanwhile stores its record and waits for its turn on the disk.
    Config second = start;
    second.db_floor = -40.0f;
    auto second_save =
        std::async(std::launch::async, [&] { return apply_web_config(shared, second); });
    while (shared.config.copy().db_floor != -40.0f) std::this_thread::sleep_for(1ms);

    disk.release.set_value();
    EXPECT_TRUE(first_save.get().ok());
    EXPECT_TRUE(second_save.get().ok());
    EXPECT_EQ(config_in(path).db_floor, -40.0f);  // the file ends with the newest record
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"kestrolux.json"});
    EXPECT_EQ(shared.config_generation.load(), 2u);
}

}  // namespace

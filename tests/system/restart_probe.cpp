// A tiny program that restarts itself once through restart_app and records
// each start (the inode of the running image among it), so that tests can see
// what the restarted image received and which file it came from.
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "system/power_actions.h"

namespace {

std::string open_descriptors_above_stderr() {
    std::string list;
    DIR* dir = opendir("/proc/self/fd");
    if (dir == nullptr) return "?";
    while (dirent* entry = readdir(dir)) {
        int fd = std::atoi(entry->d_name);
        if (fd <= 2 || fd == dirfd(dir)) continue;
        list += (list.empty() ? "" : ",") + std::to_string(fd);
    }
    closedir(dir);
    return list;
}

std::string environment_value(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "-";
}

int starts_recorded(const std::string& path) {
    std::ifstream file(path);
    std::string line;
    int count = 0;
    while (std::getline(file, line)) ++count;
    return count;
}

}  // namespace

int main(int argc, char** argv) {
    const char* record = std::getenv("RESTART_PROBE_RECORD");
    if (record == nullptr) return 2;
    int earlier = starts_recorded(record);

    std::ostringstream line;
    line << "pid=" << getpid() << "\targs=";
    for (int i = 1; i < argc; ++i) line << (i > 1 ? "|" : "") << argv[i];
    line << "\tfds=" << open_descriptors_above_stderr();
    struct stat image {};
    stat("/proc/self/exe", &image);
    line << "\timage=" << image.st_ino;
    line << "\tgiven=" << environment_value("RESTART_PROBE_GIVEN")
         << "\tset=" << environment_value("RESTART_PROBE_SET") << "\n";
    std::ofstream(record, std::ios::app) << line.str();
    if (earlier > 0) return 7;

    // A listening socket opened the way a library might: inheritable.
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(listener, 4);

    // As the program sets Qt's platform for itself before it restarts.
    setenv("RESTART_PROBE_SET", "by the first start", 1);
    unsetenv("RESTART_PROBE_GIVEN");

    // As a rebuild or a new installation does while the program runs: another
    // file takes the program's path, or none when the value is empty.
    if (const char* replacement = std::getenv("RESTART_PROBE_REPLACE_WITH")) {
        char self[4096];
        ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
        if (n > 0) {
            self[n] = '\0';
            if (*replacement != '\0') {
                rename(replacement, self);
            } else {
                unlink(self);
            }
        }
    }
    restart_app();
}

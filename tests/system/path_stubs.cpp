#include "path_stubs.h"

#include <stdlib.h>
#include <sys/stat.h>

namespace {

// Power commands that refuse, for the rest of the test run. A request still on
// its way to a server when a test ends must not reach the real commands once
// PATH is given back.
const std::string& power_guard_dir() {
    static const TempDir guard;
    static const bool written = [] {
        for (const char* name : {"sudo", "systemctl", "reboot", "poweroff", "shutdown"}) {
            const std::string path = guard.file(name);
            write_file_text(path, "#!/bin/sh\nexit 1\n");
            chmod(path.c_str(), 0755);
        }
        return true;
    }();
    (void)written;
    return guard.path();
}

}  // namespace

PathStubs::PathStubs() : guard_(power_guard_dir()) {
    if (const char* path = getenv("PATH")) {
        had_path_ = true;
        saved_path_ = path;
    }
    setenv("PATH", dir_.path().c_str(), 1);
}

PathStubs::~PathStubs() {
    const std::string restored = had_path_ ? guard_ + ":" + saved_path_ : guard_;
    setenv("PATH", restored.c_str(), 1);
}

void PathStubs::add(const std::string& name, const std::string& body) {
    std::string path = dir_.file(name);
    write_file_text(path, "#!/bin/sh\n" + body + "\n");
    chmod(path.c_str(), 0755);
}

void PathStubs::add_recorder(const std::string& name, int status) {
    add(name, "echo \"" + name + " $*\" >> '" + dir_.file("calls.txt") + "'\nexit " +
                  std::to_string(status));
}

std::string PathStubs::calls() const { return read_file_text(dir_.file("calls.txt")); }

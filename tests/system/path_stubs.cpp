#include "path_stubs.h"

#include <stdlib.h>
#include <sys/stat.h>

PathStubs::PathStubs() {
    if (const char* path = getenv("PATH")) {
        had_path_ = true;
        saved_path_ = path;
    }
    setenv("PATH", dir_.path().c_str(), 1);
}

PathStubs::~PathStubs() {
    if (had_path_) {
        setenv("PATH", saved_path_.c_str(), 1);
    } else {
        unsetenv("PATH");
    }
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

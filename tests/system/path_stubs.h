#pragma once

#include <string>

#include "temp_dir.h"

// Replaces PATH by a temporary directory of stub commands for the lifetime of
// the object, so that no real system command can ever be reached. Afterwards
// PATH comes back behind a directory of refusing power commands, so a command
// that a server runs late still never reboots the machine.
class PathStubs {
  public:
    PathStubs();
    ~PathStubs();
    PathStubs(const PathStubs&) = delete;
    PathStubs& operator=(const PathStubs&) = delete;

    // A /bin/sh script named `name` with the given body.
    void add(const std::string& name, const std::string& body);
    // A stub that appends "name args..." as one line to calls.txt and exits with `status`.
    void add_recorder(const std::string& name, int status);
    std::string calls() const;
    const std::string& dir() const { return dir_.path(); }

  private:
    std::string guard_;
    TempDir dir_;
    std::string saved_path_;
    bool had_path_ = false;
};

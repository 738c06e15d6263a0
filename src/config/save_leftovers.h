#pragma once

#include <string>

// A save writes the new text into "<file>.tmp-XXXXXX" next to the file it
// replaces, then renames it over the file. It holds an exclusive flock on its
// temporary file from before the first byte until after the rename, so that
// another instance of the program tells a running save from a dead one.

// The mkostemp template for a save of `file`.
std::string save_temporary_template(const std::string& file);

// Removes the temporary files of saves that were killed half-way: next to
// `path` and, when it is a link, next to its target; only plain files of this
// user with a save's name that no running save holds.
void remove_save_leftovers(const std::string& path);

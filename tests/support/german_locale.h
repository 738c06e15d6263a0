#pragma once

#include <string>
#include <vector>

#include "temp_dir.h"

// A German C library locale ("de_DE.UTF-8": decimal comma, German names),
// built with localedef into a temporary directory that LOCPATH points to. The
// program has to work on boards set up like that.
class GermanLocale {
  public:
    static constexpr const char* kName = "de_DE.UTF-8";

    // Builds the locale; throws when localedef or its sources are missing.
    GermanLocale();

    const std::string& locale_path() const { return dir_.path(); }

    // Environment entries that make a started program run in this locale as a
    // board with LANG=de_DE.UTF-8 does (LC_ALL and LC_NUMERIC emptied, so they
    // cannot override it).
    std::vector<std::string> environment() const;

  private:
    TempDir dir_;
};

// Makes `locale` the locale of this whole process (setlocale LC_ALL) for the
// scope, and the "C" locale again afterwards. Throws when it cannot be set.
class ProcessLocale {
  public:
    explicit ProcessLocale(const GermanLocale& locale);
    ~ProcessLocale();
    ProcessLocale(const ProcessLocale&) = delete;
    ProcessLocale& operator=(const ProcessLocale&) = delete;
};

#pragma once

#include <string>
#include <vector>

#include "temp_dir.h"

// A C library locale built with localedef into a temporary directory that
// LOCPATH points to. The program has to work on boards set up like that.
class BuiltLocale {
  public:
    // `source` names the definition ("de_DE"), `name` the locale as programs ask
    // for it ("de_DE.UTF-8"). Throws when localedef or its sources are missing.
    BuiltLocale(const std::string& source, std::string name);

    const std::string& name() const { return name_; }
    const std::string& locale_path() const { return dir_.path(); }

    // Environment entries that make a started program run in this locale as a
    // board with LANG=<name> does (LC_ALL, LC_NUMERIC and LC_CTYPE emptied, so
    // they cannot override it).
    std::vector<std::string> environment() const;

  private:
    TempDir dir_;
    std::string name_;
};

// German: decimal comma, German names.
class GermanLocale : public BuiltLocale {
  public:
    static constexpr const char* kName = "de_DE.UTF-8";
    GermanLocale() : BuiltLocale("de_DE", kName) {}
};

// Turkish: decimal comma, and an upper-case I that lower-cases to the dotless ı,
// so the C library's tolower('I') is not 'i'.
class TurkishLocale : public BuiltLocale {
  public:
    static constexpr const char* kName = "tr_TR.UTF-8";
    TurkishLocale() : BuiltLocale("tr_TR", kName) {}
};

// Makes `locale` the locale of this whole process (setlocale LC_ALL) for the
// scope, and the "C" locale again afterwards. Throws when it cannot be set.
class ProcessLocale {
  public:
    explicit ProcessLocale(const BuiltLocale& locale);
    ~ProcessLocale();
    ProcessLocale(const ProcessLocale&) = delete;
    ProcessLocale& operator=(const ProcessLocale&) = delete;
};

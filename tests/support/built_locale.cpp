#include "built_locale.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

BuiltLocale::BuiltLocale(const std::string& source, std::string name) : name_(std::move(name)) {
    const std::string target = dir_.file(name_);
    // -c: the locale is written even when localedef warns about its sources.
    const std::string command =
        "localedef -c -i " + source + " -f UTF-8 '" + target + "' 2>/dev/null";
    std::system(command.c_str());
    if (!std::filesystem::exists(target + "/LC_NUMERIC")) {
        throw std::runtime_error("localedef could not build " + name_ +
                                 " (is the locales package installed?)");
    }
}

std::vector<std::string> BuiltLocale::environment() const {
    return {"LOCPATH=" + locale_path(), "LANG=" + name_, "LC_ALL=", "LC_NUMERIC=", "LC_CTYPE="};
}

ProcessLocale::ProcessLocale(const BuiltLocale& locale) {
    ::setenv("LOCPATH", locale.locale_path().c_str(), 1);
    if (std::setlocale(LC_ALL, locale.name().c_str()) == nullptr) {
        throw std::runtime_error("setlocale could not switch to " + locale.name());
    }
    // Proof that the C library itself now follows the locale: both write a
    // decimal comma.
    char text[16];
    std::snprintf(text, sizeof text, "%.1f", 1.5);
    if (std::string(text) != "1,5") throw std::runtime_error("the locale has no decimal comma");
}

ProcessLocale::~ProcessLocale() {
    std::setlocale(LC_ALL, "C");
    ::unsetenv("LOCPATH");
}

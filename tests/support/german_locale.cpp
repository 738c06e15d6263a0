/*
 * Builds the German locale with localedef into a temporary directory, hands out environment
 * entries for started programs, and switches the whole test process into that locale and back to
 * "C".
 */
#include "german_locale.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

GermanLocale::GermanLocale() {
    const std::string target = dir_.file(kName);
    // -c: the locale is written even when localedef warns about its sources.
    const std::string command = "localedef -c -i de_DE -f UTF-8 '" + target + "' 2>/dev/null";
    // The exit status is not looked at; success is judged only by the LC_NUMERIC file that the
    // build leaves behind.
    std::system(command.c_str());
    if (!std::filesystem::exists(target + "/LC_NUMERIC")) {
        throw std::runtime_error("localedef could not build " + std::string(kName) +
                                 " (is the locales package installed?)");
    }
}

std::vector<std::string> GermanLocale::environment() const {
    return {"LOCPATH=" + locale_path(), std::string("LANG=") + kName, "LC_ALL=", "LC_NUMERIC="};
}

ProcessLocale::ProcessLocale(const GermanLocale& locale) {
    ::setenv("LOCPATH", locale.locale_path().c_str(), 1);
    // The name only resolves because LOCPATH was pointed at the built directory on the line
    // before.
    if (std::setlocale(LC_ALL, GermanLocale::kName) == nullptr) {
        throw std::runtime_error("setlocale could not switch to " +
                                 std::string(GermanLocale::kName));
    }
    // Proof that the C library itself now writes a decimal comma.
    char text[16];
    std::snprintf(text, sizeof text, "%.1f", 1.5);
    if (std::string(text) != "1,5") throw std::runtime_error("the locale has no decimal comma");
}

ProcessLocale::~ProcessLocale() {
    // Goes back to "C", not to whatever locale the process had before.
    std::setlocale(LC_ALL, "C");
    ::unsetenv("LOCPATH");
}

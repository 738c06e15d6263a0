#include <QtQml/qqmlextensionplugin.h>

#include <string>
#include <vector>

#include "main/startup.h"

Q_IMPORT_QML_PLUGIN(Kestrolux_AppWindowPlugin)
Q_IMPORT_QML_PLUGIN(Kestrolux_WidgetsPlugin)
Q_IMPORT_QML_PLUGIN(Kestrolux_SettingsPlugin)

int main(int argc, char** argv) {
    // Qt removes the options it knows from argv; demo detection and a later
    // restart need the command line as it was given.
    const std::vector<std::string> arguments(argv, argv + argc);
    return run_kestrolux(argc, argv, arguments);
}

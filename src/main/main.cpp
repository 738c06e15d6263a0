#include "config/config_file.h"

// Placeholder entry until start-up lands.
int main() {
    load_startup_config(config_path_from_environment());
    return 0;
}

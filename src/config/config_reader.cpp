#include "config/config_file.h"

// Placeholder until the strict reader lands.
Result<Config> config_deserialize(std::string_view) { return Error{"not implemented"}; }

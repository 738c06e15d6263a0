#pragma once

#include <string>

// The system's description of an error number.
std::string errno_text(int error_number);

/*
 * Falls back to a fixed text when the system has no description.
 */
#include "core/errno_text.h"

#include <cstring>

std::string errno_text(int error_number) {
    const char* description = ::strerrordesc_np(error_number);
    return description != nullptr ? description : "Unknown errno";
}

#pragma once

#include <string_view>

// Sample formats a capture device can report. Only some of them have a data
// callback; the others are named in the "not supported" message.
enum class SampleFormat {
    I8,
    I16,
    I24,
    I32,
    I64,
    U8,
    U16,
    U24,
    U32,
    U64,
    F32,
    F64,
    DsdU8,
    DsdU16,
    DsdU32,
};

// The short name the log shows ("I16", "F32", ...).
std::string_view sample_format_name(SampleFormat format);

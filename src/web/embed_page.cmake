# Turns the settings page into a C++ source: cmake -DINPUT=... -DOUTPUT=... -P embed_page.cmake
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_length)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
file(WRITE "${OUTPUT}.tmp"
"// Generated from settings_page.html at build time.
#include \"web/settings_page.h\"

namespace {
const unsigned char kPage[] = {
${bytes}
};
}  // namespace

std::string_view settings_page_html() {
    return {reinterpret_cast<const char*>(kPage), sizeof kPage};
}
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")

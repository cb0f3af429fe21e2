# Writes a C++ source holding the bytes of INPUT as NAME (embedded_font unless given) and its
# size NAME_size, for the header HEADER (app/font/embedded_font.h unless given). Run at build
# time: cmake -DINPUT=... -DOUTPUT=... [-DNAME=... -DHEADER=...] -P embed.cmake
if(NOT NAME)
  set(NAME embedded_font)
endif()
if(NOT HEADER)
  set(HEADER app/font/embedded_font.h)
endif()
get_filename_component(source_name "${INPUT}" NAME)
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")
# Twenty bytes a line, each as 0xNN.
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REPEAT "0x[0-9a-f][0-9a-f]," 20 line)
string(REGEX REPLACE "(${line})" "\\1\n    " bytes "${bytes}")
file(WRITE "${OUTPUT}.tmp"
"// Generated from ${source_name} by embed.cmake at build time; do not edit.
#include \"${HEADER}\"

alignas(16) const u8 ${NAME}[] = {
    ${bytes}
};
const u32 ${NAME}_size = ${size};
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")

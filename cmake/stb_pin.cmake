# The stb_truetype the font check was written against: draw/font_check.cpp replays this
# revision's reads step by step (and the program draws from the check's answers), so another
# revision must be read through and the check brought in line before it is built with.
set(TW_STB_TRUETYPE_VERSION "v1.26")
set(TW_STB_TRUETYPE_SHA256 a34d8d536ce7c11b9163ab2d524721c1f4df1452cce6595c4f11d3048384f925)

function(tallywick_check_stb_truetype header)
  # A header changed under an existing build tree (a package upgrade) reconfigures it.
  if(NOT CMAKE_SCRIPT_MODE_FILE)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${header})
  endif()
  file(SHA256 ${header} actual)
  if(NOT actual STREQUAL TW_STB_TRUETYPE_SHA256)
    file(STRINGS ${header} version_line LIMIT_COUNT 1)
    message(FATAL_ERROR
      "${header} is not the stb_truetype the font check was written against.\n"
      "  expected: stb_truetype.h ${TW_STB_TRUETYPE_VERSION} (libstb-dev 0.0~git20220908.8b5f1f3+ds-1), SHA-256 ${TW_STB_TRUETYPE_SHA256}\n"
      "  found:    \"${version_line}\", SHA-256 ${actual}\n"
      "draw/font_check.cpp mirrors that revision's reads; compare the two revisions, bring the check "
      "in line, then update cmake/stb_pin.cmake.")
  endif()
endfunction()

# cmake -DTW_STB_HEADER=FILE -P cmake/stb_pin.cmake: the same check on FILE (the tests use it).
if(CMAKE_SCRIPT_MODE_FILE AND DEFINED TW_STB_HEADER)
  tallywick_check_stb_truetype(${TW_STB_HEADER})
  message(STATUS "${TW_STB_HEADER}: the pinned stb_truetype")
endif()

# The layers and what each may include, enforced by the build. A layer links exactly the
# libraries of the layers it uses; at every build its sources are checked to include headers
# of their own folder and of those layers only (and of each of those layers somewhere), and
# OS headers only in *_win32, *_posix, *_sdl, *_x11 and *_atk files. Each header listed in a
# target's sources is also compiled on its own, so that it includes what it needs.

# Bottom to top: a layer uses only layers before it (calc uses base alone).
set(TW_LAYER_ORDER base platform edit draw calc app)

# tallywick_layer(TARGET [USES layer...]): TARGET (a library or program whose sources lie in
# one folder) links tallywick_<layer> for each layer it uses.
function(tallywick_layer target)
  cmake_parse_arguments(L "" "" "USES" ${ARGN})
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  string(REGEX REPLACE "/.*" "" layer "${folder}")

  list(FIND TW_LAYER_ORDER ${layer} own_rank)
  foreach(used ${L_USES})
    list(FIND TW_LAYER_ORDER ${used} rank)
    if(rank LESS 0)
      message(FATAL_ERROR "${target}: '${used}' is not a layer")
    endif()
    if(own_rank GREATER_EQUAL 0 AND rank GREATER_EQUAL own_rank)
      message(FATAL_ERROR "${target}: layer ${layer} may not use ${used}, which is not below it")
    endif()
    target_link_libraries(${target} PUBLIC tallywick_${used})
  endforeach()

  get_target_property(sources ${target} SOURCES)
  set(files "")
  foreach(source ${sources})
    if(source MATCHES "\\.(cpp|h)$")
      if(NOT IS_ABSOLUTE ${source})
        set(source ${CMAKE_CURRENT_SOURCE_DIR}/${source})
      endif()
      list(APPEND files ${source})
    endif()
  endforeach()

  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${target}.includes-checked)
  string(REPLACE ";" "|" files_arg "${files}")
  string(REPLACE ";" "|" allowed_arg "${layer};${L_USES}")
  add_custom_command(
    OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} "-DTARGET=${target}" "-DFILES=${files_arg}" "-DALLOWED=${allowed_arg}"
            "-DSTAMP=${stamp}" -P ${PROJECT_SOURCE_DIR}/cmake/check_includes.cmake
    DEPENDS ${files} ${PROJECT_SOURCE_DIR}/cmake/check_includes.cmake
    COMMENT "Checking the includes of ${target}"
    VERBATIM)
  target_sources(${target} PRIVATE ${stamp})

  # One translation unit per header, holding only its #include.
  set(header_units "")
  foreach(file ${files})
    if(file MATCHES "\\.h$")
      file(RELATIVE_PATH header ${PROJECT_SOURCE_DIR} ${file})
      string(MAKE_C_IDENTIFIER ${header} unit)
      set(unit ${CMAKE_CURRENT_BINARY_DIR}/header_checks/${unit}.cpp)
      file(CONFIGURE OUTPUT ${unit} CONTENT "// ${header} on its own.\n#include \"${header}\"\n")
      list(APPEND header_units ${unit})
    endif()
  endforeach()
  if(header_units)
    add_library(${target}_headers OBJECT ${header_units})
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
      foreach(used ${L_USES})
        target_link_libraries(${target}_headers PRIVATE tallywick_${used})
      endforeach()
    else()
      target_link_libraries(${target}_headers PRIVATE ${target})
    endif()
    tallywick_target_defaults(${target}_headers)
  endif()
endfunction()

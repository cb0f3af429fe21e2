# GoogleTest from Debian's libgtest-dev sources, built with the current toolchain (native or
# mingw). Nothing is vendored: the sources stay in /usr/src/googletest.
set(TW_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources (libgtest-dev)")
if(NOT EXISTS ${TW_GTEST_SOURCE}/CMakeLists.txt)
  message(FATAL_ERROR "GoogleTest sources not found in ${TW_GTEST_SOURCE}: run scripts/bootstrap")
endif()
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
add_subdirectory(${TW_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

include(GoogleTest)

# The main of every test program (tests/support/test_main.cpp): its own home under the build
# tree and the sanitizer options, whoever starts it.
add_library(tallywick_test_main OBJECT ${PROJECT_SOURCE_DIR}/tests/support/test_main.cpp)
target_link_libraries(tallywick_test_main PUBLIC GTest::gtest)
tallywick_target_defaults(tallywick_test_main)

# tallywick_add_test(NAME source... LIBS lib...): one GoogleTest exe registered as one ctest
# test (the exe runs its whole table; under win64 ctest starts it through Wine).
function(tallywick_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} tallywick_test_main GTest::gtest)
  tallywick_target_defaults(${name})
  add_test(NAME ${name} COMMAND ${name} --gtest_color=no)
  set_property(GLOBAL APPEND PROPERTY TW_TEST_PROGRAMS $<TARGET_FILE:${name}>)
  set_property(GLOBAL APPEND PROPERTY TW_TEST_NAMES ${name})
  if(T_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}")
  endif()
endfunction()

# tallywick_failing_heap(TARGET): TARGET's heap_alloc, heap_alloc_zeroed, heap_realloc and
# heap_free go through tests/support/failing_heap.cpp, which fails them on request. The C++
# names are wrapped: u64 is unsigned long natively ("m"), unsigned long long on Windows ("y").
function(tallywick_failing_heap target)
  if(WIN32)
    set(size y)
  else()
    set(size m)
  endif()
  target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/failing_heap.cpp)
  target_compile_definitions(${target} PRIVATE "TW_HEAP_SIZE=\"${size}\"")
  target_link_options(${target} PRIVATE
    -Wl,--wrap=_Z10heap_alloc${size}
    -Wl,--wrap=_Z17heap_alloc_zeroed${size}
    -Wl,--wrap=_Z12heap_reallocPv${size}
    -Wl,--wrap=_Z9heap_freePv)
endfunction()

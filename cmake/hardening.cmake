# Debian's hardening for the shipped Linux programs (the linux-release preset, which the .deb
# and the tar.gz are made from): the flags `dpkg-buildflags` gives with every hardening feature
# on (fortified functions, stack protector, format checks, full RELRO with bind-now). The
# preset keeps its own optimisation (-O2, no -g); without dpkg-buildflags nothing is added.
# Fortification at level 3 where the compiler has it (GCC 12 on): it also checks copies into
# blocks whose size is known only at run time. NOTE: at dpkg-buildflags' level 2, every call
# of tallywick-eval's is one the compiler either proves safe or cannot size, so nothing in it
# is fortified (lintian's hardening-no-fortify-functions).
option(TALLYWICK_HARDEN "Build with the hardening flags of dpkg-buildflags" OFF)

if(TALLYWICK_HARDEN AND NOT WIN32)
  find_program(TW_DPKG_BUILDFLAGS dpkg-buildflags)
  if(TW_DPKG_BUILDFLAGS)
    foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
      execute_process(COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
        ${TW_DPKG_BUILDFLAGS} --get ${kind} WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
        OUTPUT_VARIABLE tw_flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
      separate_arguments(tw_flags UNIX_COMMAND "${tw_flags}")
      list(FILTER tw_flags EXCLUDE REGEX "^-(g|O[0-9s]?)$")
      if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12)
        list(TRANSFORM tw_flags REPLACE "^-D_FORTIFY_SOURCE=2$" "-D_FORTIFY_SOURCE=3")
      endif()
      set(TW_HARDEN_${kind} ${tw_flags})
    endforeach()
    add_compile_options(${TW_HARDEN_CPPFLAGS} ${TW_HARDEN_CXXFLAGS})
    add_link_options(${TW_HARDEN_LDFLAGS})
  else()
    message(WARNING "TALLYWICK_HARDEN: no dpkg-buildflags, the programs are built without Debian's hardening")
  endif()
endif()

# Warning flags shared by every target of the project (-Werror where CI asks for it), and the
# sanitizer and ASSERT switches of the presets.
option(TALLYWICK_WERROR "Treat warnings as errors" OFF)
option(TALLYWICK_SANITIZE "Build with AddressSanitizer and UBSan" OFF)
option(TALLYWICK_ASSERTS "Check the stated preconditions (ASSERT in base/base.h)" OFF)

function(tallywick_target_defaults target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-missing-field-initializers
    -Wshadow -Wconversion -Wsign-conversion)
  if(TALLYWICK_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

if(TALLYWICK_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

if(TALLYWICK_ASSERTS)
  add_compile_definitions(TALLYWICK_ASSERTS=1)
endif()

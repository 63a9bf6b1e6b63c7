# Shared build helpers for the subsystem folders.

function(zantor_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(ZANTOR_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

if(ZANTOR_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

if(ZANTOR_SANITIZE_THREAD)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# zantor_module(<folder> <sources...>): the static library zantor_<folder>.
# Headers are included by path from the repository root ("core/keyboard.h").
# Position-independent, since the editor's shared library is made of them too.
function(zantor_module name)
  add_library(zantor_${name} STATIC ${ARGN})
  set_target_properties(zantor_${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  target_include_directories(zantor_${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(zantor_${name} PUBLIC SDL3::SDL3)
  if(NOT name STREQUAL "base")
    target_link_libraries(zantor_${name} PUBLIC zantor_base)
  endif()
  zantor_warnings(zantor_${name})
endfunction()

# The fuzz targets need coverage feedback from the engine's code, not only
# from their own source.
if(ZANTOR_FUZZERS)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

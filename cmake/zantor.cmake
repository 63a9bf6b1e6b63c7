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
# Headers are included by path from the repository root ("base/keyboard.h").
# Position-independent, since the editor's shared library is made of them too.
function(zantor_module name)
  add_library(zantor_${name} STATIC ${ARGN})
  set_target_properties(zantor_${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  target_include_directories(zantor_${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(zantor_${name} PUBLIC SDL3::SDL3)
  if(NOT name STREQUAL "base")
    target_link_libraries(zantor_${name} PUBLIC zantor_base)
  endif()
  # The layers that link below them: a library links what lies below it, so
  # that a program's link line has each layer after the ones that call it.
  if(NOT name MATCHES "^(base|platform)$")
    target_link_libraries(zantor_${name} PUBLIC zantor_platform)
  endif()
  zantor_warnings(zantor_${name})
endfunction()

# The fuzz targets need coverage feedback from the engine's code, not only
# from their own source.
if(ZANTOR_FUZZERS)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# zantor_layer_check(<folder>): the shared object zantor_layer_check_<folder>,
# made of all of zantor_<folder> and what that library links, with no symbol
# left undefined. A call from the folder to a folder above it then fails the
# build, which a static link would not notice for an object no program pulls
# in. The fuzz build's coverage hooks come from the fuzzing program, so it
# has no such check.
function(zantor_layer_check name)
  if(ZANTOR_FUZZERS)
    return()
  endif()
  add_library(zantor_layer_check_${name} SHARED ${PROJECT_SOURCE_DIR}/cmake/layer_check.cpp)
  target_link_libraries(zantor_layer_check_${name} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,zantor_${name}>")
  target_link_options(zantor_layer_check_${name} PRIVATE "LINKER:--no-undefined")
endfunction()

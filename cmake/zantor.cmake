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

# The layers, bottom up: each folder may use only the folders before it
# (app, the program's entry, names them all).
set(ZANTOR_LAYERS base platform track sound core vr net frontend gpu editor app)

# zantor_module(<folder> <sources...>): the static library zantor_<folder>.
# Headers are included by path from the repository root ("base/keyboard.h").
# Position-independent, since the editor's shared library is made of them too.
# Each library links the layer right below it (and so, in turn, all below),
# which also puts each layer after the ones that call it on a link line.
function(zantor_module name)
  add_library(zantor_${name} STATIC ${ARGN})
  set_target_properties(zantor_${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  target_include_directories(zantor_${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(zantor_${name} PUBLIC SDL3::SDL3)
  list(FIND ZANTOR_LAYERS ${name} at)
  if(at LESS 0)
    message(FATAL_ERROR "zantor_module(${name}): not a layer (ZANTOR_LAYERS in cmake/zantor.cmake)")
  endif()
  if(at GREATER 0)
    math(EXPR below "${at} - 1")
    list(GET ZANTOR_LAYERS ${below} lower)
    target_link_libraries(zantor_${name} PUBLIC zantor_${lower})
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

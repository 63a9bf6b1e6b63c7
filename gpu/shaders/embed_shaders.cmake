# Writes OUTPUT, a C++ source that holds every shader program of PROGRAMS
# (names in the order of the program table) as arrays: the SPIR-V words from
# DIR/<name>.spv and the MSL text from DIR/<name>.msl. Run by the build with
# cmake -P after the programs were compiled and validated. HEADER, TABLE and
# COUNT name the table's header, array and size (the scene renderer's by
# default).
cmake_minimum_required(VERSION 3.25)

if(NOT HEADER)
  set(HEADER gpu/scene_shaders.h)
endif()
if(NOT TABLE)
  set(TABLE scene_shader_programs)
endif()
if(NOT COUNT)
  set(COUNT SCENE_SHADER_COUNT)
endif()

function(bytes_of file out_var)
  file(READ "${file}" hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," hex "${hex}")
  set(${out_var} "${hex}" PARENT_SCOPE)
endfunction()

separate_arguments(PROGRAMS)
set(text "// Generated from gpu/shaders by gpu/shaders/embed_shaders.cmake; do not edit.\n")
string(APPEND text "#include \"${HEADER}\"\n\nnamespace {\n\n")
foreach(name IN LISTS PROGRAMS)
  bytes_of("${DIR}/${name}.spv" spirv)
  bytes_of("${DIR}/${name}.msl" msl)
  string(APPEND text "alignas(4) const uint8_t spirv_${name}[] = {\n  ${spirv}\n};\n")
  # The MSL text ends with a terminating zero that its length leaves out.
  string(APPEND text "const unsigned char msl_${name}[] = {\n  ${msl}0x00\n};\n\n")
endforeach()
string(APPEND text "}  // namespace\n\n")
string(APPEND text "// No DXIL compiler runs on this build's platform: the DXIL forms are empty.\n")
string(APPEND text "const tShaderProgram ${TABLE}[${COUNT}] = {\n")
foreach(name IN LISTS PROGRAMS)
  string(APPEND text "  {\"${name}\", spirv_${name}, sizeof spirv_${name}, reinterpret_cast<const char*>(msl_${name}),\n")
  string(APPEND text "   sizeof msl_${name} - 1, nullptr, 0},\n")
endforeach()
string(APPEND text "};\n")
file(WRITE "${OUTPUT}.tmp" "${text}")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")

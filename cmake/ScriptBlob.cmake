# Compiles the script layer into one bytecode blob that is linked into the
# engine. The order of files matters: later files build on earlier ones.
include(${CMAKE_SOURCE_DIR}/script/files.cmake)

set(KORVEX_SCRIPT_SOURCES "")
set(KORVEX_SCRIPT_RELATIVE "")
foreach(f ${KORVEX_SCRIPT_FILES})
  list(APPEND KORVEX_SCRIPT_SOURCES ${CMAKE_SOURCE_DIR}/script/${f}.rb)
  # Relative names keep build paths out of backtraces.
  list(APPEND KORVEX_SCRIPT_RELATIVE ${f}.rb)
endforeach()

set(KORVEX_SCRIPT_BLOB_C ${CMAKE_BINARY_DIR}/generated/runtime_blob.c)
add_custom_command(
  OUTPUT ${KORVEX_SCRIPT_BLOB_C}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
  COMMAND ${MRBC_EXECUTABLE} -g -Blumo_runtime_blob -o ${KORVEX_SCRIPT_BLOB_C} ${KORVEX_SCRIPT_RELATIVE}
  DEPENDS ${KORVEX_SCRIPT_SOURCES} ${CMAKE_SOURCE_DIR}/script/files.cmake
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/script
  COMMENT "Compiling the script layer to bytecode")

# Runs one test file of a game (a sample's, or the script layer's own game in
# tests/script) through the engine's --test switch on a copy of the
# executable and of the game (a run writes logs, and a game may write files
# into its own folder), headless. Fails unless the engine
# exits with status 0 after at least one passing test and no failing one.
#
# -DBUILD_DIR=  folder of the built executable and the files beside it
# -DSAMPLE_DIR= the game's folder
# -DTEST_FILE=  the test file, relative to the game folder
# -DWORK_DIR=   a scratch folder, emptied first
foreach(required BUILD_DIR SAMPLE_DIR TEST_FILE WORK_DIR)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "${required} is not set")
  endif()
endforeach()

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
foreach(name korvex font.ttf console-logo.png korvex-controller.png)
  file(COPY ${BUILD_DIR}/${name} DESTINATION ${WORK_DIR})
endforeach()
get_filename_component(game ${SAMPLE_DIR} NAME)
file(COPY ${SAMPLE_DIR} DESTINATION ${WORK_DIR})

execute_process(
  COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY
          SDL_VIDEODRIVER=dummy ALSOFT_DRIVERS=null KORVEX_NO_MESSAGEBOX=1
          HOME=${WORK_DIR} XDG_DATA_HOME=${WORK_DIR}/.local/share
          ${WORK_DIR}/korvex ${game} --test ${TEST_FILE}
  WORKING_DIRECTORY ${WORK_DIR}
  RESULT_VARIABLE status
  OUTPUT_VARIABLE output
  ERROR_VARIABLE errors
  TIMEOUT 150)

message("${output}${errors}")
if(NOT status STREQUAL "0")
  message(FATAL_ERROR "korvex ${game} --test ${TEST_FILE} ended with status ${status}")
endif()
# A file whose tests all vanished (renamed, not loaded) must not pass quietly.
if(NOT output MATCHES "\\] [1-9][0-9]* passed, 0 failed")
  message(FATAL_ERROR "korvex ${game} --test ${TEST_FILE} ran no passing test")
endif()

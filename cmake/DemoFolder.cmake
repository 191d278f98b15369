# The ready demo program folder at build/demo: the program, the player, sample word lists and a
# sound for every word the run plays.
set(VELTRAN_DEMO_DIR ${CMAKE_BINARY_DIR}/demo)
set(VELTRAN_DEMO_LISTS ${CMAKE_SOURCE_DIR}/demo/testitems.txt ${CMAKE_SOURCE_DIR}/demo/fillers.txt)

set(VELTRAN_DEMO_PARTS veltran)
set(VELTRAN_DEMO_COPY_PLAYER)
if(TARGET mplay32)
  list(APPEND VELTRAN_DEMO_PARTS mplay32)
  set(VELTRAN_DEMO_COPY_PLAYER
    COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:mplay32> ${VELTRAN_DEMO_DIR}/mplay32.exe)
endif()

# The words' sounds, made again whenever a list (or the way they are made) changes.
find_program(VELTRAN_ESPEAK espeak-ng)
set(VELTRAN_DEMO_SOUNDS)
if(VELTRAN_ESPEAK)
  set(VELTRAN_DEMO_SOUNDS ${CMAKE_CURRENT_BINARY_DIR}/demo-sounds.stamp)
  add_custom_command(OUTPUT ${VELTRAN_DEMO_SOUNDS}
    COMMAND ${CMAKE_COMMAND} -DESPEAK=${VELTRAN_ESPEAK} -DOUT_DIR=${VELTRAN_DEMO_DIR}
            -DTESTITEMS=${CMAKE_SOURCE_DIR}/demo/testitems.txt
            -DFILLERS=${CMAKE_SOURCE_DIR}/demo/fillers.txt
            -DSCRIPT_WORDS=${CMAKE_SOURCE_DIR}/scripts/ScriptWords.h -DSTAMP=${VELTRAN_DEMO_SOUNDS}
            -P ${CMAKE_SOURCE_DIR}/cmake/DemoSounds.cmake
    DEPENDS ${VELTRAN_DEMO_LISTS} ${CMAKE_SOURCE_DIR}/cmake/DemoSounds.cmake
            ${CMAKE_SOURCE_DIR}/scripts/ScriptWords.h
    COMMENT "Speaking the demo words with espeak-ng"
    VERBATIM)
else()
  message(WARNING "espeak-ng was not found: the demo folder gets no sounds (apt-get install espeak-ng)")
endif()

add_custom_target(demo ALL
  COMMAND ${CMAKE_COMMAND} -E make_directory ${VELTRAN_DEMO_DIR}
  COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:veltran> ${VELTRAN_DEMO_DIR}/veltran
  ${VELTRAN_DEMO_COPY_PLAYER}
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${VELTRAN_DEMO_LISTS} ${VELTRAN_DEMO_DIR}
  DEPENDS ${VELTRAN_DEMO_PARTS} ${VELTRAN_DEMO_SOUNDS}
  COMMENT "Assembling the demo program folder"
  VERBATIM)

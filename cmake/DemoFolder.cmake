# The ready demo program folder at build/demo: the program, the player, sample word lists and a
# sound for every word the run plays.
set(VELTRAN_DEMO_DIR ${CMAKE_BINARY_DIR}/demo)
add_custom_target(demo ALL
  COMMAND ${CMAKE_COMMAND} -E make_directory ${VELTRAN_DEMO_DIR}
  COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:veltran> ${VELTRAN_DEMO_DIR}/veltran
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${CMAKE_SOURCE_DIR}/demo/testitems.txt
          ${CMAKE_SOURCE_DIR}/demo/fillers.txt ${VELTRAN_DEMO_DIR}
  DEPENDS veltran
  COMMENT "Assembling the demo program folder")

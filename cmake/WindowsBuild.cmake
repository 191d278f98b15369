# The program for the lab's Windows PCs, cross-compiled with cmake/MinGW64.cmake into
# build-windows/. The core and the companion are the same sources as on Linux; the station
# (windows/), the platform services (platform/windows/) and the player (player/windows/) are
# Windows' own. The core's tests run under Wine.

target_link_libraries(veltran_platform PUBLIC winmm)

# The station: the experiment program veltran.exe.
if(EXISTS ${CMAKE_SOURCE_DIR}/windows/CMakeLists.txt)
  add_subdirectory(windows)
endif()

# mplay32.exe: plays one sound through the system's own audio and reader.
if(EXISTS ${CMAKE_SOURCE_DIR}/player/windows/Mplay32.cpp)
  # A program of no window at all (no console either, which a console program started from the
  # experiment would open); what it tells on standard error reaches a caller that gave it one.
  add_executable(mplay32 WIN32 player/windows/Mplay32.cpp platform/windows/WideText.cpp)
  set_target_properties(mplay32 PROPERTIES OUTPUT_NAME mplay32)
  target_include_directories(mplay32 PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(mplay32 PRIVATE winmm psapi veltran_warnings)
endif()

add_subdirectory(companion)

# The Windows half of the Linux build's wine_play_latency benchmark.
add_executable(play_requests bench/windows/PlayRequests.cpp)
target_link_libraries(play_requests PRIVATE veltran_platform veltran_warnings)

# The demo program folder for Windows at build-windows/demo: the program, the player, the sample
# lists and a sound spoken for every word (espeak-ng on this machine).
if(TARGET veltran AND TARGET mplay32)
  set(VELTRAN_DEMO_DIR ${CMAKE_BINARY_DIR}/demo)
  set(VELTRAN_DEMO_LISTS ${CMAKE_SOURCE_DIR}/demo/testitems.txt ${CMAKE_SOURCE_DIR}/demo/fillers.txt)
  find_program(VELTRAN_ESPEAK espeak-ng)
  set(VELTRAN_DEMO_SOUNDS)
  if(VELTRAN_ESPEAK)
    set(VELTRAN_DEMO_SOUNDS ${CMAKE_BINARY_DIR}/demo-sounds.stamp)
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
  endif()
  add_custom_target(demo ALL
    COMMAND ${CMAKE_COMMAND} -E make_directory ${VELTRAN_DEMO_DIR}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:veltran> $<TARGET_FILE:mplay32>
            ${VELTRAN_DEMO_LISTS} ${VELTRAN_DEMO_DIR}
    DEPENDS veltran mplay32 ${VELTRAN_DEMO_SOUNDS}
    COMMENT "Assembling the Windows demo program folder"
    VERBATIM)
endif()

include(CTest)
if(NOT BUILD_TESTING)
  return()
endif()

# GoogleTest from Debian's sources, built here with the same compiler.
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

# Every test run under Wine starts in a prefix of its own made fresh for the run, so nothing a
# earlier run left in it (a file held open, a registry setting) changes the outcome.
set(VELTRAN_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine-prefix)
add_test(NAME wine_prefix COMMAND ${CMAKE_SOURCE_DIR}/tools/wine-prefix ${VELTRAN_WINE_PREFIX})
set_tests_properties(wine_prefix PROPERTIES FIXTURES_SETUP wine TIMEOUT 120)

# Registers one test program that runs under Wine in the run's prefix.
function(add_wine_test name)
  add_test(NAME ${name} COMMAND ${CMAKE_SOURCE_DIR}/tools/wine-run $<TARGET_FILE:${name}>)
  set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED wine TIMEOUT 300
                                          ENVIRONMENT "WINEPREFIX=${VELTRAN_WINE_PREFIX}")
endfunction()

add_subdirectory(tests/windows)

# The companion built alone, as docs/developing.md tells an experimenter to build it: the window,
# the player and the server left out, and with them every library of theirs. Run as a script:
#   cmake -DSOURCE=<tree> -DBUILD=<scratch build folder> [-DCOMPILER=<c++>] [-DGENERATOR=Ninja]
#         [-DJOBS=4] -P cmake/CompanionAlone.cmake
# Each of those libraries is hidden from find_package, so a part that still asks for one fails to
# configure here even on a machine that has it. The scratch folder is configured afresh every time;
# its objects are kept, so a second run compiles only what changed.
foreach(needed SOURCE BUILD)
  if(NOT DEFINED ${needed})
    message(FATAL_ERROR "CompanionAlone.cmake needs -D${needed}=...")
  endif()
endforeach()
if(NOT DEFINED GENERATOR)
  set(GENERATOR Ninja)
endif()
if(NOT DEFINED JOBS)
  set(JOBS 4)
endif()

set(hidden Qt6 X11 ALSA PkgConfig PostgreSQL nlohmann_json GTest)
set(arguments -S ${SOURCE} -B ${BUILD} -G ${GENERATOR} -DCMAKE_BUILD_TYPE=Debug
              -DVELTRAN_WINDOW=OFF -DVELTRAN_PLAYER=OFF -DVELTRAN_SERVER=OFF -DBUILD_TESTING=OFF)
if(DEFINED COMPILER)
  list(APPEND arguments -DCMAKE_CXX_COMPILER=${COMPILER})
endif()
foreach(package ${hidden})
  list(APPEND arguments -DCMAKE_DISABLE_FIND_PACKAGE_${package}=ON)
endforeach()

file(REMOVE ${BUILD}/CMakeCache.txt)
execute_process(COMMAND ${CMAKE_COMMAND} ${arguments} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the companion alone does not configure without ${hidden}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD} --parallel ${JOBS} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the companion alone does not build")
endif()

# What was built is the companion and nothing of the parts left out.
foreach(absent mplay32.exe veltran veltran-server)
  file(GLOB_RECURSE found ${BUILD}/${absent} ${BUILD}/*/${absent})
  if(found)
    message(FATAL_ERROR "${found} was built with its part left out")
  endif()
endforeach()
execute_process(COMMAND ${BUILD}/companion/veltran-companion --help
                RESULT_VARIABLE status OUTPUT_VARIABLE usage)
if(NOT status EQUAL 0 OR NOT usage MATCHES "Usage:")
  message(FATAL_ERROR "the companion built alone does not run: ${status} ${usage}")
endif()
message(STATUS "the companion alone: ${BUILD}/companion/veltran-companion")

# Test: "cmake --install" into an empty directory lays out exactly the
# appliance's programs. Run with -DBUILD_DIR=... -DOUT=...
file(REMOVE_RECURSE ${OUT})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${OUT}
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${result}")
endif()
file(GLOB_RECURSE installed LIST_DIRECTORIES false RELATIVE ${OUT} ${OUT}/*)
list(SORT installed)
file(REMOVE_RECURSE ${OUT})
if(NOT installed STREQUAL "bin/mdmlink;bin/msgcore")
  message(FATAL_ERROR "installed: ${installed}; expected bin/mdmlink and bin/msgcore only")
endif()

# GoogleTest: Debian's package natively, compiled from Debian's sources for the cross build.
if(CMAKE_CROSSCOMPILING)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  if(NOT TARGET GTest::gtest_main)
    add_library(GTest::gtest ALIAS gtest)
    add_library(GTest::gtest_main ALIAS gtest_main)
  endif()
else()
  find_package(GTest REQUIRED)
endif()
include(GoogleTest)

# One test executable per folder; cases are discovered when ctest runs (under Wine for the cross build).
function(tessaly_test name)
  add_executable(${name} ${ARGN})
  tessaly_target_warnings(${name})
  target_link_libraries(${name} PRIVATE GTest::gtest_main tessaly_test_support)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120 NO_PRETTY_VALUES
                       WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
                       PROPERTIES ENVIRONMENT "TESSALY_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
endfunction()

# The ISO 9660 implementations the tests compare with, found once when configuring and given to
# `target` as TESSALY_PYCDLIB_PYTHON (a python3 that has pycdlib), TESSALY_ISOINFO, TESSALY_XORRISO,
# TESSALY_7Z and TESSALY_MAXCSO (the reference CSO tool): each empty when missing, and always for the cross build (its tests run under Wine,
# where none of them exists).
function(tessaly_external_tools target)
  set(python "")
  set(isoinfo "")
  set(xorriso "")
  set(sevenzip "")
  set(maxcso "")
  if(NOT CMAKE_CROSSCOMPILING)
    find_program(TESSALY_PYTHON3 NAMES python3)
    # A python3 first on PATH (a version manager's, say) may lack the distribution's pycdlib.
    foreach(candidate ${TESSALY_PYTHON3} /usr/bin/python3)
      if(NOT python AND EXISTS "${candidate}")
        execute_process(COMMAND "${candidate}" -c "import pycdlib"
                        RESULT_VARIABLE import_result OUTPUT_QUIET ERROR_QUIET)
        if(import_result EQUAL 0)
          set(python "${candidate}")
        endif()
      endif()
    endforeach()
    find_program(TESSALY_ISOINFO isoinfo)
    find_program(TESSALY_XORRISO xorriso)
    find_program(TESSALY_7Z NAMES 7z 7za)
    if(TESSALY_ISOINFO)
      set(isoinfo "${TESSALY_ISOINFO}")
    endif()
    if(TESSALY_XORRISO)
      set(xorriso "${TESSALY_XORRISO}")
    endif()
    if(TESSALY_7Z)
      set(sevenzip "${TESSALY_7Z}")
    endif()
    find_program(TESSALY_MAXCSO maxcso)
    if(TESSALY_MAXCSO)
      set(maxcso "${TESSALY_MAXCSO}")
    endif()
  endif()
  target_compile_definitions(${target} PRIVATE
    TESSALY_PYCDLIB_PYTHON="${python}"
    TESSALY_ISOINFO="${isoinfo}"
    TESSALY_XORRISO="${xorriso}"
    TESSALY_7Z="${sevenzip}"
    TESSALY_MAXCSO="${maxcso}")
endfunction()

# The test programs: kova_add_gtest and kova_add_qt_test, called beside each program's
# sources, build it and add its tests for the system of the build. Included by
# tests/CMakeLists.txt.
#
# On Linux the programs run as they are, each Qt test program offscreen, in a home folder
# of its own (kova_private_home), with HOME and TMPDIR watched (kova_watch_folders).
#
# The Windows check (KOVA_WINDOWS_CHECK) runs every program through scripts/wine-run.sh as
# Windows.<test>, in one of two Wine prefixes of the build folder. Programs that leave
# machine-wide folders alone share the first and run in parallel. Programs that change them
# (the game's folders on C:, Documents, system32, drives, drive Z:) run one at a time in the
# second, the only prefix in which they may: no test beside them sees what they change.
# Each prefix has one Wine session for the whole test run, started before the first test
# and ended after the last (tests/windows: Windows.WineSession.*, wine-run.sh says why);
# the tests run only in the run's sessions (KOVA_WINE_RUN_SESSION): none starts another.
# The programs list their tests when CTest starts, so that a build starts no Wine session;
# the session of a listing ends by itself.

if(KOVA_WINDOWS_CHECK)
  # GoogleTest built from Debian's sources for mingw.
  set(KOVA_GOOGLETEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources to build for Windows")
  set(BUILD_GMOCK OFF)
  set(INSTALL_GTEST OFF)
  add_subdirectory(${KOVA_GOOGLETEST_SOURCE_DIR} ${PROJECT_BINARY_DIR}/tests/windows/googletest EXCLUDE_FROM_ALL)

  set(KOVA_TEST_WINE_RUN ${PROJECT_SOURCE_DIR}/scripts/wine-run.sh)
  # wine-run.sh makes each prefix below its state folder.
  set(KOVA_TEST_WINE_STATE ${PROJECT_BINARY_DIR}/tests/windows/wine)
  set(KOVA_TEST_WINE_DISPOSABLE_STATE ${PROJECT_BINARY_DIR}/tests/windows/wine-disposable)
  file(REAL_PATH ${PROJECT_BINARY_DIR} binary_dir)
  set(KOVA_TEST_WINE_DISPOSABLE_PREFIX ${binary_dir}/tests/windows/wine-disposable/prefix)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${KOVA_TEST_WINE_RUN} ${KOVA_TEST_WINE_STATE})
  set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)

  # The Qt programs run with Wine's own d3d11.dll for Qt5Gui.dll, and the d3d11.dll that an
  # install test-loads by its path. Wine passes no QT_ variable on, but a WINEQT_ one as QT_:
  # offscreen, with Debian's DejaVu fonts through drive Z:, and Qt's messages on the
  # standard error, which a program without a console sends to the debugger.
  set(KOVA_QT_TEST_ENVIRONMENT
      KOVA_WINE_RUN_SESSION=1 KOVA_WINE_D3D11=n,b
      WINEQT_QPA_PLATFORM=offscreen WINEQT_FORCE_STDERR_LOGGING=1
      WINEQT_QPA_FONTDIR=Z:/usr/share/fonts/truetype/dejavu)
else()
  find_package(GTest REQUIRED)

  # kova_watch_folders(<tests...>)
  # Runs the tests with HOME and TMPDIR pointing at two empty folders of the build tree (and
  # the XDG folders unset, so that they follow HOME), which must still be empty after the
  # last of them: what a test program writes stays in temporary folders of its own.
  set(KOVA_WATCHED_FOLDERS ${PROJECT_BINARY_DIR}/tests/watched CACHE INTERNAL "HOME and TMPDIR of the Qt test programs")
  add_test(NAME watched_folders_setup
           COMMAND ${CMAKE_COMMAND} -DFOLDER=${KOVA_WATCHED_FOLDERS} -DMODE=setup
                   -P ${PROJECT_SOURCE_DIR}/tests/common/WatchedFolders.cmake)
  add_test(NAME watched_folders_check
           COMMAND ${CMAKE_COMMAND} -DFOLDER=${KOVA_WATCHED_FOLDERS} -DMODE=check
                   -P ${PROJECT_SOURCE_DIR}/tests/common/WatchedFolders.cmake)
  set_tests_properties(watched_folders_setup PROPERTIES FIXTURES_SETUP watched_folders)
  set_tests_properties(watched_folders_check PROPERTIES FIXTURES_CLEANUP watched_folders)
  function(kova_watch_folders)
    set_tests_properties(${ARGN} PROPERTIES
      FIXTURES_REQUIRED watched_folders
      ENVIRONMENT_MODIFICATION
        "HOME=set:${KOVA_WATCHED_FOLDERS}/home;TMPDIR=set:${KOVA_WATCHED_FOLDERS}/tmp;XDG_CONFIG_HOME=unset:;XDG_DATA_HOME=unset:;XDG_STATE_HOME=unset:;XDG_CACHE_HOME=unset:;XDG_RUNTIME_DIR=unset:")
  endfunction()
endif()
include(GoogleTest)

# What both functions take:
#   SOURCES <files...>      the program's sources
#   LIBRARIES <targets...>  what it links
#   LINUX_ONLY, WINDOWS_ONLY  built and run on that system only
#   CHANGES_PREFIX          it changes machine-wide folders (the game's folders, Documents,
#                           system32, drives): on Windows it runs in the disposable prefix,
#                           one test at a time; on Linux the trees of its tests hold them
#   TIMEOUT <seconds>       for each test (a Qt test program's default: 120, under Wine 300)
# A macro, so that it returns from the calling function when the program is not built here.
macro(kova_test_program_ target)
  cmake_parse_arguments(ARG "LINUX_ONLY;WINDOWS_ONLY;CHANGES_PREFIX" "TIMEOUT" "SOURCES;LIBRARIES;LOCKS" ${ARGN})
  if(ARG_UNPARSED_ARGUMENTS OR NOT ARG_SOURCES)
    message(FATAL_ERROR "${target}: no SOURCES, or unknown arguments: ${ARG_UNPARSED_ARGUMENTS}")
  endif()
  if((ARG_LINUX_ONLY AND KOVA_WINDOWS_CHECK) OR (ARG_WINDOWS_ONLY AND NOT KOVA_WINDOWS_CHECK))
    return()
  endif()
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_LIBRARIES})
  if(KOVA_WINDOWS_CHECK AND ARG_CHANGES_PREFIX)
    set_target_properties(${target} PROPERTIES
        CROSSCOMPILING_EMULATOR "${KOVA_TEST_WINE_RUN};${KOVA_TEST_WINE_DISPOSABLE_STATE}")
  endif()
endmacro()

# kova_add_gtest(<target> SOURCES <files...> [LIBRARIES <targets...>] [LINUX_ONLY | WINDOWS_ONLY]
#                [CHANGES_PREFIX] [TIMEOUT <seconds>])
# A GoogleTest program, each of whose tests is a test of CTest. On Windows a CHANGES_PREFIX
# program has its own main (tests/windows/PrefixTestMain.cpp), which refuses to run
# anywhere but in the disposable prefix.
function(kova_add_gtest target)
  kova_test_program_(${target} ${ARGN})
  if(ARG_LOCKS)
    # gtest_discover_tests gives each property one value.
    message(FATAL_ERROR "${target}: LOCKS is for kova_add_qt_test")
  endif()
  set(properties)
  if(ARG_TIMEOUT)
    list(APPEND properties TIMEOUT ${ARG_TIMEOUT})
  endif()
  if(NOT KOVA_WINDOWS_CHECK)
    target_link_libraries(${target} PRIVATE GTest::gtest_main)
    if(properties)
      set(properties PROPERTIES ${properties})
    endif()
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 30 NO_PRETTY_VALUES ${properties})
    return()
  endif()
  if(ARG_CHANGES_PREFIX)
    target_link_libraries(${target} PRIVATE kova_prefix_test_main GTest::gtest)
    list(APPEND properties FIXTURES_REQUIRED wine_disposable_session RESOURCE_LOCK wineprefix)
  else()
    target_link_libraries(${target} PRIVATE GTest::gtest_main)
    list(APPEND properties FIXTURES_REQUIRED wine_shared_session)
  endif()
  gtest_discover_tests(${target} TEST_PREFIX "Windows." DISCOVERY_TIMEOUT 120 NO_PRETTY_VALUES
      PROPERTIES ${properties} ENVIRONMENT KOVA_WINE_RUN_SESSION=1)
endfunction()

# kova_add_qt_test(<target> SOURCES <files...> [LIBRARIES <targets...>] [LINUX_ONLY | WINDOWS_ONLY]
#                  [CHANGES_PREFIX] [TIMEOUT <seconds>] [LOCKS <resources...>])
# A QtTest program, run offscreen as one test of CTest: <target>, or Windows.<target>.
# LOCKS: the test's RESOURCE_LOCK, e.g. port8008 for a program that binds the port.
function(kova_add_qt_test target)
  kova_test_program_(${target} ${ARGN})
  target_link_libraries(${target} PRIVATE Qt5::Test)
  # Under Wine a Qt program runs several times slower, and more so on a busy machine.
  if(NOT ARG_TIMEOUT AND KOVA_WINDOWS_CHECK)
    set(ARG_TIMEOUT 300)
  elseif(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  if(NOT KOVA_WINDOWS_CHECK)
    target_link_libraries(${target} PRIVATE kova_private_home)
    set(test ${target})
    add_test(NAME ${test} COMMAND ${target})
    set_tests_properties(${test} PROPERTIES ENVIRONMENT QT_QPA_PLATFORM=offscreen TIMEOUT ${ARG_TIMEOUT})
    kova_watch_folders(${test})
  else()
    set(test Windows.${target})
    add_test(NAME ${test} COMMAND ${target})
    set_tests_properties(${test} PROPERTIES ENVIRONMENT "${KOVA_QT_TEST_ENVIRONMENT}" TIMEOUT ${ARG_TIMEOUT})
    if(ARG_CHANGES_PREFIX)
      set_tests_properties(${test} PROPERTIES FIXTURES_REQUIRED wine_disposable_session)
      list(APPEND ARG_LOCKS wineprefix)
    else()
      set_tests_properties(${test} PROPERTIES FIXTURES_REQUIRED wine_shared_session)
    endif()
  endif()
  if(ARG_LOCKS)
    set_tests_properties(${test} PROPERTIES RESOURCE_LOCK "${ARG_LOCKS}")
  endif()
endfunction()

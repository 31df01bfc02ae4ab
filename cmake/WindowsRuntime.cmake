# The Windows build's programs start from bin/: the libraries and Qt plugins they load are
# copied beside them on every build of the tree, each file named here compared with its copy,
# so that a copy from another build of a library never stays. The install rules here are the
# package for players (scripts/package-windows.sh installs them with --strip into its
# stage): the two programs, the library, the window icon, the libraries and plugins they
# load and the licence texts of those, each as a .txt file with Windows' line ends.
# Included at the end of the top-level CMakeLists.txt when cross-compiling for Windows.

if(NOT CMAKE_STRIP MATCHES "x86_64-w64-mingw32-strip$")
  message(FATAL_ERROR "The strip found (${CMAKE_STRIP}) is not mingw-w64's")
endif()

# kova_runtime_file(FILE FOLDER [SHIPPED] [NAME NAME]): copies FILE into bin/FOLDER (FOLDER
# "." for bin/ itself), as NAME if given; a SHIPPED one is installed
# into FOLDER too, its debug information stripped when installed with --strip.
set_property(GLOBAL PROPERTY kova_runtime_sources)
set_property(GLOBAL PROPERTY kova_runtime_copies)
function(kova_runtime_file file folder)
  cmake_parse_arguments(PARSE_ARGV 2 arg "SHIPPED" "NAME" "")
  if(NOT arg_NAME)
    get_filename_component(arg_NAME ${file} NAME)
  endif()
  if(NOT EXISTS ${file})
    message(FATAL_ERROR "${arg_NAME} for Windows was not found (${file})")
  endif()
  set(output ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/${arg_NAME})
  if(NOT folder STREQUAL ".")
    set(output ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/${folder}/${arg_NAME})
  endif()
  set_property(GLOBAL APPEND PROPERTY kova_runtime_sources ${file})
  set_property(GLOBAL APPEND PROPERTY kova_runtime_copies ${output})
  if(arg_SHIPPED)
    install(FILES ${file} DESTINATION ${folder} RENAME ${arg_NAME})
    install(CODE "if(CMAKE_INSTALL_DO_STRIP)
  execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-debug \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${folder}/${arg_NAME}\"
                  COMMAND_ERROR_IS_FATAL ANY)
endif()")
  endif()
endfunction()

# kova_licence(FILE FOLDER): ships the text FILE as licenses/FOLDER/<its name>.txt with
# Windows' line ends. Every /usr/share/common-licenses/NAME that a shipped text names is
# shipped too, as licenses/common-licenses/NAME.txt.
set(kova_licence_texts ${CMAKE_BINARY_DIR}/package-licenses)
file(REMOVE_RECURSE ${kova_licence_texts})
set_property(GLOBAL PROPERTY kova_common_licences)
function(kova_licence file folder)
  get_filename_component(name ${file} NAME)
  if(NOT name MATCHES "\\.txt$")
    string(APPEND name ".txt")
  endif()
  if(NOT EXISTS ${file})
    message(FATAL_ERROR "The licence text ${file} was not found")
  endif()
  file(READ ${file} text)
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE ${kova_licence_texts}/${folder}/${name} "${text}")
  install(FILES ${kova_licence_texts}/${folder}/${name} DESTINATION licenses/${folder})

  string(REGEX MATCHALL "/usr/share/common-licenses/[A-Za-z0-9._+-]+" references "${text}")
  foreach(reference IN LISTS references)
    # A name that ends a sentence ends with its full stop.
    string(REGEX REPLACE "^/usr/share/common-licenses/(.*[^.])\\.*$" "\\1" common "${reference}")
    get_property(known GLOBAL PROPERTY kova_common_licences)
    if(NOT common IN_LIST known)
      set_property(GLOBAL APPEND PROPERTY kova_common_licences ${common})
      kova_licence(/usr/share/common-licenses/${common} common-licenses)
    endif()
  endforeach()
endfunction()

# The mingw C++ runtime, and zlib (libz-mingw-w64), from the mingw library folder, where
# the compiler finds them.
foreach(runtime libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll zlib1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${runtime}
                  OUTPUT_VARIABLE runtime_file OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${runtime_file}")
    message(FATAL_ERROR "The mingw runtime library ${runtime} was not found")
  endif()
  file(REAL_PATH ${runtime_file} runtime_file)
  kova_runtime_file(${runtime_file} . SHIPPED NAME ${runtime})
endforeach()
kova_licence(/usr/share/doc/libz-mingw-w64/copyright zlib)
kova_licence(/usr/share/doc/gcc-mingw-w64-x86-64-posix-runtime/copyright gcc)
kova_licence(/usr/share/doc/mingw-w64-x86-64-dev/copyright mingw-w64)

# libarchive's one DLL; a copy of another version that an earlier build left in bin/ goes.
file(GLOB libarchive_dll LIST_DIRECTORIES false ${KOVA_WINDOWS_LIBARCHIVE_DIR}/bin/libarchive*.dll)
list(LENGTH libarchive_dll count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "${KOVA_WINDOWS_LIBARCHIVE_DIR}/bin holds ${count} libarchive DLLs, not one: "
                      "build with scripts/build-windows.sh")
endif()
get_filename_component(libarchive_name ${libarchive_dll} NAME)
set(KOVA_WINDOWS_LIBARCHIVE_DLL ${libarchive_name} CACHE INTERNAL "The libarchive DLL that bin/ holds and the package ships")
file(GLOB stale LIST_DIRECTORIES false ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/libarchive*.dll)
list(REMOVE_ITEM stale ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/${libarchive_name})
if(stale)
  file(REMOVE ${stale})
endif()
kova_runtime_file(${libarchive_dll} . SHIPPED)
kova_licence(${KOVA_WINDOWS_LIBARCHIVE_DIR}/licenses/COPYING libarchive)

# Qt's libraries and the plugins that the programs load: the windows platform and its
# native style; the tests' Qt5Test and offscreen platform stay in bin/.
if(KOVA_BUILD_GUI)
  foreach(module Core Gui Widgets Network)
    kova_runtime_file(${KOVA_WINDOWS_QT_DIR}/bin/Qt5${module}.dll . SHIPPED)
  endforeach()
  kova_runtime_file(${KOVA_WINDOWS_QT_DIR}/bin/Qt5Test.dll .)
  kova_runtime_file(${KOVA_WINDOWS_QT_DIR}/plugins/platforms/qwindows.dll platforms SHIPPED)
  kova_runtime_file(${KOVA_WINDOWS_QT_DIR}/plugins/styles/qwindowsvistastyle.dll styles SHIPPED)
  kova_runtime_file(${KOVA_WINDOWS_QT_DIR}/plugins/platforms/qoffscreen.dll platforms)
  foreach(text LICENSE.LGPL3 LICENSE.GPL3 copyright)
    kova_licence(${KOVA_WINDOWS_QT_DIR}/licenses/${text} Qt)
  endforeach()
endif()

get_property(sources GLOBAL PROPERTY kova_runtime_sources)
get_property(copies GLOBAL PROPERTY kova_runtime_copies)
set(copy_commands)
foreach(source copy IN ZIP_LISTS sources copies)
  get_filename_component(folder ${copy} DIRECTORY)
  list(APPEND copy_commands COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
                            COMMAND ${CMAKE_COMMAND} -E copy_if_different ${source} ${copy})
endforeach()
add_custom_target(kova_windows_runtime ALL ${copy_commands} VERBATIM)

# The programs and the library; the library's import library is for no player.
install(TARGETS KOVAInstall
        RUNTIME DESTINATION .
        ARCHIVE DESTINATION lib COMPONENT development EXCLUDE_FROM_ALL)
if(KOVA_BUILD_GUI)
  install(TARGETS kova_tavrin kova_installer RUNTIME DESTINATION .)
  install(FILES "${PROJECT_SOURCE_DIR}/controlpanel/Tavrin Icon.png" DESTINATION .)
endif()

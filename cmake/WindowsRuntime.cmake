# The Windows build's programs start from bin/: the libraries they load lie beside them.
# Included by the top-level CMakeLists.txt when cross-compiling for Windows.

# The mingw C++ runtime, and zlib (libz-mingw-w64), from the mingw library folder, where
# the compiler finds them.
foreach(runtime libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll zlib1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${runtime}
                  OUTPUT_VARIABLE runtime_file OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${runtime_file}" OR NOT EXISTS "${runtime_file}")
    message(FATAL_ERROR "The mingw runtime library ${runtime} was not found")
  endif()
  file(COPY ${runtime_file} DESTINATION ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
endforeach()

file(GLOB libarchive_dlls ${KOVA_WINDOWS_LIBARCHIVE_DIR}/bin/libarchive*.dll)
if(NOT libarchive_dlls)
  message(FATAL_ERROR "No libarchive DLL in ${KOVA_WINDOWS_LIBARCHIVE_DIR}/bin")
endif()
file(COPY ${libarchive_dlls} DESTINATION ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})

# Qt's libraries and the plugins that the programs load: the windows platform and its
# native style, and the offscreen platform for the tests.
if(KOVA_BUILD_GUI)
  foreach(module Core Gui Widgets Network Test)
    file(COPY ${KOVA_WINDOWS_QT_DIR}/bin/Qt5${module}.dll DESTINATION ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
  endforeach()
  foreach(plugin platforms/qwindows platforms/qoffscreen styles/qwindowsvistastyle)
    get_filename_component(kind ${plugin} DIRECTORY)
    file(COPY ${KOVA_WINDOWS_QT_DIR}/plugins/${plugin}.dll DESTINATION ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/${kind})
  endforeach()
endif()

# Windows resources of a program or library: version information, and for a program an
# application manifest and an icon, compiled by windres (CMake's RC language, which the
# mingw platform enables with C++).
#
#   kova_add_windows_resources(<target> DESCRIPTION <text>
#                              [EXECUTION_LEVEL asInvoker|requireAdministrator]
#                              [ICON <png>])
#
# EXECUTION_LEVEL gives a program its manifest, with that level and the Windows versions
# it supports. ICON makes the picture (a PNG image, say) the program's icon, at the sizes
# that Windows shows, through an .ico file made at build time.
# The functions are global; the templates lie in windows/ beside this file.
include_guard(GLOBAL)

# kova_icon_tool(<variable>): sets the variable to the path of kova_make_icon
# (windows/icon-tool/), a program of the build machine that writes an .ico file of a picture,
# built once with the host's compiler and Qt (qtbase5-dev) by the target kova_icon_tool.
function(kova_icon_tool variable)
  set(tool_dir ${CMAKE_BINARY_DIR}/icon-tool)
  set(tool ${tool_dir}/kova_make_icon)
  if(NOT TARGET kova_icon_tool)
    include(ExternalProject)
    ExternalProject_Add(kova_icon_tool
        SOURCE_DIR ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/windows/icon-tool
        BINARY_DIR ${tool_dir}
        PREFIX ${tool_dir}/external
        CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release
        INSTALL_COMMAND ""
        BUILD_BYPRODUCTS ${tool}
        BUILD_ALWAYS ON)
  endif()
  set(${variable} ${tool} PARENT_SCOPE)
endfunction()

function(kova_add_windows_resources target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "DESCRIPTION;EXECUTION_LEVEL;ICON" "")
  if(arg_UNPARSED_ARGUMENTS OR NOT arg_DESCRIPTION)
    message(FATAL_ERROR "kova_add_windows_resources(${target} DESCRIPTION <text> ...): "
                        "wrong arguments ${arg_UNPARSED_ARGUMENTS}")
  endif()
  get_target_property(type ${target} TYPE)
  set(rc_depends)
  set(RC_DESCRIPTION "${arg_DESCRIPTION}")
  # The maker, as the programs name it.
  set(RC_COMPANY_NAME "ZALD")
  set(RC_PRODUCT_NAME "KOVA Tools")
  set(RC_VERSION "${PROJECT_VERSION}")
  string(REPLACE "." ";" numbers "${PROJECT_VERSION}")
  list(APPEND numbers 0 0 0)
  list(SUBLIST numbers 0 4 numbers)
  list(JOIN numbers "," RC_VERSION_NUMBERS)
  if(type STREQUAL "EXECUTABLE")
    set(RC_FILE_TYPE VFT_APP)
  else()
    set(RC_FILE_TYPE VFT_DLL)
  endif()

  set(RC_MANIFEST 0)
  if(arg_EXECUTION_LEVEL)
    if(NOT arg_EXECUTION_LEVEL MATCHES "^(asInvoker|highestAvailable|requireAdministrator)$")
      message(FATAL_ERROR "${target}: unknown execution level ${arg_EXECUTION_LEVEL}")
    endif()
    set(RC_MANIFEST 1)
    set(RC_EXECUTION_LEVEL ${arg_EXECUTION_LEVEL})
    set(RC_MANIFEST_FILE ${CMAKE_CURRENT_BINARY_DIR}/${target}.manifest)
    configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/windows/program.manifest.in ${RC_MANIFEST_FILE} @ONLY)
    list(APPEND rc_depends ${RC_MANIFEST_FILE})
  endif()

  set(RC_ICON 0)
  if(arg_ICON)
    get_filename_component(picture "${arg_ICON}" ABSOLUTE)
    kova_icon_tool(make_icon)
    set(RC_ICON 1)
    set(RC_ICON_FILE ${CMAKE_CURRENT_BINARY_DIR}/${target}.ico)
    add_custom_command(OUTPUT ${RC_ICON_FILE}
                       COMMAND ${make_icon} "${picture}" ${RC_ICON_FILE}
                       DEPENDS "${picture}" ${make_icon} kova_icon_tool
                       COMMENT "Making the icon of ${target}")
    # As a source, so that the icon is made before the resources are compiled.
    target_sources(${target} PRIVATE ${RC_ICON_FILE})
    list(APPEND rc_depends ${RC_ICON_FILE})
  endif()

  # The file names come from the target when the build system is generated.
  set(RC_FILE_NAME "$<TARGET_FILE_NAME:${target}>")
  set(RC_INTERNAL_NAME "$<TARGET_FILE_BASE_NAME:${target}>")
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}_resources.rc)
  configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/windows/resources.rc.in ${rc}.in @ONLY)
  file(GENERATE OUTPUT ${rc} INPUT ${rc}.in)
  set_source_files_properties(${rc} PROPERTIES GENERATED ON OBJECT_DEPENDS "${rc_depends}")
  target_sources(${target} PRIVATE ${rc})
endfunction()

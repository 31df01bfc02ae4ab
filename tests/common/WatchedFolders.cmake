# The folders that the Qt test programs get as HOME and TMPDIR from CTest, which must stay
# empty: each program keeps its settings and files in temporary folders of its own.
#   cmake -DFOLDER=<dir> -DMODE=setup -P WatchedFolders.cmake   empties FOLDER/home and FOLDER/tmp
#   cmake -DFOLDER=<dir> -DMODE=check -P WatchedFolders.cmake   fails naming what was left there
if(MODE STREQUAL "setup")
  file(REMOVE_RECURSE "${FOLDER}")
  file(MAKE_DIRECTORY "${FOLDER}/home" "${FOLDER}/tmp")
elseif(MODE STREQUAL "check")
  file(GLOB_RECURSE left LIST_DIRECTORIES true RELATIVE "${FOLDER}" "${FOLDER}/home/*" "${FOLDER}/tmp/*")
  if(left)
    list(SORT left)
    list(JOIN left "\n  " shown)
    message(FATAL_ERROR "The test programs left this in the HOME and TMPDIR that CTest gave them "
                        "(${FOLDER}):\n  ${shown}")
  endif()
  message(STATUS "Nothing was left in ${FOLDER}/home and ${FOLDER}/tmp")
else()
  message(FATAL_ERROR "MODE must be setup or check")
endif()

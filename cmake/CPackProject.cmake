# SPDX-License-Identifier: MIT
# Run by cpack before each archive. The source archive holds exactly the files git tracks, so
# no build tree, editor file or other stray file can get in: they are copied to a staging tree,
# and that is what is packed. Only the source configuration sets CPACK_INSTALLED_DIRECTORIES.
if(CPACK_INSTALLED_DIRECTORIES)
  list(GET CPACK_INSTALLED_DIRECTORIES 0 source)
  execute_process(COMMAND git -C "${source}" ls-files
                  OUTPUT_VARIABLE tracked RESULT_VARIABLE status ERROR_VARIABLE error)
  if(NOT status EQUAL 0 OR tracked STREQUAL "")
    message(FATAL_ERROR "circle-area: the source archive is made from a git checkout: ${error}")
  endif()
  set(stage "${CPACK_TOPLEVEL_DIRECTORY}/tracked-files")
  file(REMOVE_RECURSE "${stage}")
  string(REGEX REPLACE "\n$" "" tracked "${tracked}")
  string(REPLACE "\n" ";" tracked "${tracked}")
  foreach(file IN LISTS tracked)
    get_filename_component(directory "${file}" DIRECTORY)
    file(COPY "${source}/${file}" DESTINATION "${stage}/${directory}")
  endforeach()
  set(CPACK_INSTALLED_DIRECTORIES "${stage};/")
  set(CPACK_IGNORE_FILES "")
endif()

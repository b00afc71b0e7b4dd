# SPDX-FileCopyrightText: 2026 The circle-area authors
# SPDX-License-Identifier: MIT
# circle_area_install(target): the install of the program, its manual page, its documents and,
# for a static program, its notices; each install also writes a record for the uninstall target
# (cmake/InstallRecord.cmake). The record names only what these rules install, so the uninstall
# removes exactly that.
include(GNUInstallDirs)

# Installs into the documents directory the texts of the licences that the notices name, listed
# in the file `carried`, which is known only once the program is linked; each goes into the record.
function(circle_area_install_texts carried)
  install(CODE "set(CIRCLE_AREA_CARRIED [==[${carried}]==])
                set(CIRCLE_AREA_TEXTS [==[${PROJECT_SOURCE_DIR}/third-party]==])
                set(CIRCLE_AREA_DOCDIR [==[${CMAKE_INSTALL_DOCDIR}]==])")
  install(CODE [==[
    set(circle_area_to "${CIRCLE_AREA_DOCDIR}")
    if(NOT IS_ABSOLUTE "${circle_area_to}")
      set(circle_area_to "${CMAKE_INSTALL_PREFIX}/${circle_area_to}")
    endif()
    file(STRINGS "${CIRCLE_AREA_CARRIED}" circle_area_carried)
    foreach(circle_area_text IN LISTS circle_area_carried)
      file(INSTALL DESTINATION "${circle_area_to}" TYPE FILE RENAME "${circle_area_text}.txt"
           FILES "${CIRCLE_AREA_TEXTS}/LICENSE.${circle_area_text}.txt")
      list(APPEND CIRCLE_AREA_RECORD_FILES "${CIRCLE_AREA_DOCDIR}/${circle_area_text}.txt")
    endforeach()]==])
endfunction()

# The first step of the install: the record begun, with the directories the rules install into.
function(circle_area_begin_record)
  set(records "${PROJECT_BINARY_DIR}/install-records")
  set(directories ${CMAKE_INSTALL_BINDIR} ${CMAKE_INSTALL_MANDIR}/man1 ${CMAKE_INSTALL_DOCDIR})
  # The install copies, whatever CMAKE_INSTALL_MODE the environment asks (symlinks into the build
  # tree would be no install the uninstall could check against its record).
  install(CODE "unset(ENV{CMAKE_INSTALL_MODE})
                set(CIRCLE_AREA_RECORDS [==[${records}]==])
                set(CIRCLE_AREA_RECORD_DIRECTORIES [==[${directories}]==])
                set(CIRCLE_AREA_RECORD_FILES \"\")
                set(CIRCLE_AREA_RECORD_PHASE begin)")
  install(SCRIPT "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/InstallRecord.cmake")
endfunction()

function(circle_area_install target)
  circle_area_begin_record()
  install(TARGETS ${target} DESTINATION "${CMAKE_INSTALL_BINDIR}")
  set(files "${CMAKE_INSTALL_BINDIR}/${target}${CMAKE_EXECUTABLE_SUFFIX}")
  # The manual page takes the version from the project.
  configure_file(circle-area.1.in circle-area.1 @ONLY)
  set(documents README.md NEWS)
  set(notices "")
  set(notices_TEXTS "")
  if(CIRCLE_AREA_INSTALL_LICENSE)
    include(Notices) # the licences of the libraries linked into a static program
    circle_area_notices(${target} notices)
    list(APPEND documents ${notices})
  endif()
  install(FILES "${PROJECT_BINARY_DIR}/circle-area.1" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
  list(APPEND files "${CMAKE_INSTALL_MANDIR}/man1/circle-area.1")
  install(FILES ${documents} DESTINATION "${CMAKE_INSTALL_DOCDIR}")
  foreach(document IN LISTS documents)
    get_filename_component(name "${document}" NAME)
    list(APPEND files "${CMAKE_INSTALL_DOCDIR}/${name}")
  endforeach()
  if(CIRCLE_AREA_INSTALL_LICENSE)
    install(FILES LICENSES/MIT.txt DESTINATION "${CMAKE_INSTALL_DOCDIR}" RENAME LICENSE)
    list(APPEND files "${CMAKE_INSTALL_DOCDIR}/LICENSE")
  endif()
  if(notices_TEXTS)
    circle_area_install_texts("${notices_TEXTS}")
  endif()

  # In the order of the install: the texts went last.
  install(CODE "set(CIRCLE_AREA_RECORD_FILES [==[${files}]==] \${CIRCLE_AREA_RECORD_FILES})
                set(CIRCLE_AREA_RECORD_PHASE end)")
  install(SCRIPT "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/InstallRecord.cmake")
endfunction()

# SPDX-License-Identifier: MIT
# circle_area_install(target): the install of the program, its manual page, its documents and,
# for a static program, its notices; each install also writes a record for the uninstall target
# (cmake/InstallRecord.cmake). The record names only what these rules install, so the uninstall
# removes exactly that.
include(GNUInstallDirs)

function(circle_area_install target)
  set(records "${PROJECT_BINARY_DIR}/install-records")
  set(directories ${CMAKE_INSTALL_BINDIR} ${CMAKE_INSTALL_MANDIR}/man1 ${CMAKE_INSTALL_DOCDIR})
  set(script "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/InstallRecord.cmake")
  install(CODE "set(CIRCLE_AREA_RECORDS [==[${records}]==])
                set(CIRCLE_AREA_RECORD_DIRECTORIES [==[${directories}]==])
                set(CIRCLE_AREA_RECORD_PHASE begin)")
  install(SCRIPT "${script}")

  install(TARGETS ${target} DESTINATION "${CMAKE_INSTALL_BINDIR}")
  set(files "${CMAKE_INSTALL_BINDIR}/${target}${CMAKE_EXECUTABLE_SUFFIX}")
  # The manual page takes the version from the project.
  configure_file(circle-area.1.in circle-area.1 @ONLY)
  set(documents README.md NEWS)
  if(CIRCLE_AREA_INSTALL_LICENSE)
    list(APPEND documents LICENSE)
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

  install(CODE "set(CIRCLE_AREA_RECORD_FILES [==[${files}]==])
                set(CIRCLE_AREA_RECORD_PHASE end)")
  install(SCRIPT "${script}")
endfunction()

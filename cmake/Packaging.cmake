# SPDX-License-Identifier: MIT
# Release archives and uninstalling, as targets of the build tree:
#   package          circle-area-VERSION-Linux-ARCH.tar.gz, a stripped staged install
#   package_source   circle-area-VERSION.tar.gz, the files of the commit checked out (HEAD)
#   uninstall        removes what the installs of this tree put in place (cmake/Uninstall.cmake)
# The archives are written by GNU tar and gzip (Archive.cmake) so that they are the same bytes
# whoever makes them, wherever and whenever; each lands in the build tree, beside SHA256SUMS.
find_program(CIRCLE_AREA_TAR NAMES gtar tar)
find_program(CIRCLE_AREA_GZIP gzip)
find_package(Git QUIET)

# CMake reserves the names package and package_source in a tree that holds CPack's files.
file(REMOVE "${PROJECT_BINARY_DIR}/CPackConfig.cmake" "${PROJECT_BINARY_DIR}/CPackSourceConfig.cmake")
set(CIRCLE_AREA_ARCHIVE_ARGUMENTS
    "-DTAR=${CIRCLE_AREA_TAR}" "-DGZIP=${CIRCLE_AREA_GZIP}" "-DGIT=${GIT_EXECUTABLE}"
    "-DSOURCE_DIR=${PROJECT_SOURCE_DIR}" "-DBUILD_DIR=${PROJECT_BINARY_DIR}"
    "-DPROJECT=${PROJECT_NAME}" -P "${CMAKE_CURRENT_LIST_DIR}/Archive.cmake")
add_custom_target(package
  COMMAND "${CMAKE_COMMAND}" -DKIND=binary
          "-DNAME=${PROJECT_NAME}-${PROJECT_VERSION}-${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR}"
          ${CIRCLE_AREA_ARCHIVE_ARGUMENTS}
  COMMENT "Making the binary archive" VERBATIM)
add_dependencies(package circle-area)
add_custom_target(package_source
  COMMAND "${CMAKE_COMMAND}" -DKIND=source "-DNAME=${PROJECT_NAME}-${PROJECT_VERSION}"
          ${CIRCLE_AREA_ARCHIVE_ARGUMENTS}
  COMMENT "Making the source archive" VERBATIM)

add_custom_target(uninstall
  COMMAND "${CMAKE_COMMAND}" "-DRECORDS=${PROJECT_BINARY_DIR}/install-records"
          -P "${CMAKE_CURRENT_LIST_DIR}/Uninstall.cmake"
  COMMENT "Removing what the install put in place" VERBATIM)

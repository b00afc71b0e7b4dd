# SPDX-FileCopyrightText: 2026 The circle-area authors
# SPDX-License-Identifier: MIT
# Release archives and uninstalling, as targets of the build tree:
#   package          circle-area-Linux-ARCH-VERSION.tar.gz, a stripped staged install
#   package_source   circle-area-VERSION.tar.gz, the files of the commit (HEAD), and their list
#   uninstall        removes what the installs of this tree put in place (cmake/Uninstall.cmake)
# The archives are written by GNU tar and gzip (Archive.cmake) so that they are the same bytes
# whoever makes them, wherever and whenever; each lands in the build tree, beside SHA256SUMS.
find_program(CIRCLE_AREA_TAR NAMES gtar tar)
find_program(CIRCLE_AREA_GZIP gzip)
find_package(Git QUIET)

# CMake reserves the names package and package_source in a tree that holds CPack's files.
file(REMOVE "${PROJECT_BINARY_DIR}/CPackConfig.cmake" "${PROJECT_BINARY_DIR}/CPackSourceConfig.cmake")

# The binary archive's name promises the release build: why this tree is not it, if it is not.
get_target_property(static circle-area CIRCLE_AREA_STATIC)
set(not_release "")
if(NOT CIRCLE_AREA_BUILD_TYPE STREQUAL "RELEASE")
  set(not_release "its build type is '${CMAKE_BUILD_TYPE}', not Release")
elseif(NOT static)
  set(not_release "its program is not linked statically")
elseif(NOT CIRCLE_AREA_HARDEN OR CIRCLE_AREA_SANITIZE OR NOT CIRCLE_AREA_INSTALL_LICENSE
       OR CIRCLE_AREA_LTO)
  string(CONCAT not_release "it is configured with CIRCLE_AREA_HARDEN=${CIRCLE_AREA_HARDEN}, "
         "CIRCLE_AREA_SANITIZE=${CIRCLE_AREA_SANITIZE}, "
         "CIRCLE_AREA_INSTALL_LICENSE=${CIRCLE_AREA_INSTALL_LICENSE} and "
         "CIRCLE_AREA_LTO=${CIRCLE_AREA_LTO}")
endif()

# The version last: a watch line's circle-area-@ANY_VERSION@ takes only the source archive, never
# "1.0.0-Linux-s390x" for a version.
set(binary "${PROJECT_NAME}-${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR}-${PROJECT_VERSION}")
set(source "${PROJECT_NAME}-${PROJECT_VERSION}")
# The source archive's list of its files, with the commit and the release's time, from which an
# unpacked source archive makes every archive again.
set(CIRCLE_AREA_RELEASE_FILE .source-release)
set(arguments
    "-DTAR=${CIRCLE_AREA_TAR}" "-DGZIP=${CIRCLE_AREA_GZIP}" "-DGIT=${GIT_EXECUTABLE}"
    "-DSOURCE_DIR=${PROJECT_SOURCE_DIR}" "-DBUILD_DIR=${PROJECT_BINARY_DIR}"
    "-DRELEASE_FILE=${CIRCLE_AREA_RELEASE_FILE}" "-DBINARY=${binary}" "-DSOURCE=${source}"
    "-DPROGRAM=${PROJECT_NAME}" "-DVERSION=${PROJECT_VERSION}"
    "-DPACKAGES=${PROJECT_BINARY_DIR}/circle-area-packages.txt"
    -P "${CMAKE_CURRENT_LIST_DIR}/Archive.cmake")
add_custom_target(package
  COMMAND "${CMAKE_COMMAND}" -DKIND=binary "-DNAME=${binary}" "-DNOT_RELEASE=${not_release}"
          ${arguments}
  COMMENT "Making the binary archive" VERBATIM)
add_dependencies(package circle-area)
add_custom_target(package_source
  COMMAND "${CMAKE_COMMAND}" -DKIND=source "-DNAME=${source}" ${arguments}
  COMMENT "Making the source archive" VERBATIM)

add_custom_target(uninstall
  COMMAND "${CMAKE_COMMAND}" "-DRECORDS=${PROJECT_BINARY_DIR}/install-records"
          -P "${CMAKE_CURRENT_LIST_DIR}/Uninstall.cmake"
  COMMENT "Removing what the install put in place" VERBATIM)

# SPDX-License-Identifier: MIT
# Release archives, made with CPack from a configured build tree:
#   cpack --config build/CPackConfig.cmake        the program, its manual page and documents,
#                                                 circle-area-VERSION-Linux-ARCH.tar.gz
#   cpack --config build/CPackSourceConfig.cmake  the tracked files, circle-area-VERSION.tar.gz
set(CPACK_PACKAGE_VENDOR "The circle-area authors")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set(CPACK_RESOURCE_FILE_README "${PROJECT_SOURCE_DIR}/README.md")
set(CPACK_GENERATOR TGZ)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_FILE_NAME
    "${PROJECT_NAME}-${PROJECT_VERSION}-${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR}")
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_PACKAGE_FILE_NAME "${PROJECT_NAME}-${PROJECT_VERSION}")
# Read by cpack itself: it narrows the source archive to the files git tracks.
set(CPACK_PROJECT_CONFIG_FILE "${CMAKE_CURRENT_LIST_DIR}/CPackProject.cmake")
include(CPack)

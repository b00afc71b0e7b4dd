# SPDX-FileCopyrightText: 2026 The circle-area authors
# SPDX-License-Identifier: MIT
# Writes one release archive, BUILD_DIR/NAME.tar.gz, then BUILD_DIR/SHA256SUMS; run by the
# package (KIND=binary) and package_source (KIND=source) targets. Everything it writes stays in
# BUILD_DIR. The bytes depend only on the files packed: entries sorted by name, owned by 0/0,
# modes 0755 or 0644, every date the release's time, gzip without a name or a time.
#
# The files are those of the commit, byte for byte, whatever git's settings (attributes, eol,
# filters, export-ignore, autocrlf). Where SOURCE_DIR holds RELEASE_FILE, it is an unpacked
# source archive, even if it is also a packager's git checkout: the file gives the commit, the
# release's time, and each file's mode and SHA-256, so that the archives are made again from
# it, the same bytes, with nothing set and no git, and the packager's own files are left out.
# Otherwise SOURCE_DIR must be the top of its own git checkout, and they come from git. A tree
# whose files are not the commit's, or a build that is not the release build (NOT_RELEASE says
# why), is refused in one line, and nothing is left behind.
cmake_minimum_required(VERSION 3.22)
include("${CMAKE_CURRENT_LIST_DIR}/Fail.cmake")

# The builder's environment must not change the bytes: tar and gzip read options from it, the
# install honours DESTDIR, and git reads its repository, work tree and settings from it.
foreach(variable TAR_OPTIONS GZIP DESTDIR GIT_DIR GIT_WORK_TREE GIT_INDEX_FILE
                 GIT_OBJECT_DIRECTORY GIT_ALTERNATE_OBJECT_DIRECTORIES GIT_CONFIG
                 GIT_CONFIG_PARAMETERS GIT_CONFIG_COUNT GIT_CEILING_DIRECTORIES)
  unset(ENV{${variable}})
endforeach()
set(ENV{GIT_CONFIG_NOSYSTEM} 1)
set(ENV{GIT_CONFIG_GLOBAL} /dev/null)
set(ENV{LC_ALL} C)

set(stage "${BUILD_DIR}/${NAME}.stage")
set(archive "${BUILD_DIR}/${NAME}.tar.gz")
if(KIND STREQUAL "source")
  set(target package_source)
else()
  set(target package)
endif()

# Ends the run with one line that says why, leaving nothing of it behind.
function(refuse)
  file(REMOVE_RECURSE "${stage}")
  file(REMOVE "${archive}.partial")
  string(CONCAT reason ${ARGN})
  circle_area_fail("circle-area: ${target} refused: ${reason}")
endfunction()

function(run what)
  execute_process(COMMAND ${ARGN} RESULTS_VARIABLE statuses ERROR_VARIABLE error)
  foreach(status IN LISTS statuses)
    if(NOT status EQUAL 0)
      string(STRIP "${error}" error)
      string(REPLACE "\n" "; " error "${error}")
      refuse("${what} failed: ${error}")
    endif()
  endforeach()
endfunction()

# Runs git in SOURCE_DIR; sets `result` to its output, or refuses.
function(git result)
  execute_process(COMMAND "${GIT}" -C "${SOURCE_DIR}" ${ARGN} OUTPUT_VARIABLE output
                  RESULT_VARIABLE status ERROR_VARIABLE error)
  if(NOT status EQUAL 0)
    string(STRIP "${error}" error)
    string(REPLACE "\n" "; " error "${error}")
    list(JOIN ARGN " " command)
    refuse("git ${command} failed: ${error}")
  endif()
  set(${result} "${output}" PARENT_SCOPE)
endfunction()

foreach(tool TAR GZIP)
  if(NOT ${tool})
    refuse("no ${tool} found when the tree was configured")
  endif()
endforeach()
execute_process(COMMAND "${TAR}" --version OUTPUT_VARIABLE version ERROR_QUIET)
if(NOT version MATCHES "GNU tar")
  refuse("${TAR} is not GNU tar, which the archives need")
endif()
if(KIND STREQUAL "binary" AND NOT NOT_RELEASE STREQUAL "")
  refuse("${NAME} is the release build, and this tree is not: ${NOT_RELEASE}")
endif()

# Where the files come from: the unpacked source archive's RELEASE_FILE, where there is one;
# otherwise git, where SOURCE_DIR is the top of its own checkout, not a directory inside another
# repository.
set(from "")
set(top "")
if(GIT)
  execute_process(COMMAND "${GIT}" -C "${SOURCE_DIR}" rev-parse --show-toplevel
                  OUTPUT_VARIABLE top RESULT_VARIABLE status OUTPUT_STRIP_TRAILING_WHITESPACE
                  ERROR_QUIET)
  if(status EQUAL 0)
    file(REAL_PATH "${top}" top)
    file(REAL_PATH "${SOURCE_DIR}" source)
    if(NOT top STREQUAL source)
      set(top "")
    endif()
  else()
    set(top "")
  endif()
endif()
if(EXISTS "${SOURCE_DIR}/${RELEASE_FILE}")
  set(from release)
elseif(NOT top STREQUAL "")
  set(from git)
else()
  if(EXISTS "${SOURCE_DIR}/.git" AND NOT GIT)
    refuse("${SOURCE_DIR} is a git checkout, and no git was found when the tree was configured")
  endif()
  refuse("${SOURCE_DIR} is neither the top of a git checkout nor an unpacked source archive "
         "(no ${RELEASE_FILE})")
endif()

# The files of the commit, one a line: "MODE SHA PATH", SHA git's object id or a SHA-256.
if(from STREQUAL "git")
  git(tree ls-tree -r --full-tree HEAD)
  git(commit rev-parse HEAD)
  git(time log -1 --format=%ct HEAD)
  string(STRIP "${commit}" commit)
  string(STRIP "${time}" time)
  string(REGEX REPLACE "(^|\n)([0-9]+) blob ([0-9a-f]+)\t" "\\1\\2 \\3 " files "${tree}")
  string(REGEX MATCH "(^|\n)[0-9]+ [a-z]+ [0-9a-f]+\t[^\n]*" other "${files}")
  if(NOT other STREQUAL "")
    string(STRIP "${other}" other)
    refuse("the commit holds what is not a file, which the archives cannot hold: ${other}")
  endif()
else()
  file(READ "${SOURCE_DIR}/${RELEASE_FILE}" files)
  string(REGEX MATCH "^commit ([0-9a-f]+)\ntime ([0-9]+)\n" header "${files}")
  if(header STREQUAL "")
    refuse("${SOURCE_DIR}/${RELEASE_FILE} does not begin with the commit and the time")
  endif()
  set(commit "${CMAKE_MATCH_1}")
  set(time "${CMAKE_MATCH_2}")
  string(REPLACE "${header}" "" files "${files}")
endif()
string(REGEX MATCH "(^|\n)(1006|1007)[0-7][0-7] [^ \n]+ [\"]" quoted "${files}")
# CMake's lists below hold the paths: a ";" in one would split it.
string(FIND "${files}" ";" listy)
if(NOT files MATCHES "^((100644|100755) [0-9a-f]+ [^\n]+\n)+$" OR quoted OR NOT listy EQUAL -1)
  refuse("cannot read the list of the commit's files")
endif()
string(REGEX REPLACE "\n$" "" files "${files}")
string(REPLACE "\n" ";" files "${files}")
# The list never names itself: a packager's commit of the unpacked source archive holds it.
string(REGEX REPLACE "[.]" "[.]" release_pattern "${RELEASE_FILE}")
list(FILTER files EXCLUDE REGEX "^[0-9]+ [0-9a-f]+ ${release_pattern}$")

# A packager's own files, committed beside the release's (debian/), are named and left out.
if(from STREQUAL "release" AND NOT top STREQUAL "")
  git(tracked -c core.quotePath=false ls-files --full-name)
  string(REGEX REPLACE "\n$" "" tracked "${tracked}")
  string(REPLACE "\n" ";" tracked "${tracked}")
  set(released "${files}")
  list(TRANSFORM released REPLACE "^[0-9]+ [0-9a-f]+ " "")
  list(REMOVE_ITEM tracked ${released} "${RELEASE_FILE}")
  if(NOT tracked STREQUAL "")
    list(JOIN tracked ", " tracked)
    message(NOTICE "circle-area: files that are not the release's are left out: ${tracked}")
  endif()
endif()

# The release's time: SOURCE_DATE_EPOCH where it is set, otherwise the commit's.
set(epoch "${time}")
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(epoch "$ENV{SOURCE_DATE_EPOCH}")
  if(NOT epoch MATCHES "^[0-9]+$")
    refuse("SOURCE_DATE_EPOCH is not a number of seconds: ${epoch}")
  endif()
endif()

# The SHAs, one a line, of the files named in the list `paths` under `directory`, as `files`
# gives them: git's object ids of the bytes as they are (no filter, no eol), or SHA-256s.
function(shas result directory paths)
  set(sums "")
  if(from STREQUAL "git")
    # Named on the command line: git 2.39 applies the attributes' filters to --stdin-paths even
    # with --no-filters.
    execute_process(COMMAND "${GIT}" -C "${directory}" hash-object --no-filters -- ${paths}
                    OUTPUT_VARIABLE sums RESULT_VARIABLE status ERROR_VARIABLE error)
    if(NOT status EQUAL 0)
      string(STRIP "${error}" error)
      refuse("git hash-object failed: ${error}")
    endif()
    string(REGEX REPLACE "\n$" "" sums "${sums}")
    string(REPLACE "\n" ";" sums "${sums}")
  else()
    foreach(path IN LISTS paths)
      file(SHA256 "${directory}/${path}" sum)
      list(APPEND sums "${sum}")
    endforeach()
  endif()
  set(${result} "${sums}" PARENT_SCOPE)
endfunction()

# The tracked files of `directory` that are missing or not the commit's bytes, in `result`.
function(differing result directory)
  set(present "")
  set(wanted "")
  set(missing "")
  foreach(entry IN LISTS files)
    string(REGEX REPLACE "^[0-9]+ [0-9a-f]+ " "" path "${entry}")
    string(REGEX REPLACE "^[0-9]+ ([0-9a-f]+) .*" "\\1" sum "${entry}")
    if(EXISTS "${directory}/${path}" AND NOT IS_DIRECTORY "${directory}/${path}")
      list(APPEND present "${path}")
      list(APPEND wanted "${sum}")
    else()
      list(APPEND missing "${path}")
    endif()
  endforeach()
  shas(sums "${directory}" "${present}")
  set(changed ${missing})
  foreach(path sum have IN ZIP_LISTS present wanted sums)
    if(NOT sum STREQUAL have)
      list(APPEND changed "${path}")
    endif()
  endforeach()
  list(JOIN changed ", " changed)
  set(${result} "${changed}" PARENT_SCOPE)
endfunction()

differing(changed "${SOURCE_DIR}")
if(NOT changed STREQUAL "")
  if(KIND STREQUAL "binary" OR from STREQUAL "release")
    refuse("the files of ${SOURCE_DIR} are not those of commit ${commit}: ${changed}")
  endif()
  message(NOTICE "circle-area: uncommitted changes are left out: the source archive holds "
                 "commit ${commit} as it was committed (changed here: ${changed})")
endif()

file(REMOVE_RECURSE "${stage}")
file(MAKE_DIRECTORY "${stage}/${NAME}")
if(KIND STREQUAL "source")
  # Each file written from the commit itself (git) or from the checked tree, with its mode;
  # then the whole stage checked against the list once more, and the list added.
  set(listing "commit ${commit}\ntime ${epoch}\n")
  foreach(entry IN LISTS files)
    string(REGEX MATCH "^([0-9]+) ([0-9a-f]+) (.*)$" ignored "${entry}")
    set(mode "${CMAKE_MATCH_1}")
    set(sum "${CMAKE_MATCH_2}")
    set(path "${CMAKE_MATCH_3}")
    get_filename_component(directory "${stage}/${NAME}/${path}" DIRECTORY)
    file(MAKE_DIRECTORY "${directory}")
    if(from STREQUAL "git")
      run("git cat-file" "${GIT}" -C "${SOURCE_DIR}" cat-file blob "${sum}"
          OUTPUT_FILE "${stage}/${NAME}/${path}")
    else()
      file(COPY_FILE "${SOURCE_DIR}/${path}" "${stage}/${NAME}/${path}")
    endif()
    if(mode STREQUAL "100755")
      file(CHMOD "${stage}/${NAME}/${path}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
           GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    else()
      file(CHMOD "${stage}/${NAME}/${path}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ
           WORLD_READ)
    endif()
    file(SHA256 "${stage}/${NAME}/${path}" sha256)
    string(APPEND listing "${mode} ${sha256} ${path}\n")
  endforeach()
  differing(changed "${stage}/${NAME}")
  if(NOT changed STREQUAL "")
    refuse("the staged files are not those of commit ${commit}: ${changed}")
  endif()
  file(WRITE "${stage}/${NAME}/${RELEASE_FILE}" "${listing}")
else()
  # A staged install that nobody uninstalls, so the uninstall target keeps no record of it. It
  # goes under a DESTDIR of the stage's own: an absolute install directory (such as
  # CMAKE_INSTALL_MANDIR=/usr/share/man) then lands in the stage too, never on this system, and
  # refuses the archive, which would lack what went there.
  set(ENV{CIRCLE_AREA_NO_INSTALL_RECORD} 1)
  set(ENV{DESTDIR} "${stage}")
  # cmake --install writes the tree's install_manifest.txt: the staged install's must neither
  # stay behind nor replace the list of a real install.
  set(manifest "${BUILD_DIR}/install_manifest.txt")
  if(EXISTS "${manifest}")
    file(RENAME "${manifest}" "${stage}.manifest")
  endif()
  execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "/${NAME}"
                          --strip OUTPUT_QUIET RESULT_VARIABLE status ERROR_VARIABLE error)
  file(REMOVE "${manifest}")
  if(EXISTS "${stage}.manifest")
    file(RENAME "${stage}.manifest" "${manifest}")
  endif()
  unset(ENV{DESTDIR})
  unset(ENV{CIRCLE_AREA_NO_INSTALL_RECORD})
  if(NOT status EQUAL 0)
    string(STRIP "${error}" error)
    refuse("the staged install failed: ${error}")
  endif()
  # Listed by ls, not a glob, which would read a `[` in the tree's path as a pattern.
  execute_process(COMMAND ls -A "${stage}" OUTPUT_VARIABLE outside)
  string(STRIP "${outside}" outside)
  string(REPLACE "\n" ";" outside "${outside}")
  list(REMOVE_ITEM outside "${NAME}")
  if(NOT outside STREQUAL "")
    list(JOIN outside ", /" outside)
    refuse("the install writes outside its prefix, to /${outside}, which the archive would "
           "lack: configure a tree whose install directories are relative (no absolute "
           "CMAKE_INSTALL_BINDIR, CMAKE_INSTALL_MANDIR, CMAKE_INSTALL_DOCDIR)")
  endif()
endif()

# The binary archive's bill of materials: the program and each package linked into it, as the
# link's map gave them (cmake/Linked.cmake), in SPDX 2.3's JSON.
if(KIND STREQUAL "binary")
  if(NOT EXISTS "${PACKAGES}")
    refuse("no ${PACKAGES}: the program was not linked with its map")
  endif()
  file(STRINGS "${PACKAGES}" packages)
  # What the archive holds is under the program's licence and those of each package linked in.
  set(concluded MIT)
  foreach(line IN LISTS packages)
    string(REPLACE "|" ";" fields "${line}")
    list(GET fields 3 licence)
    string(REPLACE " AND " ";" licence "${licence}")
    list(APPEND concluded ${licence})
  endforeach()
  list(REMOVE_DUPLICATES concluded)
  list(JOIN concluded " AND " concluded)
endif()

run("tar" "${TAR}" --create --format=gnu --sort=name --owner=0 --group=0 --numeric-owner
    "--mtime=@${epoch}" --mode=u=rwX,go=rX --no-acls --no-xattrs -C "${stage}" "${NAME}"
    COMMAND "${GZIP}" --no-name --best OUTPUT_FILE "${archive}.partial")
file(RENAME "${archive}.partial" "${archive}")
file(REMOVE_RECURSE "${stage}")
message(STATUS "circle-area: wrote ${archive}")

if(KIND STREQUAL "binary")
  file(SHA256 "${archive}" sum)
  # string(TIMESTAMP) gives the time of SOURCE_DATE_EPOCH where it is set.
  set(ENV{SOURCE_DATE_EPOCH} "${epoch}")
  string(TIMESTAMP created "%Y-%m-%dT%H:%M:%SZ" UTC)
  string(TIMESTAMP year "%Y" UTC)
  set(described "SPDXRef-Package-${PROGRAM}")
  string(CONCAT json "{\n"
         "  \"spdxVersion\": \"SPDX-2.3\",\n"
         "  \"dataLicense\": \"CC0-1.0\",\n"
         "  \"SPDXID\": \"SPDXRef-DOCUMENT\",\n"
         "  \"name\": \"${NAME}\",\n"
         "  \"documentNamespace\": \"https://spdx.org/spdxdocs/${NAME}-${sum}\",\n"
         "  \"creationInfo\": {\n"
         "    \"created\": \"${created}\",\n"
         "    \"creators\": [\"Organization: The ${PROGRAM} authors\", "
         "\"Tool: ${PROGRAM}-package-target-${VERSION}\", \"Tool: CMake-${CMAKE_VERSION}\"]\n"
         "  },\n"
         "  \"documentDescribes\": [\"${described}\"],\n"
         "  \"packages\": [\n"
         "    {\n"
         "      \"SPDXID\": \"${described}\",\n"
         "      \"name\": \"${PROGRAM}\",\n"
         "      \"versionInfo\": \"${VERSION}\",\n"
         "      \"supplier\": \"Organization: The ${PROGRAM} authors\",\n"
         "      \"packageFileName\": \"${NAME}.tar.gz\",\n"
         "      \"checksums\": [{\"algorithm\": \"SHA256\", \"checksumValue\": \"${sum}\"}],\n"
         "      \"downloadLocation\": \"NOASSERTION\",\n"
         "      \"filesAnalyzed\": false,\n"
         "      \"licenseConcluded\": \"${concluded}\",\n"
         "      \"licenseDeclared\": \"MIT\",\n"
         "      \"copyrightText\": \"Copyright (c) ${year} The ${PROGRAM} authors\"\n"
         "    }")
  set(relationships "    {\"spdxElementId\": \"SPDXRef-DOCUMENT\", \"relationshipType\": "
                    "\"DESCRIBES\", \"relatedSpdxElement\": \"${described}\"}")
  string(CONCAT relationships ${relationships})
  foreach(line IN LISTS packages)
    string(REPLACE "|" ";" fields "${line}")
    list(GET fields 0 key)
    list(GET fields 1 name)
    list(GET fields 2 package_version)
    list(GET fields 3 licence)
    list(GET fields 4 debian)
    list(GET fields 5 debian_version)
    list(GET fields 6 upstream)
    string(REPLACE "+" "%2B" purl_version "${debian_version}")
    string(CONCAT json "${json},\n"
           "    {\n"
           "      \"SPDXID\": \"SPDXRef-Package-${key}\",\n"
           "      \"name\": \"${name}\",\n"
           "      \"versionInfo\": \"${package_version}\",\n"
           "      \"downloadLocation\": \"${upstream}\",\n"
           "      \"filesAnalyzed\": false,\n"
           "      \"licenseConcluded\": \"${licence}\",\n"
           "      \"licenseDeclared\": \"${licence}\",\n"
           "      \"copyrightText\": \"NOASSERTION\"")
    if(NOT debian STREQUAL "")
      string(CONCAT json "${json},\n"
             "      \"externalRefs\": [{\"referenceCategory\": \"PACKAGE-MANAGER\", "
             "\"referenceType\": \"purl\", \"referenceLocator\": "
             "\"pkg:deb/debian/${debian}@${purl_version}?arch=source\"}]")
    endif()
    string(APPEND json "\n    }")
    string(APPEND relationships ",\n    {\"spdxElementId\": \"${described}\", "
                  "\"relationshipType\": \"STATIC_LINK\", \"relatedSpdxElement\": "
                  "\"SPDXRef-Package-${key}\"}")
  endforeach()
  # Each licence outside the SPDX list that the bill names, with its text, as SPDX asks.
  string(REGEX MATCHALL "LicenseRef-[A-Za-z0-9.-]+" references "${json}")
  list(REMOVE_DUPLICATES references)
  list(SORT references)
  set(extracted "")
  foreach(reference IN LISTS references)
    set(text_file "${SOURCE_DIR}/third-party/LICENSE.${reference}.txt")
    if(NOT EXISTS "${text_file}")
      refuse("the bill names ${reference}, whose text is not in ${text_file}")
    endif()
    file(READ "${text_file}" text)
    string(REPLACE "\\" "\\\\" text "${text}")
    string(REPLACE "\"" "\\\"" text "${text}")
    string(REPLACE "\t" "\\t" text "${text}")
    string(REPLACE "\r" "\\r" text "${text}")
    string(REPLACE "\n" "\\n" text "${text}")
    string(REGEX REPLACE "^LicenseRef-" "" short "${reference}")
    if(NOT extracted STREQUAL "")
      string(APPEND extracted ",\n")
    endif()
    string(APPEND extracted "    {\"licenseId\": \"${reference}\", \"name\": \"${short}\", "
                  "\"extractedText\": \"${text}\"}")
  endforeach()
  if(NOT extracted STREQUAL "")
    string(APPEND json "\n  ],\n  \"hasExtractedLicensingInfos\": [\n${extracted}")
  endif()
  string(APPEND json "\n  ],\n  \"relationships\": [\n${relationships}\n  ]\n}\n")
  file(WRITE "${BUILD_DIR}/${NAME}.spdx.json" "${json}")
  message(STATUS "circle-area: wrote ${BUILD_DIR}/${NAME}.spdx.json")
endif()

# The archives of this version that this tree makes, listed again; the lock keeps the two
# targets, run side by side, from writing the list at once.
file(LOCK "${BUILD_DIR}/SHA256SUMS.lock")
set(sums "")
foreach(name IN ITEMS "${BINARY}.tar.gz" "${BINARY}.spdx.json" "${SOURCE}.tar.gz")
  if(EXISTS "${BUILD_DIR}/${name}")
    file(SHA256 "${BUILD_DIR}/${name}" sum)
    string(APPEND sums "${sum}  ${name}\n")
  endif()
endforeach()
file(WRITE "${BUILD_DIR}/SHA256SUMS" "${sums}")
file(LOCK "${BUILD_DIR}/SHA256SUMS.lock" RELEASE)

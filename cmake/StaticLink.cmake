# A Release program linked statically is one self-contained file, and it starts several times
# faster: no dynamic loader, no symbol look-ups in libstdc++. Unused sections of the static
# libraries are dropped, which keeps the file and its resident memory small.
option(CIRCLE_AREA_STATIC "Link the Release program statically" ON)

function(circle_area_link_static target)
  if(NOT CIRCLE_AREA_STATIC)
    return()
  endif()
  if(CIRCLE_AREA_SANITIZE)
    message(STATUS "circle-area: sanitizer builds are linked dynamically")
    return()
  endif()
  include(CheckCXXSourceCompiles)
  # Setting CIRCLE_AREA_CAN_LINK_STATIC=OFF on the command line skips the check and forces the
  # fallback.
  set(CMAKE_REQUIRED_LINK_OPTIONS -static)
  check_cxx_source_compiles("#include <iostream>\nint main() { std::cout << 1.5 << std::endl; }"
                            CIRCLE_AREA_CAN_LINK_STATIC)
  if(NOT CIRCLE_AREA_CAN_LINK_STATIC)
    message(STATUS "circle-area: this toolchain cannot link a static C++ program; linking dynamically")
    return()
  endif()
  target_compile_options(${target} PRIVATE
                         $<$<CONFIG:Release>:-ffunction-sections -fdata-sections>)
  target_link_options(${target} PRIVATE $<$<CONFIG:Release>:-static -Wl,--gc-sections>)
endfunction()

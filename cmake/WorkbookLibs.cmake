# The libraries of the mail-merge assistant's workbook readers and of their tests, found the
# way Debian and vcpkg both provide them, with or without pkg-config: pkg-config where there
# is one (it brings a static library's own dependencies), else
#   libzip         its CMake package (libzip::zip; Debian's needs the zipcmp, zipmerge and
#                  ziptool packages installed beside libzip-dev)
#   FreeXL         its header and library
#   libxlsxwriter  the same (tests only)
# Each found one is an imported target named by LYCLIP_LIBZIP, LYCLIP_FREEXL and
# LYCLIP_XLSXWRITER (empty when missing). With LYCLIP_REQUIRE_WORKBOOK_READERS a missing
# reader stops the configure instead of leaving it out with a warning.
option(LYCLIP_REQUIRE_WORKBOOK_READERS "Fail the configure when a workbook reader is missing" OFF)

find_package(PkgConfig QUIET)

# `target` from pkg-config's `module` when there is pkg-config, else from the CMake
# package `package` (its target `package_target`; "" for none), else from `header` and the
# library `names`; sets `out` to the target's name, or to "".
function(lyclip_find_library out target module package package_target header names)
  if(PkgConfig_FOUND)
    pkg_check_modules(${target} QUIET IMPORTED_TARGET GLOBAL ${module})
    if(${target}_FOUND)
      set(${out} PkgConfig::${target} PARENT_SCOPE)
      return()
    endif()
  endif()
  if(package)
    find_package(${package} CONFIG QUIET)
    if(TARGET ${package_target})
      set(${out} ${package_target} PARENT_SCOPE)
      return()
    endif()
  endif()
  find_path(${target}_INCLUDE_DIR ${header})
  find_library(${target}_LIBRARY NAMES ${names})
  if(${target}_INCLUDE_DIR AND ${target}_LIBRARY)
    add_library(lyclip::${target} UNKNOWN IMPORTED GLOBAL)
    set_target_properties(lyclip::${target} PROPERTIES
      IMPORTED_LOCATION "${${target}_LIBRARY}"
      INTERFACE_INCLUDE_DIRECTORIES "${${target}_INCLUDE_DIR}")
    set(${out} lyclip::${target} PARENT_SCOPE)
  else()
    set(${out} "" PARENT_SCOPE)
  endif()
endfunction()

lyclip_find_library(LYCLIP_LIBZIP LIBZIP libzip libzip libzip::zip zip.h zip)
lyclip_find_library(LYCLIP_FREEXL FREEXL freexl "" "" freexl.h freexl)
lyclip_find_library(LYCLIP_XLSXWRITER XLSXWRITER xlsxwriter "" "" xlsxwriter.h xlsxwriter)

if(LYCLIP_REQUIRE_WORKBOOK_READERS)
  if(NOT LYCLIP_LIBZIP)
    message(FATAL_ERROR "libzip not found: the .xlsx reader would be left out")
  endif()
  if(NOT LYCLIP_FREEXL)
    message(FATAL_ERROR "FreeXL not found: the .xls reader would be left out")
  endif()
endif()

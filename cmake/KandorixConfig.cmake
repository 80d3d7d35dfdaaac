# find_package(Kandorix) for an installed kit: the imported target
# Kandorix::Kandorix carries the header's folder, SDL 1.2's flags, the library
# and an rpath to its folder, as the pkg-config file does. It finds its prefix
# from where it lies (<prefix>/lib/cmake/Kandorix/), so the tree may be moved.
get_filename_component(_kandorix_prefix "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)

include(CMakeFindDependencyMacro)
find_dependency(PkgConfig)
# A prefix of our own, so that a project's own pkg_check_modules(SDL ...) is
# neither read nor overwritten.
if(NOT TARGET PkgConfig::Kandorix_SDL)
  pkg_check_modules(Kandorix_SDL QUIET IMPORTED_TARGET sdl)
endif()
if(NOT TARGET PkgConfig::Kandorix_SDL)
  set(Kandorix_FOUND FALSE)
  set(Kandorix_NOT_FOUND_MESSAGE "Kandorix needs SDL 1.2 with its pkg-config file (sdl.pc)")
  return()
endif()

if(NOT TARGET Kandorix::Kandorix)
  add_library(Kandorix::Kandorix SHARED IMPORTED)
  set_target_properties(Kandorix::Kandorix PROPERTIES
    IMPORTED_LOCATION "${_kandorix_prefix}/Kandorix.so"
    IMPORTED_SONAME "Kandorix.so"
    INTERFACE_INCLUDE_DIRECTORIES "${_kandorix_prefix}/include"
    INTERFACE_LINK_LIBRARIES PkgConfig::Kandorix_SDL
    INTERFACE_LINK_OPTIONS "LINKER:-rpath,${_kandorix_prefix}")
endif()
set(Kandorix_INCLUDE_DIRS "${_kandorix_prefix}/include")
set(Kandorix_LIBRARIES Kandorix::Kandorix)
unset(_kandorix_prefix)

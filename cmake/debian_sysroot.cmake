# The shipped library built against an older Linux than the build machine's.
#
# With VELMO_SYSROOT naming a Debian 11 root (scripts/make-debian-root), every
# library that goes into the shipped target is compiled against that root's
# glibc 2.31 headers, and the shipped target is linked with the root as
# sysroot by the same g++, so it needs no glibc symbol version newer than
# 2.31. The C++ headers and the static libstdc++ stay the compiler's own (the
# same g++ 12); header-only libraries and libvterm's header come from the
# build machine. Tests and benchmarks compile and link against the build
# machine as before; they link the same objects.

set(VELMO_SYSROOT "" CACHE PATH
  "A Debian 11 root (made by scripts/make-debian-root) that the shipped library is built against")

# Headers of the build machine that the library's code includes besides the C
# library and the C++ headers; the compile against the root sees only these
# (each by its first path component: the folder or the file).
set(velmo_sysroot_host_headers fmt/format.h nlohmann/json.hpp vterm.h vterm_keycodes.h)

# Our own library targets that `target` links, directly or through others.
function(velmo_linked_targets target out)
  set(seen ${${out}})
  get_target_property(direct ${target} LINK_LIBRARIES)
  get_target_property(interface ${target} INTERFACE_LINK_LIBRARIES)
  foreach(item IN LISTS direct interface)
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" item "${item}")
    if(NOT TARGET ${item} OR item IN_LIST seen)
      continue()
    endif()
    get_target_property(imported ${item} IMPORTED)
    if(imported)
      continue()
    endif()
    list(APPEND seen ${item})
    velmo_linked_targets(${item} seen)
  endforeach()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

function(velmo_build_against_sysroot target)
  set(root ${VELMO_SYSROOT})
  set(libdir ${root}/usr/lib/x86_64-linux-gnu)
  foreach(needed usr/include/stdio.h usr/lib/x86_64-linux-gnu/libc.so usr/lib/x86_64-linux-gnu/crti.o)
    if(NOT EXISTS ${root}/${needed})
      message(FATAL_ERROR "VELMO_SYSROOT=${root} lacks ${needed}: make the root with scripts/make-debian-root")
    endif()
  endforeach()

  set(shim ${CMAKE_BINARY_DIR}/sysroot-host-headers)
  file(MAKE_DIRECTORY ${shim})
  foreach(header IN LISTS velmo_sysroot_host_headers)
    find_path(header_dir ${header} NO_CACHE REQUIRED NO_CMAKE_SYSTEM_PATH PATHS /usr/include)
    string(REGEX REPLACE "/+$" "" header_dir "${header_dir}")
    string(REGEX REPLACE "/.*" "" name ${header})
    file(CREATE_LINK ${header_dir}/${name} ${shim}/${name} SYMBOLIC)
    unset(header_dir)
  endforeach()

  set(libraries ${target})
  velmo_linked_targets(${target} libraries)
  foreach(library IN LISTS libraries)
    get_target_property(type ${library} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY")
      continue()
    endif()
    target_compile_options(${library} PRIVATE --sysroot=${root})
    target_include_directories(${library} SYSTEM PRIVATE ${shim})
  endforeach()

  # -B and -L first: gcc's own search path names the build machine's library
  # directory before the sysroot's, so without them its start files and C
  # library would be linked after all.
  target_link_options(${target} PRIVATE --sysroot=${root} -B${libdir}/ -L${libdir} -pthread
    # Defined inside rather than left weakly undefined for the host process to supply.
    -Wl,--undefined=__cxa_pure_virtual)
  # The static libstdc++ was built against a newer glibc than the root's.
  target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/src/lib/glibc_compat.cpp)
endfunction()

# SPDX-License-Identifier: GPL-3.0-or-later
# Cross build for 64-bit Windows with Debian's mingw-w64 compilers, programs linked statically.
#
#   cmake -S . -B build-win -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
#
# The "-posix" compilers carry the thread support GoogleTest needs. Static
# linking leaves the programs without DLLs beside them, so they run as they are
# under Wine. The header-only libraries (CLI11, nlohmann-json) come from the
# host's packages, but only their own folders are put on the include path:
# the host's /usr/include would hide the Windows C library.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(SALVORA_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${SALVORA_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${SALVORA_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${SALVORA_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${SALVORA_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Package files for the host's header-only libraries, written into the build
# tree: each names a folder that holds nothing but a link to the library's own
# headers. The include folders may be moved with SALVORA_HOST_INCLUDE_DIR.
if(NOT DEFINED SALVORA_HOST_INCLUDE_DIR)
  set(SALVORA_HOST_INCLUDE_DIR /usr/include)
endif()
set(_salvora_packages ${CMAKE_BINARY_DIR}/salvora-host-packages)

function(_salvora_header_package name target header_folder version_file)
  set(folder ${_salvora_packages}/${name})
  file(MAKE_DIRECTORY ${folder}/include)
  if(NOT EXISTS ${folder}/include/${header_folder} AND EXISTS ${SALVORA_HOST_INCLUDE_DIR}/${header_folder})
    file(CREATE_LINK ${SALVORA_HOST_INCLUDE_DIR}/${header_folder} ${folder}/include/${header_folder} SYMBOLIC)
  endif()
  file(WRITE ${folder}/${name}Config.cmake
    "if(NOT TARGET ${target})\n"
    "  add_library(${target} INTERFACE IMPORTED)\n"
    "  set_target_properties(${target} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES \"${folder}/include\")\n"
    "endif()\n")
  if(EXISTS ${version_file})
    file(WRITE ${folder}/${name}ConfigVersion.cmake "include(\"${version_file}\")\n")
  endif()
  set(${name}_DIR ${folder} CACHE PATH "Package folder of ${name} for the cross build" FORCE)
endfunction()

_salvora_header_package(CLI11 CLI11::CLI11 CLI /usr/share/cmake/CLI11/CLI11ConfigVersion.cmake)
_salvora_header_package(nlohmann_json nlohmann_json::nlohmann_json nlohmann
                        /usr/share/cmake/nlohmann_json/nlohmann_jsonConfigVersion.cmake)

# Debian ships GoogleTest for the target only as sources; tests/CMakeLists.txt
# builds them from here when cross compiling.
set(SALVORA_GOOGLETEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources for the cross build")

# The symbology library zxing-cpp, built at configure and build time from
# the source package of its Python binding on the package registry (the
# package holds the whole C++ library), as a static library that zenv links
# privately. Nothing of it is kept in the repository.
#
# The package (zxing_cpp-<version>.tar.gz, checked against its SHA-256) is
# found, in order:
#   1. at ZN_ZXING_SDIST, a CMake variable or environment variable naming the
#      file (for offline builds);
#   2. in ZN_DOWNLOAD_DIR (default build/downloads of the source tree, shared
#      by the development build and the `pip install .` build);
#   3. else it is fetched into ZN_DOWNLOAD_DIR by `python -m pip download
#      --no-binary zxing-cpp --no-deps zxing-cpp==<version>` (the source
#      package alone: the tools pip builds its metadata with come as wheels;
#      with `--no-binary :all:` pip would build CMake itself from source).
# It is unpacked under the build tree; only its readers of 1-D codes, QR
# codes and Data Matrix are built.

set(ZN_ZXING_VERSION 3.1.1)
set(ZN_ZXING_SHA256 1051a521b21a9fe206702ad4186aeb195154e3e1badcd99576d030723f36382b)
set(ZN_ZXING_FILE zxing_cpp-${ZN_ZXING_VERSION}.tar.gz)
set(ZN_DOWNLOAD_DIR ${CMAKE_SOURCE_DIR}/build/downloads CACHE PATH
    "Where the build keeps the source packages it fetches")

function(zn_zxing_package out)
  set(candidates "")
  if(ZN_ZXING_SDIST)
    list(APPEND candidates ${ZN_ZXING_SDIST})
  elseif(DEFINED ENV{ZN_ZXING_SDIST})
    list(APPEND candidates $ENV{ZN_ZXING_SDIST})
  endif()
  list(APPEND candidates ${ZN_DOWNLOAD_DIR}/${ZN_ZXING_FILE})
  foreach(file IN LISTS candidates)
    if(EXISTS ${file})
      file(SHA256 ${file} sum)
      if(NOT sum STREQUAL ZN_ZXING_SHA256)
        message(FATAL_ERROR "${file} is not the zxing-cpp ${ZN_ZXING_VERSION} source package (SHA-256 ${sum})")
      endif()
      set(${out} ${file} PARENT_SCOPE)
      return()
    endif()
  endforeach()
  message(STATUS "Fetching the zxing-cpp ${ZN_ZXING_VERSION} source package into ${ZN_DOWNLOAD_DIR}")
  file(MAKE_DIRECTORY ${ZN_DOWNLOAD_DIR})
  execute_process(
    COMMAND ${Python_EXECUTABLE} -m pip download --quiet --disable-pip-version-check --no-binary zxing-cpp --no-deps
            --dest ${ZN_DOWNLOAD_DIR} zxing-cpp==${ZN_ZXING_VERSION}
    RESULT_VARIABLE rc OUTPUT_VARIABLE log ERROR_VARIABLE log)
  set(file ${ZN_DOWNLOAD_DIR}/${ZN_ZXING_FILE})
  if(NOT rc EQUAL 0 OR NOT EXISTS ${file})
    message(FATAL_ERROR "Could not fetch zxing-cpp==${ZN_ZXING_VERSION} (${log}). Offline, name a copy of "
                        "${ZN_ZXING_FILE} with ZN_ZXING_SDIST or place it in ${ZN_DOWNLOAD_DIR}.")
  endif()
  file(SHA256 ${file} sum)
  if(NOT sum STREQUAL ZN_ZXING_SHA256)
    file(REMOVE ${file})
    message(FATAL_ERROR "The fetched ${ZN_ZXING_FILE} has SHA-256 ${sum}, not ${ZN_ZXING_SHA256}")
  endif()
  set(${out} ${file} PARENT_SCOPE)
endfunction()

# Unpacks the package once (a stamp names the checksum) and adds its core
# with the options of this project, in a function scope so that none of
# them reaches the rest of the build.
function(zn_add_zxing)
  zn_zxing_package(package)
  set(root ${CMAKE_BINARY_DIR}/_deps/zxing)
  set(stamp ${root}/unpacked.stamp)
  set(src ${root}/zxing_cpp-${ZN_ZXING_VERSION})
  if(EXISTS ${stamp})
    file(READ ${stamp} unpacked)
  endif()
  if(NOT unpacked STREQUAL ZN_ZXING_SHA256 OR NOT EXISTS ${src}/core/CMakeLists.txt)
    file(REMOVE_RECURSE ${root})
    file(ARCHIVE_EXTRACT INPUT ${package} DESTINATION ${root})
    file(WRITE ${stamp} ${ZN_ZXING_SHA256})
  endif()

  set(BUILD_SHARED_LIBS OFF)
  set(ZXING_READERS ON)
  set(ZXING_WRITERS OFF)
  set(ZXING_C_API OFF)
  set(ZXING_EXPERIMENTAL_API OFF)
  set(ZXING_ENABLE_1D ON)
  set(ZXING_ENABLE_QRCODE ON)
  set(ZXING_ENABLE_DATAMATRIX ON)
  set(ZXING_ENABLE_AZTEC OFF)
  set(ZXING_ENABLE_MAXICODE OFF)
  set(ZXING_ENABLE_PDF417 OFF)
  set(ZXING_UNIT_TESTS OFF)
  set(ZXING_BLACKBOX_TESTS OFF)
  set(ZXING_EXAMPLES OFF)
  # Precompiled headers would keep ccache from caching its objects.
  set(ZXING_DISABLE_PCH ON)
  # Its sources need C++20; its public headers build with our C++17.
  set(CMAKE_CXX_STANDARD 20)
  add_subdirectory(${src}/core ${CMAKE_BINARY_DIR}/_deps/zxing-build EXCLUDE_FROM_ALL)
  # Our flags (no contraction), its assertions off, no warnings of its own
  # in our build, and none of its symbols exported from libzenv. No
  # straight-line vectorisation: with it this compiler packs pairs of
  # doubles through the stack in the sampling grid's per-module perspective
  # map (a stalled load each), a third of the time of reading a small symbol.
  target_compile_options(ZXing PRIVATE -O3 -fno-tree-slp-vectorize -ffp-contract=off -w)
  target_compile_definitions(ZXing PRIVATE NDEBUG)
  set_target_properties(ZXing PROPERTIES CXX_VISIBILITY_PRESET hidden C_VISIBILITY_PRESET hidden
                        VISIBILITY_INLINES_HIDDEN ON POSITION_INDEPENDENT_CODE ON)
  # Its headers (generic names such as Error.h or Range.h) are seen only by
  # the one source that includes them.
  set(ZN_ZXING_INCLUDE ${src}/core/src ${CMAKE_BINARY_DIR}/_deps/zxing-build PARENT_SCOPE)
endfunction()

# Shared build settings and small helpers used by every folder.

# A local hiding another local: GCC's spelling, and clang's closest (it has no -Wshadow=local).
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  set(QUATRIMA_SHADOW_WARNING -Wshadow-uncaptured-local)
else()
  set(QUATRIMA_SHADOW_WARNING -Wshadow=local)
endif()
set(QUATRIMA_WARNINGS -Wall -Wextra -Wpedantic ${QUATRIMA_SHADOW_WARNING} -Wnon-virtual-dtor
    -Woverloaded-virtual -Wno-missing-field-initializers)
if(QUATRIMA_WERROR)
  list(APPEND QUATRIMA_WARNINGS -Werror)
  # GCC 12 at -O2 reports bounds that the standard library's string code never crosses (in
  # `operator+` and small-string copies it inlines); those stay warnings, not errors.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    list(APPEND QUATRIMA_WARNINGS -Wno-error=array-bounds)
  endif()
endif()
# Sources compile a few at a time as one combined file (see quatrima_library). GCC then takes an
# anonymous-namespace type of a source that is not the combined file's own as one declared in a
# header and warns about every coroutine frame or member that uses it; the code is the same.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  list(APPEND QUATRIMA_WARNINGS -Wno-subobject-linkage)
endif()

# Three precompiled headers serve the whole tree: one for pure logic (standard library and JSON),
# one for code that runs GStreamer (logic and GStreamer's core), one for code that draws with
# gtkmm. Each is built once: executables compile their own code position-independent like the
# libraries (-fPIC instead of -fPIE; they still link as PIE), so they reuse the libraries' headers.
foreach(kind logic media gtk)
  set(pch quatrima_pch_${kind})
  add_library(${pch} OBJECT ${PROJECT_SOURCE_DIR}/cmake/pch_anchor.cpp)
  target_compile_options(${pch} PRIVATE ${QUATRIMA_WARNINGS})
  if(kind STREQUAL "gtk")
    target_link_libraries(${pch} PRIVATE nlohmann_json::nlohmann_json PkgConfig::GTKMM)
  elseif(kind STREQUAL "media")
    target_link_libraries(${pch} PRIVATE nlohmann_json::nlohmann_json PkgConfig::GST)
  else()
    target_link_libraries(${pch} PRIVATE nlohmann_json::nlohmann_json PkgConfig::GLIB)
  endif()
  target_precompile_headers(${pch} PRIVATE ${PROJECT_SOURCE_DIR}/cmake/pch_${kind}.h)
endforeach()

# Which precompiled header a target gets, from what it links itself (not what its libraries
# bring): gtkmm or GTK makes it a drawing target, GStreamer a media target, anything else pure
# logic. A new screen or media target therefore gets its header without naming it; GTK forces
# the drawing header.
function(quatrima_pch_kind out target force_gtk)
  get_target_property(linked ${target} LINK_LIBRARIES)
  if(force_gtk OR "PkgConfig::GTKMM" IN_LIST linked OR "PkgConfig::GTK3" IN_LIST linked)
    set(${out} gtk PARENT_SCOPE)
  elseif("PkgConfig::GST" IN_LIST linked)
    set(${out} media PARENT_SCOPE)
  else()
    set(${out} logic PARENT_SCOPE)
  endif()
endfunction()

# quatrima_target_setup(<target> [GTK] [PCH <pch target>]): warnings and the matching
# precompiled header (or the named one); call it after the target's own libraries are linked.
function(quatrima_target_setup target)
  cmake_parse_arguments(ARG "GTK" "PCH" "" ${ARGN})
  target_compile_options(${target} PRIVATE ${QUATRIMA_WARNINGS})
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    return()
  endif()
  if(type STREQUAL "EXECUTABLE")
    set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
    target_compile_options(${target} PRIVATE -fPIC)
  endif()
  if(ARG_PCH)
    target_precompile_headers(${target} REUSE_FROM ${ARG_PCH})
    return()
  endif()
  quatrima_pch_kind(kind ${target} "${ARG_GTK}")
  target_precompile_headers(${target} REUSE_FROM quatrima_pch_${kind})
endfunction()

# How many sources of an area compile as one; 0 compiles each area as one file, which shows every
# clash between its sources at once.
set(QUATRIMA_UNITY_BATCH 8 CACHE STRING "Sources of an app area compiled as one file")

# quatrima_library(<name> [GTK] SOURCES ... [DEPS ...]): a static library of one area of the
# app module. Include paths are rooted at the project folder: #include "app/models/...".
function(quatrima_library name)
  cmake_parse_arguments(ARG "GTK" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  # Most of a source's compile time is loading the precompiled header and parsing the headers it
  # shares with its neighbours, so an area compiles as combined files of eight sources: a clean
  # build on two cores takes a third of the time. A name defined in two sources of one area (even
  # in an anonymous namespace) therefore clashes: give such helpers one home or a specific name.
  set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${QUATRIMA_UNITY_BATCH})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  if(ARG_GTK)
    quatrima_target_setup(${name} GTK)
  else()
    quatrima_target_setup(${name})
  endif()
endfunction()

# What a test's sources and the test fixtures' precompiled header are compiled with: the same,
# or the header is refused.
function(quatrima_test_compile_settings name)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${ARGN} GTest::gtest GTest::gmock quatrima_test_main)
  target_compile_definitions(${name} PRIVATE
    QUATRIMA_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    QUATRIMA_BINARY_DIR="${PROJECT_BINARY_DIR}"
    QUATRIMA_RUNTIME_DIR="${QUATRIMA_RUNTIME_DIR}")
endfunction()

# quatrima_test(<name> [GTK] SOURCES ... [DEPS ...] [LABELS ...] [LOCKS ...] [ENVIRONMENT ...]): one
# GoogleTest executable, its cases registered with CTest one by one, each run with the ENVIRONMENT
# given (NAME=value entries). LOCKS names shared resources that no two
# cases may hold at once when ctest runs in parallel: "screen" for tests that map windows on the
# test X server (another test reads its pixels), "sound" for tests that play into, capture from
# or add devices to the test sound server (another test listens to the same null sink).
# PCH names a header built by quatrima_test_pch to use instead of the shared logic one; BATCH how
# many sources compile as one (default 4).
include(GoogleTest)
function(quatrima_test name)
  cmake_parse_arguments(ARG "GTK" "PCH;BATCH" "SOURCES;DEPS;LABELS;LOCKS;ENVIRONMENT" ${ARGN})
  if(NOT ARG_BATCH)
    set(ARG_BATCH 4)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  # A test folder compiles as a few combined sources: most of a test file's compile time is the
  # headers it shares with its neighbours.
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests
                                           UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${ARG_BATCH})
  quatrima_test_compile_settings(${name} ${ARG_DEPS})
  if(ARG_GTK)
    quatrima_target_setup(${name} GTK)
  elseif(ARG_PCH)
    quatrima_target_setup(${name} PCH ${ARG_PCH})
  else()
    quatrima_target_setup(${name})
  endif()
  # Only the properties a target has: an empty LABELS value drops out of the list and turns the
  # next key into the label, so the lock would never be taken.
  set(properties)
  if(ARG_LABELS)
    list(APPEND properties LABELS "${ARG_LABELS}")
  endif()
  if(ARG_LOCKS)
    list(APPEND properties RESOURCE_LOCK "${ARG_LOCKS}")
  endif()
  if(ARG_ENVIRONMENT)
    list(APPEND properties ENVIRONMENT "${ARG_ENVIRONMENT}")
  endif()
  if(properties)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${properties})
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60)
  endif()
endfunction()

# quatrima_test_pch(<name> HEADER <header> DEPS ...): a precompiled header of test fixtures for
# test targets that share them (quatrima_test(... PCH <name>)). A client test's own code is
# small; most of its compile time was the client's and the fake server's headers, parsed again in
# every combined source. Built with exactly the flags quatrima_test gives its sources.
function(quatrima_test_pch name)
  cmake_parse_arguments(ARG "" "HEADER" "DEPS" ${ARGN})
  add_library(${name} OBJECT ${PROJECT_SOURCE_DIR}/cmake/pch_anchor.cpp)
  set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
  quatrima_test_compile_settings(${name} ${ARG_DEPS})
  target_compile_options(${name} PRIVATE ${QUATRIMA_WARNINGS} -fPIC)
  target_precompile_headers(${name} PRIVATE ${PROJECT_SOURCE_DIR}/cmake/pch_logic.h ${ARG_HEADER})
endfunction()

# quatrima_screen_test(<name> SOURCES ... [DEPS ...] [ENVIRONMENT ...]): a test of screens in real
# windows on the test X server (tests/support/screen_fixture.h): GTK, the client and the test
# support linked, labelled "display" and holding the screen lock.
function(quatrima_screen_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;ENVIRONMENT" ${ARGN})
  quatrima_test(${name} GTK
    SOURCES ${ARG_SOURCES}
    DEPS ${ARG_DEPS} quatrima_client quatrima_update quatrima_shell quatrima_test_support PkgConfig::GTKMM
    LABELS display
    LOCKS screen
    ENVIRONMENT ${ARG_ENVIRONMENT})
endfunction()

# Adds every direct subfolder of the current folder that has a CMakeLists.txt, in name order.
function(quatrima_add_subfolders)
  file(GLOB children LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child ${children})
    if(IS_DIRECTORY ${child} AND EXISTS ${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# quatrima_app_area(<name> [GTK] SOURCES ... [DEPS ...]): a static library of one area of the
# app module; every area is linked into libquatrima_app.so.
function(quatrima_app_area name)
  quatrima_library(${name} ${ARGN})
  set_property(GLOBAL APPEND PROPERTY QUATRIMA_APP_AREAS ${name})
endfunction()

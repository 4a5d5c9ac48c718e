# Shared settings for every target of the program, and the helpers that make libraries and tests.

set(ORV_WARNINGS -Wall -Wextra -Wpedantic -Werror -Wno-unused-parameter -Wno-gnu-zero-variadic-macro-arguments
                 -Wno-c99-extensions -Wno-nested-anon-types -Wno-gnu-anonymous-struct)

add_library(orv_options INTERFACE)
target_compile_options(orv_options INTERFACE ${ORV_WARNINGS})
target_compile_definitions(orv_options INTERFACE BOOST_ASIO_NO_DEPRECATED BOOST_ASIO_DISABLE_BOOST_COROUTINE)
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  # A precompiled header must not embed its own timestamp, else ccache never reuses what includes it.
  target_compile_options(orv_options INTERFACE "SHELL:-Xclang -fno-pch-timestamp")
  # __FILE__ (in test failure messages) is written relative to the checkout, so a unity batch of a
  # fresh clone in another folder compiles to the same text and hits the compiler cache.
  target_compile_options(orv_options INTERFACE "-fmacro-prefix-map=${PROJECT_SOURCE_DIR}/=")
  # lld (Debian's lld-19) links a test program in a sixth of the time of the default linker.
  target_link_options(orv_options INTERFACE -fuse-ld=lld)
endif()
# Each function and datum in a section of its own, so that a unit test program's linker can drop
# (--gc-sections) the code a unity batch shares with GTK or WebKit code the tests never reach.
target_compile_options(orv_options INTERFACE -ffunction-sections -fdata-sections)
if(ORV_SANITIZE)
  target_compile_options(orv_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer
                                               -fno-sanitize-recover=undefined)
  target_link_options(orv_options INTERFACE -fsanitize=address,undefined)
endif()
if(ORV_TSAN)
  target_compile_options(orv_options INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(orv_options INTERFACE -fsanitize=thread)
endif()

# Unity batches of our own, on when CMAKE_UNITY_BUILD is (the presets turn it on). CMake's own batches
# include every file by its absolute path, so their text, and with it the compiler cache's direct-mode
# key, differs in every clone. Ours include each file by its path relative to the checkout (through an
# include path that only the batch gets), and each holds about the same number of bytes of source, so
# that no batch is much slower than the others. Test batches are larger: unoptimised (below), most of
# their time goes to reading headers, which a batch reads once.
set(ORV_UNITY ${CMAKE_UNITY_BUILD})
set(CMAKE_UNITY_BUILD OFF)
set(ORV_UNITY_BATCH_BYTES 160000 CACHE STRING "Bytes of source in one unity batch of a library")
set(ORV_UNITY_TEST_BATCH_BYTES 320000 CACHE STRING "Bytes of source in one unity batch of a test program")

# The test programs' own code is compiled without optimisation: the optimiser takes three quarters of
# the time of an optimised test batch and buys nothing there. The libraries they test keep their -O2.
set(ORV_TEST_COMPILE_OPTIONS "")
if(NOT ORV_SANITIZE AND NOT ORV_TSAN)
  set(ORV_TEST_COMPILE_OPTIONS -O0)
endif()

# pkg-config asks for --export-dynamic (gmodule, for GtkBuilder's signal look-up). It makes every
# symbol of a program a root of --gc-sections, so a unit test program (property ORV_UNIT_PROGRAM) goes
# without it; the program and the gui test programs keep it.
foreach(imported PkgConfig::GLIB PkgConfig::GIO PkgConfig::SECRET PkgConfig::GTKMM PkgConfig::WEBKIT)
  get_target_property(options ${imported} INTERFACE_LINK_OPTIONS)
  if(options)
    list(TRANSFORM options REPLACE "^-Wl,--export-dynamic$"
         "$<$<NOT:$<BOOL:$<TARGET_PROPERTY:ORV_UNIT_PROGRAM>>>:-Wl,--export-dynamic>")
    set_target_properties(${imported} PROPERTIES INTERFACE_LINK_OPTIONS "${options}")
  endif()
endforeach()

# Precompiled header shared by every library and test: the standard library and nlohmann-json.
add_library(orv_pch STATIC ${PROJECT_SOURCE_DIR}/cmake/pch.cpp)
target_link_libraries(orv_pch PUBLIC orv_options nlohmann_json::nlohmann_json)
target_precompile_headers(orv_pch PUBLIC
  <algorithm> <array> <atomic> <chrono> <cstdint> <cstring> <functional> <map> <memory> <mutex>
  <optional> <set> <stdexcept> <string> <string_view> <unordered_map> <utility> <variant> <vector>
  <nlohmann/json.hpp>)

# Sources that use GTK or WebKit, directly or through a header of the program, are batched apart from
# the others: a program that uses none of them then links none of their object files, and with
# --as-needed none of those libraries either (unit test programs start in milliseconds, not after
# loading two hundred shared libraries).
set(ORV_GUI_INCLUDE "#include <(gtk/|gdk/|gtkmm|webkit/|libsoup/)")
function(orv_gui_headers out)
  get_property(known GLOBAL PROPERTY ORV_GUI_HEADERS SET)
  if(NOT known)
    file(GLOB_RECURSE headers ${PROJECT_SOURCE_DIR}/src/*.h ${PROJECT_SOURCE_DIR}/tests/*.h)
    set(gui "")
    set(pattern "${ORV_GUI_INCLUDE}")
    # Headers that include GTK or WebKit, then those that include such a header, until none is added.
    foreach(pass RANGE 8)
      set(added FALSE)
      foreach(h IN LISTS headers)
        if(h IN_LIST gui)
          continue()
        endif()
        file(STRINGS ${h} hit REGEX "${pattern}" LIMIT_COUNT 1)
        if(hit)
          list(APPEND gui ${h})
          set(added TRUE)
        endif()
      endforeach()
      if(NOT added)
        break()
      endif()
      set(names "")
      foreach(h IN LISTS gui)
        get_filename_component(name ${h} NAME)
        list(APPEND names ${name})
      endforeach()
      list(REMOVE_DUPLICATES names)
      string(REPLACE ";" "|" names "${names}")
      string(REPLACE "." "\\." names "${names}")
      set(pattern "${ORV_GUI_INCLUDE}|#include \"([a-z]+/)?(${names})\"")
    endforeach()
    set_property(GLOBAL PROPERTY ORV_GUI_PATTERN "${pattern}")
    set_property(GLOBAL PROPERTY ORV_GUI_HEADERS TRUE)
  endif()
  get_property(pattern GLOBAL PROPERTY ORV_GUI_PATTERN)
  set(${out} "${pattern}" PARENT_SCOPE)
endfunction()

# orv_unity(<target> [BATCH_BYTES <bytes>]): turns the target's checked-in .cpp files into batches.
function(orv_unity target)
  cmake_parse_arguments(ARG "" "BATCH_BYTES" "" ${ARGN})
  if(NOT ORV_UNITY)
    return()
  endif()
  set(limit ${ORV_UNITY_BATCH_BYTES})
  if(ARG_BATCH_BYTES)
    set(limit ${ARG_BATCH_BYTES})
  endif()
  get_target_property(srcs ${target} SOURCES)
  orv_gui_headers(gui_pattern)
  set(alone "")
  set(plain "")
  set(gui "")
  foreach(src IN LISTS srcs)
    cmake_path(ABSOLUTE_PATH src BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} OUTPUT_VARIABLE path)
    cmake_path(IS_PREFIX PROJECT_SOURCE_DIR "${path}" NORMALIZE in_checkout)
    cmake_path(IS_PREFIX PROJECT_BINARY_DIR "${path}" NORMALIZE in_build)
    if(in_checkout AND NOT in_build AND path MATCHES "\\.cpp$")
      file(STRINGS ${path} hit REGEX "${gui_pattern}" LIMIT_COUNT 1)
      if(hit)
        list(APPEND gui ${path})
      else()
        list(APPEND plain ${path})
      endif()
    else()
      list(APPEND alone ${src})
    endif()
  endforeach()
  set(outputs "")
  foreach(group plain gui)
    list(LENGTH ${group} count)
    if(count LESS 2)
      list(APPEND outputs ${${group}})
      continue()
    endif()
    set(total 0)
    foreach(path IN LISTS ${group})
      file(SIZE ${path} bytes)
      math(EXPR total "${total} + ${bytes}")
    endforeach()
    # Equal shares of the group, in the folder's order.
    math(EXPR batches "(${total} + ${limit} - 1) / ${limit}")
    math(EXPR share "${total} / ${batches}")
    list(GET ${group} -1 last)
    set(filled 0)
    set(index 0)
    set(text "")
    foreach(path IN LISTS ${group})
      file(SIZE ${path} bytes)
      file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${path})
      string(APPEND text "#include \"${relative}\"\n")
      math(EXPR filled "${filled} + ${bytes}")
      if(filled GREATER_EQUAL share OR path STREQUAL last)
        set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}.unity/${group}_${index}.cpp)
        set(text "// One unity batch of ${target}, generated by the build.\n${text}")
        set(old "")
        if(EXISTS ${out})
          file(READ ${out} old)
        endif()
        if(NOT old STREQUAL text)
          file(WRITE ${out} "${text}")
        endif()
        set_source_files_properties(${out} PROPERTIES INCLUDE_DIRECTORIES ${PROJECT_SOURCE_DIR})
        list(APPEND outputs ${out})
        math(EXPR index "${index} + 1")
        set(filled 0)
        set(text "")
      endif()
    endforeach()
  endforeach()
  set_property(TARGET ${target} PROPERTY SOURCES ${alone} ${outputs})
endfunction()

# orv_library(<folder> DEPENDS <libraries...> [LINKS <external targets...>])
# One static library per src/ folder, target orv_<folder>, sources globbed from the folder.
function(orv_library name)
  cmake_parse_arguments(ARG "" "" "DEPENDS;LINKS;PUBLIC_LINKS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  # A program's entry point is not part of its folder's library.
  list(FILTER srcs EXCLUDE REGEX "/main\\.cpp$")
  if(NOT srcs)
    set(srcs ${PROJECT_SOURCE_DIR}/cmake/pch.cpp)
  endif()
  add_library(orv_${name} STATIC ${srcs})
  orv_unity(orv_${name})
  target_include_directories(orv_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(orv_${name} PUBLIC orv_options ${ARG_PUBLIC_LINKS})
  target_precompile_headers(orv_${name} REUSE_FROM orv_pch)
  target_link_libraries(orv_${name} PRIVATE orv_pch ${ARG_LINKS})
  foreach(dep IN LISTS ARG_DEPENDS)
    target_link_libraries(orv_${name} PUBLIC orv_${dep})
  endforeach()
endfunction()

# orv_tests(<library> [LINKS ...]): one test program per label under tests/<library>/:
#   *Test.cpp → unit, *NetTest.cpp → net, *GuiTest.cpp → gui. Files in tests/support are shared.
function(orv_tests name)
  cmake_parse_arguments(ARG "" "" "LINKS" ${ARGN})
  file(GLOB all CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*Test.cpp)
  set(net "")
  set(gui "")
  set(unit "")
  foreach(f IN LISTS all)
    if(f MATCHES "NetTest\\.cpp$")
      list(APPEND net ${f})
    elseif(f MATCHES "GuiTest\\.cpp$")
      list(APPEND gui ${f})
    else()
      list(APPEND unit ${f})
    endif()
  endforeach()
  foreach(label unit net gui)
    if(NOT ${label})
      continue()
    endif()
    set(target orv_${name}_${label}_tests)
    add_executable(${target} ${${label}})
    orv_unity(${target} BATCH_BYTES ${ORV_UNITY_TEST_BATCH_BYTES})
    target_compile_options(${target} PRIVATE ${ORV_TEST_COMPILE_OPTIONS})
    if(label STREQUAL "unit")
      # A unit program loads only the shared libraries its tests reach: the linker drops the code they
      # never call (whole unity batches come in for one function) and, with it, GTK and WebKit.
      set_target_properties(${target} PROPERTIES ORV_UNIT_PROGRAM ON)
      target_link_options(${target} PRIVATE LINKER:--as-needed LINKER:--gc-sections)
    endif()
    target_precompile_headers(${target} REUSE_FROM orv_pch)
    target_link_libraries(${target} PRIVATE orv_pch orv_${name} orv_test_entry orv_test_support GTest::gtest
                                            GTest::gmock GTest::gtest_main ${ARG_LINKS})
    if(label STREQUAL "gui")
      target_link_libraries(${target} PRIVATE orv_test_gui_entry)
    endif()
    # The limits of ctest stay above the longest wait of any test (see tests/support/Patience.h), so
    # that a test that truly hangs fails on its own wait with its own message.
    set(properties TIMEOUT 300)
    if(label STREQUAL "gui")
      set(properties TIMEOUT 600 RESOURCE_GROUPS webkit:1)
    endif()
    # A test whose name ends in "InRealTime" waits seconds on the wall clock (a time-out of SQLite or of
    # a socket): it has the label "realtime" besides its own, so that `ctest -LE realtime` leaves it
    # out. Such tests are added here by name (gtest_discover_tests cannot give a test two labels).
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST TEST_FILTER "-*InRealTime"
                         PROPERTIES LABELS ${label} ${properties}
                         DISCOVERY_TIMEOUT 60)
    foreach(f IN LISTS ${label})
      file(STRINGS ${f} lines REGEX "^TEST(_F)?\\([A-Za-z0-9_]+, *[A-Za-z0-9_]+InRealTime\\)")
      foreach(line IN LISTS lines)
        string(REGEX REPLACE "^TEST(_F)?\\(([A-Za-z0-9_]+), *([A-Za-z0-9_]+)\\).*" "\\2.\\3" test "${line}")
        add_test(NAME ${test} COMMAND ${target} --gtest_filter=${test})
        set_tests_properties(${test} PROPERTIES LABELS "${label};realtime" ${properties}
                             WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
      endforeach()
    endforeach()
  endforeach()
endfunction()

# orv_bench(<name> SOURCES ... LINKS ...)
function(orv_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LINKS" ${ARGN})
  add_executable(bench_${name} ${ARG_SOURCES})
  target_precompile_headers(bench_${name} REUSE_FROM orv_pch)
  target_link_libraries(bench_${name} PRIVATE orv_pch benchmark::benchmark ${ARG_LINKS})
endfunction()

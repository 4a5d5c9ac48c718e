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
endif()
if(ORV_SANITIZE)
  target_compile_options(orv_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer
                                               -fno-sanitize-recover=undefined)
  target_link_options(orv_options INTERFACE -fsanitize=address,undefined)
endif()

# Precompiled header shared by every library and test: the standard library and nlohmann-json.
add_library(orv_pch STATIC ${PROJECT_SOURCE_DIR}/cmake/pch.cpp)
target_link_libraries(orv_pch PUBLIC orv_options nlohmann_json::nlohmann_json)
target_precompile_headers(orv_pch PUBLIC
  <algorithm> <array> <atomic> <chrono> <cstdint> <cstring> <functional> <map> <memory> <mutex>
  <optional> <set> <stdexcept> <string> <string_view> <unordered_map> <utility> <variant> <vector>
  <nlohmann/json.hpp>)

# orv_library(<folder> DEPENDS <libraries...> [LINKS <external targets...>])
# One static library per src/ folder, target orv_<folder>, sources globbed from the folder.
function(orv_library name)
  cmake_parse_arguments(ARG "" "" "DEPENDS;LINKS;PUBLIC_LINKS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT srcs)
    set(srcs ${PROJECT_SOURCE_DIR}/cmake/pch.cpp)
  endif()
  add_library(orv_${name} STATIC ${srcs})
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
    target_precompile_headers(${target} REUSE_FROM orv_pch)
    target_link_libraries(${target} PRIVATE orv_pch orv_${name} orv_test_support GTest::gtest GTest::gmock
                                            GTest::gtest_main ${ARG_LINKS})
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

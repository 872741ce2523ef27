# Targets are found by folder so that adding a file never means editing the build.
#   <folder>/**/*.cpp except main.cpp        -> library corvid_<folder>
#   tools/<name>/*.cpp                         -> program corvid-<name> (listed in CMakeLists.txt)
#   tests/<folder>[/<sub>]/*.cpp                -> test program test_<folder>[_<sub>]
#   bench/<name>/*.cpp                         -> benchmark program bench-<name>
#   tests/support/*.cpp                        -> library corvid_test_support for both of these
set(CORVID_ALL_LIBRARIES "")
set(CORVID_INSTALLED_PROGRAMS "")

# corvid_library(NAME [FOLDER DIR] [ONLY REGEX] [EXCLUDE REGEX...] DEPENDS ...) -> corvid_NAME over
# DIR's sources (DIR defaults to NAME); ONLY and EXCLUDE match paths relative to DIR, so that one
# folder can give a part of itself a library of its own. Define a library after what it uses: a
# dependency that names no library yet is an error, never silently left out.
function(corvid_library name)
  cmake_parse_arguments(ARG "" "FOLDER;ONLY" "DEPENDS;EXCLUDE" ${ARGN})
  if(NOT ARG_FOLDER)
    set(ARG_FOLDER ${name})
  endif()
  set(dir ${CMAKE_SOURCE_DIR}/${ARG_FOLDER})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
  if(ARG_ONLY)
    list(FILTER sources INCLUDE REGEX "^${dir}/(${ARG_ONLY})$")
  endif()
  foreach(pattern IN LISTS ARG_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "^${dir}/(${pattern})$")
  endforeach()
  corvid_check_dependencies(corvid_${name} ${ARG_DEPENDS})
  if(sources)
    add_library(corvid_${name} STATIC ${sources})
    target_include_directories(corvid_${name} PUBLIC ${CMAKE_SOURCE_DIR} ${CURSES_INCLUDE_DIRS})
    target_link_libraries(corvid_${name} PUBLIC ${ARG_DEPENDS})
    # Its place in the dependency order (a library comes after everything it uses): global
    # state is put back from the top down (platform/state/StateReset.h).
    list(LENGTH CORVID_ALL_LIBRARIES rank)
    target_compile_definitions(corvid_${name} PRIVATE CORVID_LIBRARY_NAME="${name}"
                                                      CORVID_LIBRARY_RANK=${rank})
  else()
    add_library(corvid_${name} INTERFACE)
    target_include_directories(corvid_${name} INTERFACE ${CMAKE_SOURCE_DIR} ${CURSES_INCLUDE_DIRS})
    target_link_libraries(corvid_${name} INTERFACE ${ARG_DEPENDS})
  endif()
  set(CORVID_ALL_LIBRARIES ${CORVID_ALL_LIBRARIES} corvid_${name} PARENT_SCOPE)
endfunction()

# corvid_group(NAME DEPENDS ...) -> corvid_NAME, the named libraries as one.
function(corvid_group name)
  cmake_parse_arguments(ARG "" "" "DEPENDS" ${ARGN})
  corvid_check_dependencies(corvid_${name} ${ARG_DEPENDS})
  add_library(corvid_${name} INTERFACE)
  target_link_libraries(corvid_${name} INTERFACE ${ARG_DEPENDS})
endfunction()

function(corvid_check_dependencies user)
  foreach(dep IN LISTS ARGN)
    if(dep MATCHES "^corvid_" AND NOT TARGET ${dep})
      message(FATAL_ERROR "${user} uses ${dep}, which is not defined (yet): define it first")
    endif()
  endforeach()
endfunction()

function(corvid_program name main)
  cmake_parse_arguments(ARG "" "" "DEPENDS" ${ARGN})
  if(EXISTS ${CMAKE_SOURCE_DIR}/${main})
    corvid_check_dependencies(${name} ${ARG_DEPENDS})
    add_executable(${name} ${main})
    target_link_libraries(${name} PRIVATE ${ARG_DEPENDS})
    set(CORVID_INSTALLED_PROGRAMS ${CORVID_INSTALLED_PROGRAMS} ${name} PARENT_SCOPE)
  endif()
endfunction()

# tools/<name>/*.cpp -> corvid-<name>, linked with the libraries it names.
function(corvid_tool name)
  cmake_parse_arguments(ARG "" "" "DEPENDS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tools/${name}/*.cpp)
  if(sources)
    corvid_check_dependencies(corvid-${name} ${ARG_DEPENDS})
    add_executable(corvid-${name} ${sources})
    target_link_libraries(corvid-${name} PRIVATE ${ARG_DEPENDS})
    set(CORVID_INSTALLED_PROGRAMS ${CORVID_INSTALLED_PROGRAMS} corvid-${name} PARENT_SCOPE)
  endif()
endfunction()

# A suite links the library of its folder (and through it what that library uses), or nothing
# (NONE); e2e links everything and waits for the programs it runs. A suite that links the
# program has tests/support/main.cpp as its main, which puts all global state back around
# every test.
function(corvid_add_suite suite library dir)
  file(GLOB sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(NOT sources)
    return()
  endif()
  if(library STREQUAL "NONE")
    add_executable(test_${suite} ${sources})
    target_include_directories(test_${suite} PRIVATE ${CMAKE_SOURCE_DIR})
    target_link_libraries(test_${suite} PRIVATE GTest::gmock GTest::gtest_main)
  elseif(TARGET ${library})
    add_executable(test_${suite} ${sources})
    target_link_libraries(test_${suite} PRIVATE ${library} corvid_test_main corvid_test_support
                                                GTest::gmock GTest::gtest)
  else()
    add_executable(test_${suite} ${sources})
    target_link_libraries(test_${suite} PRIVATE ${CORVID_ALL_LIBRARIES} corvid_test_main
                                                corvid_test_support GTest::gmock GTest::gtest)
    foreach(program IN LISTS CORVID_INSTALLED_PROGRAMS)
      add_dependencies(test_${suite} ${program})
    endforeach()
  endif()
  corvid_test_flags(test_${suite})
  target_precompile_headers(test_${suite} REUSE_FROM corvid_test_main)
  # The end-to-end cases mostly wait on their lines and timers: they take a "lines" slot and run
  # many at once, the unit tests a "cores" slot each (with the Makefile's --resource-spec-file;
  # without one every test simply counts against -j). Labels: unit, whole, e2e. The longest
  # start first (on a clean clone ctest has no times of its own yet): the end-to-end cases, then
  # the whole-program runs below.
  if(suite MATCHES "^e2e")
    set(kind e2e)
    set(slot lines:1)
    # The reliability suite holds the longest cases (a minute or two each), then CompuServe's.
    if(suite STREQUAL "e2e_reliability")
      set(cost 300)
    elseif(suite STREQUAL "e2e_cis")
      set(cost 200)
    else()
      set(cost 100)
    endif()
    # The B Plus cases check that a line's last bytes cross before it closes, which a crowd of
    # other programs on the processor can delay: they run beside at most JOBS other tests.
    if(suite STREQUAL "e2e_bplus")
      set(slot cores:1)
    endif()
  else()
    set(kind unit)
    set(slot cores:1)
    set(cost 0)
  endif()
  gtest_discover_tests(test_${suite}
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES TIMEOUT 300 LABELS ${kind} RESOURCE_GROUPS ${slot} COST ${cost})
  # Each test above runs in a process of its own. This runs the whole program once more in one
  # process, in an order of its own every time, so that a test leaning on what another left
  # behind fails. The seed is printed ("Randomizing tests' orders with a seed of N");
  # --gtest_shuffle --gtest_random_seed=N replays that order. The e2e suites' tests spawn
  # programs and take minutes, and share nothing in-process: they run once.
  if(NOT suite MATCHES "^e2e")
    add_test(NAME Shuffled.test_${suite}
             COMMAND test_${suite} --gtest_shuffle --gtest_random_seed=0
             WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
    set_tests_properties(Shuffled.test_${suite} PROPERTIES TIMEOUT 900 LABELS whole
                         RESOURCE_GROUPS cores:1 COST 50)
  endif()
endfunction()

# What every suite and the suites' main are compiled with: a precompiled header is taken only by
# a compile with the flags it was made with.
function(corvid_test_flags target)
  target_compile_definitions(${target} PRIVATE
    CORVID_BIN_DIR="${CMAKE_BINARY_DIR}"
    CORVID_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  # g++ 12 does not take the standard headers of a precompiled header for system headers, and
  # then reports its false alarms about bounds and sizes in std::string's inlined copies.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND NOT CMAKE_DISABLE_PRECOMPILE_HEADERS)
    target_compile_options(${target} PRIVATE -Wno-array-bounds -Wno-stringop-overflow
                                             -Wno-stringop-overread -Wno-restrict)
  endif()
endfunction()

#   tests/support/*.cpp         -> corvid_test_support, what suites and benches share (no suite)
#   tests/<folder>/*.cpp        -> test_<folder>
#   tests/<folder>/<sub>/*.cpp  -> test_<folder>_<sub>
function(corvid_tests)
  corvid_library(test_support FOLDER tests/support DEPENDS corvid_comm corvid_platform)
  # The suites' main, compiled once for all of them.
  add_library(corvid_test_main OBJECT ${CMAKE_SOURCE_DIR}/tests/support/main.cpp)
  target_link_libraries(corvid_test_main PUBLIC corvid_platform_state GTest::gmock GTest::gtest)
  corvid_test_flags(corvid_test_main)
  # GoogleTest and the standard headers most suites include are compiled once, here, and every
  # suite takes this precompiled header (-DCMAKE_DISABLE_PRECOMPILE_HEADERS=ON builds without).
  target_precompile_headers(corvid_test_main PRIVATE <gtest/gtest.h> <algorithm> <chrono>
    <filesystem> <fstream> <functional> <map> <memory> <set> <sstream> <string> <thread> <vector>)
  file(GLOB test_dirs LIST_DIRECTORIES true CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/*)
  foreach(dir IN LISTS test_dirs)
    get_filename_component(folder ${dir} NAME)
    if(IS_DIRECTORY ${dir} AND NOT folder STREQUAL "support")
      set(library corvid_${folder})
      if(folder STREQUAL "build")
        # Checks of the sources themselves: they read files and link none of the program.
        set(library NONE)
      endif()
      corvid_add_suite(${folder} ${library} ${dir})
      file(GLOB sub_dirs LIST_DIRECTORIES true CONFIGURE_DEPENDS ${dir}/*)
      foreach(sub_dir IN LISTS sub_dirs)
        if(IS_DIRECTORY ${sub_dir})
          get_filename_component(sub ${sub_dir} NAME)
          corvid_add_suite(${folder}_${sub} ${library} ${sub_dir})
        endif()
      endforeach()
    endif()
  endforeach()
endfunction()

function(corvid_benches)
  # Benchmarks measure the plain build; a sanitized one would only take time to build them.
  if(CORVID_SANITIZE OR CORVID_TSAN)
    return()
  endif()
  file(GLOB bench_dirs LIST_DIRECTORIES true CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/bench/*)
  foreach(dir IN LISTS bench_dirs)
    if(IS_DIRECTORY ${dir})
      get_filename_component(bench ${dir} NAME)
      file(GLOB sources CONFIGURE_DEPENDS ${dir}/*.cpp)
      if(sources)
        add_executable(bench-${bench} ${sources})
        target_link_libraries(bench-${bench} PRIVATE ${CORVID_ALL_LIBRARIES} corvid_test_support)
      endif()
    endif()
  endforeach()
endfunction()

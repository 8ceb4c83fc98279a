# Helpers shared by every module's CMakeLists.txt.

# Every test runs with scratch, state and configuration directories of its
# own, so tests that CTest runs at the same time never share the program's
# fixed scratch names, and no test reads or writes the user's own settings
# (a test may still point them elsewhere itself).
macro(zev_test_private_dirs name)
  set(ZEV_TEST_PRIVATE_DIRS
    "ZEVPIX_SCRATCH_DIR=${CMAKE_BINARY_DIR}/test-dirs/${name}/scratch;ZEVPIX_STATE_DIR=${CMAKE_BINARY_DIR}/test-dirs/${name}/state;XDG_CONFIG_HOME=${CMAKE_BINARY_DIR}/test-dirs/${name}/config")
endmacro()

# Warnings as errors for our own code.
function(zev_warnings target)
  if(NOT TARGET ${target})
    return() # a fuzz target or benchmark skipped in a partial build
  endif()
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror
    $<$<COMPILE_LANGUAGE:CXX>:-Wno-missing-field-initializers>)
  # gcc's flow-based warnings report false positives on sanitizer-instrumented
  # code; the normal build keeps them as errors, the sanitizer build shows them.
  if(ZEV_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-error=stringop-overflow -Wno-error=stringop-overread
      -Wno-error=maybe-uninitialized -Wno-error=format-truncation -Wno-error=array-bounds
      -Wno-error=restrict)
  endif()
endfunction()

# True when every namespaced target in the list exists, so that a build of
# only some modules (ZEV_MODULES) skips fuzz targets and benchmarks whose
# libraries it does not build.
function(zev_targets_exist out)
  foreach(lib IN LISTS ARGN)
    if(lib MATCHES "::" AND NOT TARGET ${lib})
      set(${out} FALSE PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${out} TRUE PARENT_SCOPE)
endfunction()

# The CTest entry of a test program: its timeout (600 s unless given), the
# offscreen platform, its data folder and private directories, extra
# environment, and arguments after those.
function(zev_register_test name timeout env)
  add_test(NAME ${name} COMMAND ${name} ${ARGN})
  zev_test_private_dirs(${name})
  if(NOT timeout)
    set(timeout 600)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${timeout}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;ZEV_TEST_DATA=${CMAKE_CURRENT_SOURCE_DIR}/data;${ZEV_TEST_PRIVATE_DIRS};${env}")
endfunction()

# zev_add_gtest(NAME SOURCES src... LIBS lib... [ENV VAR=value...] [TIMEOUT s])
# One test executable under build/tests, run by CTest as one test.
function(zev_add_gtest name)
  if(NOT ZEV_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;ENV" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main)
  zev_warnings(${name})
  zev_register_test(${name} "${ARG_TIMEOUT}" "${ARG_ENV}" --gtest_brief=1)
endfunction()

# zev_add_fuzzer(NAME SOURCES src... LIBS lib... [CORPUS dir])
# With ZEV_FUZZ a libFuzzer binary under build/fuzz. Without it, the same
# LLVMFuzzerTestOneInput is linked with a small replay driver and run by CTest
# over the seed corpus (and over any files the seed generator wrote), so every
# build smoke-tests the fuzz entry points.
function(zev_add_fuzzer name)
  cmake_parse_arguments(ARG "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  zev_targets_exist(have_libs ${ARG_LIBS})
  if(NOT have_libs)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  if(ZEV_FUZZ)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  else()
    target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/fuzz/replay_main.cpp)
    if(ZEV_BUILD_TESTS)
      zev_test_private_dirs(${name}_replay)
      if(ARG_CORPUS)
        add_test(NAME ${name}_replay COMMAND ${name} ${ARG_CORPUS})
      else()
        add_test(NAME ${name}_replay COMMAND ${name})
      endif()
      set_tests_properties(${name}_replay PROPERTIES TIMEOUT 300 ENVIRONMENT "QT_QPA_PLATFORM=offscreen;${ZEV_TEST_PRIVATE_DIRS}")
    endif()
  endif()
endfunction()

# zev_add_bench(NAME SOURCES src... LIBS lib...)
# A Google Benchmark program under build/bench. CTest runs it once in smoke
# mode (ZEV_BENCH_SMOKE=1: tiny corpora, one iteration) so it cannot rot.
function(zev_add_bench name)
  if(NOT ZEV_BUILD_BENCH)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  zev_targets_exist(have_libs ${ARG_LIBS})
  if(NOT have_libs)
    return()
  endif()
  find_package(benchmark REQUIRED)
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  zev_warnings(${name})
  if(ZEV_BUILD_TESTS)
    add_test(NAME ${name}_smoke COMMAND ${name} --benchmark_min_time=0.001)
    zev_test_private_dirs(${name}_smoke)
    set_tests_properties(${name}_smoke PROPERTIES TIMEOUT 300 LABELS bench
      ENVIRONMENT "ZEV_BENCH_SMOKE=1;QT_QPA_PLATFORM=offscreen;${ZEV_TEST_PRIVATE_DIRS}")
  endif()
endfunction()

# zev_install_library(target): shared libraries and plug-ins go to lib/zevpix.
function(zev_install_library target)
  install(TARGETS ${target} LIBRARY DESTINATION ${ZEV_INSTALL_LIBDIR})
endfunction()

# zev_add_qtest(NAME SOURCES src... LIBS lib... [ENV VAR=value...] [TIMEOUT s])
# One Qt Test program under build/tests (QTEST_MAIN in the source), run by
# CTest on the offscreen platform.
function(zev_add_qtest name)
  if(NOT ZEV_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;ENV" ${ARGN})
  find_package(Qt6 REQUIRED COMPONENTS Test Widgets)
  add_executable(${name} ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests
    AUTOMOC ON)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} Qt6::Test Qt6::Widgets)
  zev_warnings(${name})
  zev_register_test(${name} "${ARG_TIMEOUT}" "${ARG_ENV}")
endfunction()

# zev_qtests_from_folder(LIBS lib...): every tests/tst_*.cpp of the calling
# folder becomes its own Qt Test program named <folder target>_<file>.
function(zev_qtests_from_folder prefix)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/tst_*.cpp)
  foreach(test IN LISTS tests)
    get_filename_component(stem ${test} NAME_WE)
    zev_add_qtest(${prefix}_${stem} SOURCES ${test} LIBS ${ARG_LIBS})
  endforeach()
endfunction()

# zev_widget_library(TARGET name ALIAS alias LIBS lib...): a static widget
# library from the calling folder's src/*.cpp and src/*.ui, public headers in
# include/. Nothing is made while the folder has no sources yet.
function(zev_widget_library)
  cmake_parse_arguments(ARG "" "TARGET;ALIAS" "LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp
       ${CMAKE_CURRENT_SOURCE_DIR}/src/*.ui ${CMAKE_CURRENT_SOURCE_DIR}/src/*.h
       ${CMAKE_CURRENT_SOURCE_DIR}/include/zev/*/*.h ${CMAKE_CURRENT_SOURCE_DIR}/include/zev/*/*/*.h)
  list(FILTER sources INCLUDE REGEX "\\.cpp$|\\.ui$|\\.h$")
  set(have_cpp FALSE)
  foreach(s IN LISTS sources)
    if(s MATCHES "\\.cpp$")
      set(have_cpp TRUE)
    endif()
  endforeach()
  if(NOT have_cpp)
    return()
  endif()
  # A library another module has not made yet is left out (partial builds).
  set(libs "")
  foreach(lib IN LISTS ARG_LIBS)
    if(lib MATCHES "::" AND NOT TARGET ${lib})
      message(STATUS "${ARG_TARGET}: ${lib} is not built, left out")
    else()
      list(APPEND libs ${lib})
    endif()
  endforeach()
  # Forms are compiled explicitly: AUTOUIC would take every include of a
  # header named ui_*.h (zev/support/ui_seam.h, zev/catalog/ui_targets.h)
  # for a generated form and fail on it.
  set(forms ${sources})
  list(FILTER forms INCLUDE REGEX "\\.ui$")
  set(form_headers "")
  if(forms)
    qt6_wrap_ui(form_headers ${forms})
  endif()
  add_library(${ARG_TARGET} STATIC ${sources} ${form_headers})
  add_library(${ARG_ALIAS} ALIAS ${ARG_TARGET})
  set_target_properties(${ARG_TARGET} PROPERTIES AUTOMOC ON)
  target_include_directories(${ARG_TARGET} PUBLIC $<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}/include>
    PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src ${CMAKE_CURRENT_BINARY_DIR})
  target_link_libraries(${ARG_TARGET} PUBLIC ${libs})
  zev_warnings(${ARG_TARGET})
endfunction()

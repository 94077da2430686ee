# Shared build settings and helpers for the engine's libraries and tests.

set(PELLUX_WARNINGS -Wall -Wextra -Wno-unused-parameter)

if(PELLUX_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# The fuzz build (clang): every library carries libFuzzer's coverage hooks and
# the sanitizers' checks, so a fuzzer is steered by, and checks, the code it
# feeds. Only the fuzzer programs link libFuzzer itself (fuzz/CMakeLists.txt).
if(PELLUX_BUILD_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined
                      -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

# pellux_library(NAME [FILES pattern...] [EXCLUDE pattern...] [DEPS lib...]): a
# static library of the sources of the current folder that match FILES (every
# .cpp and .c by default) and none of EXCLUDE. DEPS are the libraries of the
# layers below that it uses; they never name a layer above (see
# scripts/check-layering).
function(pellux_library name)
  cmake_parse_arguments(ARG "" "" "FILES;EXCLUDE;DEPS" ${ARGN})
  if(NOT ARG_FILES)
    set(ARG_FILES *.cpp *.c)
  endif()
  set(sources)
  foreach(pattern IN LISTS ARG_FILES)
    file(GLOB matched CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${pattern})
    list(APPEND sources ${matched})
  endforeach()
  foreach(pattern IN LISTS ARG_EXCLUDE)
    file(GLOB excluded CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${pattern})
    if(excluded)
      list(REMOVE_ITEM sources ${excluded})
    endif()
  endforeach()
  if(NOT sources)
    # A folder whose code has not arrived yet still links as a dependency.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
    return()
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:${PELLUX_WARNINGS}>)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()

# pellux_tests(NAME DIR [FILTER gtest-filter] [LIBS lib...]): one GoogleTest program of
# every test source in DIR; FILTER leaves tests out of CTest's list (those that
# run under an entry of their own).
function(pellux_tests name)
  cmake_parse_arguments(ARG "" "FILTER" "LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_compile_options(${name} PRIVATE ${PELLUX_WARNINGS})
  target_link_libraries(${name} PRIVATE pellux_test_support ${ARG_LIBS} pellux_test_main GTest::gmock)
  set(filter)
  if(ARG_FILTER)
    set(filter TEST_FILTER ${ARG_FILTER})
  endif()
  gtest_discover_tests(${name}
    ${filter}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    # One value per property: the discovery script does not keep a list intact.
    PROPERTIES ENVIRONMENT "PELLUX_TESTDATA=${PROJECT_SOURCE_DIR}/../shared/testdata"
    DISCOVERY_TIMEOUT 60)
endfunction()

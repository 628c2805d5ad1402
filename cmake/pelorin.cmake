# pelorin_component(NAME [DEPS targets...] [PRIVATE_DEPS targets...] [TEST_DEPS targets...])
#
# A component is the library NAME built from src/*.cpp with public headers under include/,
# and, when tests/*.cpp exist and PELORIN_BUILD_TESTS is on, the GoogleTest executable
# NAME-tests registered with CTest. Every file in tests/standalone/ becomes an executable of
# its own, for tests that need a fresh process.
function(pelorin_component name)
  cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS;TEST_DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp")
  if(NOT srcs)
    set(empty "${CMAKE_CURRENT_BINARY_DIR}/${name}-empty.cpp")
    if(NOT EXISTS "${empty}")
      file(WRITE "${empty}" "// component without sources yet\n")
    endif()
    set(srcs "${empty}")
  endif()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name}
    PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}/include"
    PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/src")
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})

  if(NOT PELORIN_BUILD_TESTS)
    return()
  endif()
  file(GLOB tests CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp")
  file(GLOB standalone CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/tests/standalone/*.cpp")
  if(tests OR standalone)
    pelorin_webgpu_beside("${CMAKE_CURRENT_BINARY_DIR}")
  endif()
  if(tests)
    add_executable(${name}-tests ${tests})
    target_include_directories(${name}-tests PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/src")
    target_link_libraries(${name}-tests PRIVATE ${name} ${ARG_TEST_DEPS} GTest::gmock GTest::gtest_main)
    target_compile_definitions(${name}-tests PRIVATE
      PELORIN_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
      PELORIN_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/data")
    add_test(NAME ${name} COMMAND ${name}-tests WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}")
    pelorin_test_fonts(${name})
  endif()

  foreach(src IN LISTS standalone)
    get_filename_component(stem "${src}" NAME_WE)
    set(exe ${name}-${stem})
    add_executable(${exe} "${src}")
    target_include_directories(${exe} PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/src")
    target_link_libraries(${exe} PRIVATE ${name} ${ARG_TEST_DEPS} GTest::gmock GTest::gtest_main)
    target_compile_definitions(${exe} PRIVATE
      PELORIN_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
      PELORIN_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/data")
    add_test(NAME ${exe} COMMAND ${exe} WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}")
    pelorin_test_fonts(${exe})
  endforeach()
endfunction()

# pelorin_webgpu_beside(DIR)
#
# The compositor loads the WebGPU library from the folder of the binary it is linked into (the
# Python module or an executable), so every build folder holding such a binary gets a link to it.
function(pelorin_webgpu_beside dir)
  file(MAKE_DIRECTORY "${dir}")
  file(CREATE_LINK "${PELORIN_WEBGPU_LIBRARY}" "${dir}/${PELORIN_WEBGPU_LIBRARY_NAME}" SYMBOLIC)
endfunction()

# pelorin_test_fonts(TEST)
#
# The test sees only the fonts that scripts/install-deps installs, through the fontconfig file
# that the test pelorin-test-fonts writes first, so that what it draws does not depend on the
# machine's other fonts.
function(pelorin_test_fonts test)
  set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT "FONTCONFIG_FILE=${PELORIN_TEST_FONTS_CONF}")
  set_property(TEST ${test} APPEND PROPERTY FIXTURES_REQUIRED test-fonts)
endfunction()

# tiklo_add_test(<name> SOURCES <files...> LIBS <targets...> [LABELS <labels...>])
# Builds one GoogleTest executable and registers its cases with CTest.
function(tiklo_add_test name)
  if(NOT TIKLO_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  set(labels ${T_LABELS})
  if(NOT labels)
    set(labels unit)
  endif()
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    PROPERTIES LABELS "${labels}" TIMEOUT 120
    DISCOVERY_TIMEOUT 60)
endfunction()

# tiklo_hidden_library(<target>): C exports only, everything else hidden.
function(tiklo_hidden_library target)
  set_target_properties(${target} PROPERTIES
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
endfunction()

# tiklo_embed_version(<target>): puts the build's version marker into the file.
function(tiklo_embed_version target)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}_version_marker.c)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/VersionMarker.c.in ${out} @ONLY)
  target_sources(${target} PRIVATE ${out})
endfunction()

# tiklo_add_export_check(<test> <target> <list file>): a test that the shared
# library defines exactly the names of the list as dynamic symbols, and no C++ symbol.
function(tiklo_add_export_check test target list)
  if(NOT TIKLO_BUILD_TESTS)
    return()
  endif()
  add_test(NAME ${test}
    COMMAND ${CMAKE_COMMAND} -DLIBRARY=$<TARGET_FILE:${target}> -DEXPECTED=${list}
            -P ${PROJECT_SOURCE_DIR}/cmake/CheckExports.cmake)
  set_tests_properties(${test} PROPERTIES LABELS unit TIMEOUT 60)
endfunction()

# tiklo_add_subfolders(): adds every sub-folder that has a CMakeLists.txt, in name order.
function(tiklo_add_subfolders)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

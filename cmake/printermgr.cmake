# Helpers shared by every subsystem folder.
#
# A subsystem folder holds Qt-free code at its top, built into the static
# library named after the folder, and its windows in ui/, built into
# <folder>_ui. Sources are picked up by pattern so that adding a file needs
# no edit here.

# Makes a library's own headers visible as "<folder>/<header>.h" to the
# library and to the targets that link it, and nothing else of the source tree:
# the build tree gets include/<target>/<folder>/ with a link to each header.
# A folder that includes a header of a library it does not link fails to build.
function(printermgr_public_headers target dir)
  file(RELATIVE_PATH prefix ${PROJECT_SOURCE_DIR} ${dir})
  file(GLOB headers CONFIGURE_DEPENDS ${dir}/*.h)
  set(root ${PROJECT_BINARY_DIR}/include/${target})
  file(REMOVE_RECURSE ${root})
  file(MAKE_DIRECTORY ${root}/${prefix})
  foreach(header IN LISTS headers)
    get_filename_component(file ${header} NAME)
    file(CREATE_LINK ${header} ${root}/${prefix}/${file} SYMBOLIC)
  endforeach()
  target_include_directories(${target} PUBLIC ${root})
endfunction()

function(printermgr_core name)
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER srcs EXCLUDE REGEX "/main\\.cpp$")
  add_library(${name} STATIC ${srcs})
  printermgr_public_headers(${name} ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARGN})
endfunction()

function(printermgr_ui name)
  file(GLOB srcs CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/ui/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/ui/*.h
       ${CMAKE_CURRENT_SOURCE_DIR}/ui/*.ui)
  add_library(${name} STATIC ${srcs})
  set_target_properties(${name} PROPERTIES AUTOMOC ON AUTOUIC ON)
  printermgr_public_headers(${name} ${CMAKE_CURRENT_SOURCE_DIR}/ui)
  target_link_libraries(${name} PUBLIC Qt6::Widgets ${ARGN})
endfunction()

# Every test entry's system bus is nowhere: nothing a test starts (a window's
# Wi-Fi scan, mgrctl) may reach the machine's own NetworkManager, whose radio
# would send probe requests. Tests that talk to NetworkManager start a stand-in
# and point the bus at it themselves.
set(PRINTERMGR_NO_SYSTEM_BUS DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent/printermgr-no-system-bus)

# One GoogleTest executable per tests/<folder> made of its *_test.cpp files
# (and *_fixture.cpp helpers),
# every test registered with ctest.
function(printermgr_gtest name)
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp
                                  ${CMAKE_CURRENT_SOURCE_DIR}/*_fixture.cpp)
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE GTest::gtest_main GTest::gmock ${ARGN})
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 30 NO_PRETTY_VALUES
                       PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;${PRINTERMGR_NO_SYSTEM_BUS}"
                                  TIMEOUT 120)
endfunction()

# One Qt Test executable per tests/<folder> made of its *_qtest.cpp files (and
# the folder's *_fixture.cpp helpers): each registers its test classes with
# PRINTERMGR_QTEST and tests/qtest_main.cpp runs them all on the offscreen
# platform. Screenshots land in <build>/screenshots.
#
# Two ctest entries per executable: <name> runs every test function but the
# screenshot* ones, <name>_screenshots (label "screenshot") only those, so a
# run can leave the pictures out with -LE screenshot. An entry with nothing to
# run in its mode reports itself skipped (exit code 77).
function(printermgr_qtest name)
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_qtest.cpp)
  if(NOT srcs)
    return()
  endif()
  file(GLOB fixtures CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_fixture.cpp)
  add_executable(${name} ${srcs} ${fixtures} ${PROJECT_SOURCE_DIR}/tests/qtest_main.cpp)
  set_target_properties(${name} PROPERTIES AUTOMOC ON)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE Qt6::Test Qt6::Widgets ${ARGN})
  add_test(NAME ${name} COMMAND ${name})
  add_test(NAME ${name}_screenshots COMMAND ${name})
  set(env QT_QPA_PLATFORM=offscreen PRINTERMGR_SHOTS=${PROJECT_BINARY_DIR}/screenshots
          ${PRINTERMGR_NO_SYSTEM_BUS})
  # A modal dialog that nothing answers would wait for ever: give up instead.
  set_tests_properties(${name} PROPERTIES TIMEOUT 300 SKIP_RETURN_CODE 77
    ENVIRONMENT "${env};PRINTERMGR_SCREENSHOTS=skip")
  set_tests_properties(${name}_screenshots PROPERTIES TIMEOUT 300 SKIP_RETURN_CODE 77
    LABELS screenshot ENVIRONMENT "${env};PRINTERMGR_SCREENSHOTS=only")
endfunction()

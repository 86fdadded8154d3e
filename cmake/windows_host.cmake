# Cross-builds the Windows host (host/, its own CMake project) with mingw-w64 and runs its
# tests under wine on Xvfb. Left out, with a note, when the cross compiler is not installed,
# so the Linux build never depends on it.
find_program(MIREVO_MINGW_CXX NAMES x86_64-w64-mingw32-g++-win32 x86_64-w64-mingw32-g++)
find_program(MIREVO_MINGW_RC NAMES x86_64-w64-mingw32-windres)
option(MIREVO_BUILD_WINDOWS_HOST "Cross-build the Windows host with mingw-w64 when it is installed" ON)
if(NOT MIREVO_BUILD_WINDOWS_HOST OR NOT MIREVO_MINGW_CXX OR NOT MIREVO_MINGW_RC)
  message(STATUS "Windows host: not built (no mingw-w64; scripts/setup installs it)")
  return()
endif()

include(ExternalProject)
set(MIREVO_HOST_BINARY_DIR ${CMAKE_BINARY_DIR}/host)
ExternalProject_Add(windows_host
  SOURCE_DIR ${CMAKE_SOURCE_DIR}/host
  BINARY_DIR ${MIREVO_HOST_BINARY_DIR}
  CMAKE_GENERATOR Ninja
  CMAKE_ARGS
    -DCMAKE_TOOLCHAIN_FILE=${CMAKE_SOURCE_DIR}/cmake/mingw-w64-x86_64.cmake
    -DCMAKE_BUILD_TYPE=Release
    -DMIREVO_APP_VERSION=${MIREVO_APP_VERSION}
  INSTALL_COMMAND ""
  USES_TERMINAL_BUILD ON)
# Its build step runs when one of its files changed, not on every build: a build with nothing
# to do stays a ninja run. host/CMakeLists.txt names each source, so a new file changes it too.
file(GLOB_RECURSE MIREVO_HOST_FILES ${CMAKE_SOURCE_DIR}/host/*)
ExternalProject_Add_StepDependencies(windows_host build ${MIREVO_HOST_FILES}
  ${CMAKE_SOURCE_DIR}/cmake/mingw-w64-x86_64.cmake ${CMAKE_SOURCE_DIR}/cmake/app_version.cmake
  ${CMAKE_SOURCE_DIR}/app/assets/dsa_pub.pem)

if(NOT BUILD_TESTING)
  return()
endif()
find_program(MIREVO_WINE NAMES wine64 wine PATHS /usr/lib/wine)
find_program(MIREVO_XVFB Xvfb)
# The distribution's Python, which has python3-pefile (a Python of one's own may not).
find_program(MIREVO_PE_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(NOT MIREVO_WINE OR NOT MIREVO_XVFB)
  message(STATUS "Windows host: tests left out (no wine or Xvfb; scripts/setup installs them)")
  return()
endif()

set(wine_env ${CMAKE_SOURCE_DIR}/host/tests/wine_env.sh)
set(wine_state ${CMAKE_BINARY_DIR}/host-wine)
set(host_bin ${MIREVO_HOST_BINARY_DIR}/bin)
add_test(NAME host_wine_setup COMMAND ${wine_env} ${wine_state} setup)
add_test(NAME host_wine_cleanup COMMAND ${wine_env} ${wine_state} cleanup)
set_tests_properties(host_wine_setup PROPERTIES FIXTURES_SETUP host_wine TIMEOUT 600)
set_tests_properties(host_wine_cleanup PROPERTIES FIXTURES_CLEANUP host_wine)

add_test(NAME host_window COMMAND ${wine_env} ${wine_state} run ${host_bin}/host_window_test.exe)
add_test(NAME host_program COMMAND ${wine_env} ${wine_state} run ${host_bin}/host_program_test.exe)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/screenshots)
# One wine server and desktop for both: they run one after the other.
set_tests_properties(host_window host_program PROPERTIES
  FIXTURES_REQUIRED host_wine RESOURCE_LOCK host_wine_desktop TIMEOUT 300
  ENVIRONMENT "MIREVO_SCREENSHOT_DIR=Z:${CMAKE_BINARY_DIR}/screenshots")
if(MIREVO_PE_PYTHON)
  add_test(NAME host_resources COMMAND ${MIREVO_PE_PYTHON} ${CMAKE_SOURCE_DIR}/host/tests/check_resources.py
    ${host_bin}/MirevoStaff.exe ${CMAKE_SOURCE_DIR}/app/assets/dsa_pub.pem ${MIREVO_APP_VERSION})
endif()

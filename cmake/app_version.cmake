# The version of the program, one setting for the app and the Windows host: "version+build".
# The app shows "1.6.18 (75)"; the host's version block says 1.6.18.75 and "1.6.18".
set(MIREVO_APP_VERSION "1.6.18+75" CACHE STRING "Version and build number the installed program reports (version+build)")
if(NOT MIREVO_APP_VERSION MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)(\\+([0-9]+))?$")
  message(FATAL_ERROR "MIREVO_APP_VERSION must look like 1.6.18+75")
endif()
set(MIREVO_VERSION_NUMBER "${CMAKE_MATCH_1}.${CMAKE_MATCH_2}.${CMAKE_MATCH_3}")
set(MIREVO_VERSION_COMMAS "${CMAKE_MATCH_1},${CMAKE_MATCH_2},${CMAKE_MATCH_3},0")
if(CMAKE_MATCH_5)
  set(MIREVO_VERSION_COMMAS "${CMAKE_MATCH_1},${CMAKE_MATCH_2},${CMAKE_MATCH_3},${CMAKE_MATCH_5}")
endif()

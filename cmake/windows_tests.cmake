# Windows tests under Wine: one Wine session and a native stand-in per test run (a CTest fixture);
# the test programs reach the stand-in through its control endpoint
# (tools/stand-in-service/control_main.cpp).

# The native programs, built for this machine with its own compiler.
include(ExternalProject)
set(QUENVIRA_NATIVE_STAND_IN_DIR ${PROJECT_BINARY_DIR}/native-stand-in)
ExternalProject_Add(native_stand_in
  SOURCE_DIR ${PROJECT_SOURCE_DIR}/tools/stand-in-service
  BINARY_DIR ${QUENVIRA_NATIVE_STAND_IN_DIR}
  CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON)
set(QUENVIRA_NATIVE_STAND_IN ${QUENVIRA_NATIVE_STAND_IN_DIR}/stand-in-service)
set(QUENVIRA_NATIVE_CONTROL ${QUENVIRA_NATIVE_STAND_IN_DIR}/stand-in-control)
# The Linux build whose replies the Windows build's are compared with.
set(QUENVIRA_LINUX_BUILD_DIR ${PROJECT_SOURCE_DIR}/build/release CACHE PATH
  "Linux build (release preset) for the reply comparison")
set(QUENVIRA_CONTROL_FILE ${PROJECT_BINARY_DIR}/stand-in-control.url)

foreach(action start stop)
  add_test(NAME windows_session_${action}
    COMMAND ${PROJECT_SOURCE_DIR}/cmake/windows-test-session.sh ${action}
            ${CMAKE_CROSSCOMPILING_EMULATOR} ${QUENVIRA_NATIVE_CONTROL} ${QUENVIRA_CONTROL_FILE})
endforeach()
set_tests_properties(windows_session_start PROPERTIES FIXTURES_SETUP windows_session TIMEOUT 120)
set_tests_properties(windows_session_stop PROPERTIES FIXTURES_CLEANUP windows_session TIMEOUT 30)

# Wine shows the Unix file system as drive Z:.
set(QUENVIRA_TEST_PROPERTIES FIXTURES_REQUIRED windows_session
  ENVIRONMENT QUENVIRA_STAND_IN_CONTROL_FILE=Z:${QUENVIRA_CONTROL_FILE})
# The stand-in's own tests run on Linux.
set(QUENVIRA_UNIT_FOLDERS_SKIPPED standin)

# Installs with prefix /usr and the library folder lib/x86_64-linux-gnu into a DESTDIR, then checks
# that pkg-config, reading the installed quenvira.pc, names the installed folders and that a
# program built with its flags runs. Needs LIB (the built library), SONAME, SOURCE_DIR, WORK_DIR,
# VERSION and CXX_FLAGS (the build's own, for a sanitizer build).
file(REMOVE_RECURSE ${WORK_DIR})
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/packaging/multiarch_install
  -B ${WORK_DIR}/build -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_INSTALL_LIBDIR=lib/x86_64-linux-gnu
  -DQUENVIRA_SOURCE_DIR=${SOURCE_DIR} -DQUENVIRA_LIBRARY=${LIB} -DQUENVIRA_SONAME=${SONAME}
  -DQUENVIRA_VERSION=${VERSION}
  RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "configuring the multiarch install failed")
endif()
set(ENV{DESTDIR} ${WORK_DIR}/root)
execute_process(COMMAND ${CMAKE_COMMAND} --install ${WORK_DIR}/build RESULT_VARIABLE rc OUTPUT_QUIET)
unset(ENV{DESTDIR})
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the multiarch install failed")
endif()
set(root ${WORK_DIR}/root/usr)
set(ENV{PKG_CONFIG_PATH} ${root}/lib/x86_64-linux-gnu/pkgconfig)
set(ENV{PKG_CONFIG_LIBDIR} ${root}/lib/x86_64-linux-gnu/pkgconfig)
execute_process(COMMAND pkg-config --cflags --libs quenvira OUTPUT_VARIABLE pc RESULT_VARIABLE rc
  OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "pkg-config does not know the installed quenvira")
endif()
# The folders it names, once their ".." steps are resolved, must be the installed ones.
file(REAL_PATH ${root} real_root)
string(REGEX MATCH "-I([^ ]+)" _ "${pc}")
set(include_dir ${CMAKE_MATCH_1})
string(REGEX MATCH "-L([^ ]+)" _ "${pc}")
set(lib_dir ${CMAKE_MATCH_1})
file(REAL_PATH "${include_dir}" include_dir)
file(REAL_PATH "${lib_dir}" lib_dir)
if(NOT include_dir STREQUAL "${real_root}/include" OR
   NOT lib_dir STREQUAL "${real_root}/lib/x86_64-linux-gnu" OR NOT pc MATCHES " -lquenvira$")
  message(FATAL_ERROR "pkg-config gives '${pc}' for an install under ${root}")
endif()
separate_arguments(pc_flags UNIX_COMMAND "${pc}")
separate_arguments(extra UNIX_COMMAND "${CXX_FLAGS}")  # a sanitizer build's flags
execute_process(COMMAND cc ${extra} ${SOURCE_DIR}/examples/version.c ${pc_flags}
  -Wl,-rpath,${root}/lib/x86_64-linux-gnu -o ${WORK_DIR}/consumer RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "building with the installed pkg-config flags failed")
endif()
execute_process(COMMAND ${WORK_DIR}/consumer OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT out MATCHES "\"ok\":true")
  message(FATAL_ERROR "the consumer printed: ${out}")
endif()

# Installs the Windows build into a fresh prefix and checks the layout a Windows user gets:
# bin/ with both DLLs, the header, MinGW's and Microsoft's import libraries, the CMake package.
file(REMOVE_RECURSE ${WORK_DIR})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${WORK_DIR}/prefix
  RESULT_VARIABLE failed OUTPUT_QUIET)
if(failed)
  message(FATAL_ERROR "cmake --install failed")
endif()
set(prefix ${WORK_DIR}/prefix)
foreach(file bin/quenvira.dll bin/quenvira_jni.dll include/quenvira/quenvira.h
    include/quenvira/quenvira.hpp lib/libquenvira.dll.a lib/quenvira.lib
    lib/cmake/quenvira/quenviraConfig.cmake lib/cmake/quenvira/quenviraTargets.cmake)
  if(NOT EXISTS ${prefix}/${file})
    message(FATAL_ERROR "the installation lacks ${file}")
  endif()
endforeach()
# Both import libraries name quenvira.dll and every function of the header.
file(STRINGS ${prefix}/include/quenvira/quenvira.h declared REGEX "^QV_API .* QV_CALL qv_[a-z_]+\\(")
foreach(lib libquenvira.dll.a quenvira.lib)
  file(READ ${prefix}/lib/${lib} content HEX)
  string(HEX "quenvira.dll" dll)
  string(TOLOWER "${dll}" dll)
  if(NOT content MATCHES "${dll}")
    message(FATAL_ERROR "${lib} does not name quenvira.dll")
  endif()
  foreach(line ${declared})
    string(REGEX MATCH "qv_[a-z_]+" name "${line}")
    string(HEX "__imp_${name}" symbol)
    if(NOT content MATCHES "${symbol}")
      message(FATAL_ERROR "${lib} lacks ${name}")
    endif()
  endforeach()
endforeach()
message(STATUS "installed: bin/quenvira.dll bin/quenvira_jni.dll, the headers, lib/libquenvira.dll.a, lib/quenvira.lib, lib/cmake/quenvira")

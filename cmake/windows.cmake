# What the Windows build needs beyond the common one: system libraries, a static C++ runtime,
# GoogleTest built from source with the same compiler.

# libgcc, libstdc++ and winpthread linked in, so the DLLs (and the test programs) import only
# system DLLs.
add_link_options(-static -static-libgcc -static-libstdc++)
# Programs and DLLs in one folder, where Windows finds the DLLs a program loads.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)
set(QUENVIRA_PLATFORM_LIBS bcrypt crypt32 advapi32 shell32 ole32 winhttp)

# Boost.JSON is used header-only; the cross compiler sees Debian's Boost headers and nothing else
# of /usr/include.
set(QUENVIRA_BOOST_INCLUDE ${PROJECT_BINARY_DIR}/boost-include)
file(MAKE_DIRECTORY ${QUENVIRA_BOOST_INCLUDE})
file(CREATE_LINK /usr/include/boost ${QUENVIRA_BOOST_INCLUDE}/boost SYMBOLIC)

# Windows programs of this build run under Wine in a prefix of the build's own, made on first use;
# CTest and test discovery run every test executable through this wrapper.
find_program(QUENVIRA_WINE NAMES wine wine64 PATHS /usr/lib/wine)
if(QUENVIRA_WINE)
  find_program(QUENVIRA_WINESERVER NAMES wineserver PATHS /usr/lib/wine)
  set(QUENVIRA_WINE_PREFIX ${PROJECT_BINARY_DIR}/wine-prefix)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/wine-run.sh.in ${PROJECT_BINARY_DIR}/wine-run @ONLY
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${PROJECT_BINARY_DIR}/wine-run)
endif()

# GoogleTest from Debian's sources (the googletest package); its own install rules stay out.
if(QUENVIRA_BUILD_TESTS)
  set(QUENVIRA_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources built for Windows")
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
  set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
  add_subdirectory(${QUENVIRA_GOOGLETEST_SOURCE} ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  foreach(lib gtest gtest_main gmock gmock_main)
    if(NOT TARGET GTest::${lib})
      add_library(GTest::${lib} ALIAS ${lib})
    endif()
  endforeach()
endif()

# A DLL that stands alone: static runtime, no undefined symbols, an import library for MinGW.
function(quenvira_windows_dll target)
  target_link_options(${target} PRIVATE -Wl,--no-undefined)
  set_target_properties(${target} PROPERTIES PREFIX "" IMPORT_PREFIX "lib" IMPORT_SUFFIX ".dll.a")
endfunction()

# An import library for Microsoft's linker (quenvira.lib) beside MinGW's libquenvira.dll.a: made
# by dlltool from a module definition that lists the header's functions.
function(quenvira_msvc_import_library target header)
  file(STRINGS ${header} declared REGEX "^QV_API .* QV_CALL qv_[a-z_]+\\(")
  set(def "LIBRARY quenvira.dll\nEXPORTS\n")
  foreach(line ${declared})
    string(REGEX MATCH "qv_[a-z_]+" name "${line}")
    string(APPEND def "  ${name}\n")
  endforeach()
  file(WRITE ${PROJECT_BINARY_DIR}/quenvira.def "${def}")
  set(lib ${PROJECT_BINARY_DIR}/quenvira.lib)
  add_custom_command(OUTPUT ${lib}
    COMMAND ${CMAKE_DLLTOOL} -m i386:x86-64 -d ${PROJECT_BINARY_DIR}/quenvira.def
            -D quenvira.dll -l ${lib}
    DEPENDS ${PROJECT_BINARY_DIR}/quenvira.def ${header}
    COMMENT "Import library for Microsoft's linker: quenvira.lib")
  add_custom_target(${target}_msvc_import_library ALL DEPENDS ${lib})
  install(FILES ${lib} DESTINATION ${CMAKE_INSTALL_LIBDIR})
endfunction()

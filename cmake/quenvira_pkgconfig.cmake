# quenvira_configure_pc(<output> <version>): writes quenvira.pc for the install folders of
# GNUInstallDirs. The file finds the prefix from its own folder, so an install moved elsewhere (or
# made with --prefix) still works: as many steps up as the library folder has levels
# (lib/x86_64-linux-gnu under /usr on Debian has two). Absolute install folders are written as
# they are.
function(quenvira_configure_pc output version)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
    set(QUENVIRA_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
    set(QUENVIRA_PC_LIBDIR "${CMAKE_INSTALL_LIBDIR}")
  else()
    file(RELATIVE_PATH up "/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/")
    string(REGEX REPLACE "/$" "" up "${up}")
    set(QUENVIRA_PC_PREFIX "\${pcfiledir}/${up}")
    set(QUENVIRA_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
  endif()
  if(IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
    set(QUENVIRA_PC_INCLUDEDIR "${CMAKE_INSTALL_INCLUDEDIR}")
  else()
    set(QUENVIRA_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
  endif()
  set(PROJECT_VERSION ${version})
  configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/quenvira.pc.in ${output} @ONLY)
endfunction()

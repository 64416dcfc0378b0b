# A Windows version resource (file and product version, product name, description) for a DLL,
# from the one version number of the public header.
enable_language(RC)

function(quenvira_version_resource target description)
  set(QV_RC_TARGET ${target})
  set(QV_RC_DESCRIPTION "${description}")
  set(QV_RC_FILENAME ${target}.dll)
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/version.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
endfunction()

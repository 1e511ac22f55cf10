# The Windows bundle: one zip (cpack -G ZIP in the Windows build folder) holding the component,
# its message library, the command-line tool, a README and the scripts that register and
# unregister the component with regsvr32. Everything sits in one folder, as the component finds
# its message library beside itself.
configure_file(${CMAKE_CURRENT_LIST_DIR}/README.txt.in ${CMAKE_CURRENT_BINARY_DIR}/windows/README.txt
               @ONLY NEWLINE_STYLE CRLF)
foreach(script register.cmd unregister.cmd)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/${script} ${CMAKE_CURRENT_BINARY_DIR}/windows/${script}
                 COPYONLY)
  # Windows' command interpreter reads its scripts with CRLF line ends.
  file(READ ${CMAKE_CURRENT_BINARY_DIR}/windows/${script} text)
  file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/windows/${script} CONTENT "${text}"
       NEWLINE_STYLE CRLF)
endforeach()
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/windows/README.txt
              ${CMAKE_CURRENT_BINARY_DIR}/windows/register.cmd
              ${CMAKE_CURRENT_BINARY_DIR}/windows/unregister.cmd
        DESTINATION . COMPONENT bundle)

set(CPACK_GENERATOR ZIP)
set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
set(CPACK_COMPONENTS_ALL bundle)
set(CPACK_PACKAGE_FILE_NAME "qvxCom-${PROJECT_VERSION}-win64")
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)

# Debian packages from the install components (cpack -G DEB in the build folder):
#   libqvxcom9   the library, its header, CMake package, pkg-config file and the message library
#   qvxadm       the command-line tool
#   qvxadmind    the reference administration service with its systemd unit
# Dependencies on system libraries come from dpkg-shlibdeps; the programs depend on the library's
# package for the message library.

# Manual pages, compressed as Debian keeps them.
find_program(QVX_GZIP gzip REQUIRED)
set(manPages "")
foreach(page qvxadm.1 qvxadmind.8)
  configure_file(${CMAKE_CURRENT_SOURCE_DIR}/man/${page} ${CMAKE_CURRENT_BINARY_DIR}/man/${page} @ONLY)
  add_custom_command(OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/man/${page}.gz
    COMMAND ${QVX_GZIP} -9nf -k ${CMAKE_CURRENT_BINARY_DIR}/man/${page}
    DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/man/${page}
    COMMENT "Compressing the manual page ${page}")
  list(APPEND manPages ${CMAKE_CURRENT_BINARY_DIR}/man/${page}.gz)
endforeach()
add_custom_target(manpages ALL DEPENDS ${manPages})
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/man/qvxadm.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tool)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/man/qvxadmind.8.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man8 COMPONENT service)

# The system service: a start script, the unit and the configuration file. They name the system's
# own folders (/etc, systemd's unit folder), so only the package installs them (EXCLUDE_FROM_ALL:
# `cmake --install` into a prefix leaves them out).
set(QVX_SERVICE_CONF /etc/qvxadmind/qvxadmind.conf)
set(QVX_SERVICE_PROGRAM ${CMAKE_INSTALL_FULL_SBINDIR}/qvxadmind)
set(QVX_SERVICE_START ${CMAKE_INSTALL_FULL_LIBEXECDIR}/qvxadmind/qvxadmind-start)
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/debian/qvxadmind-start.in
               ${CMAKE_CURRENT_BINARY_DIR}/debian/qvxadmind-start @ONLY)
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/debian/qvxadmind.service.in
               ${CMAKE_CURRENT_BINARY_DIR}/debian/qvxadmind.service @ONLY)
install(PROGRAMS ${CMAKE_CURRENT_BINARY_DIR}/debian/qvxadmind-start
        DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/qvxadmind COMPONENT service_system EXCLUDE_FROM_ALL)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/debian/qvxadmind.service
        DESTINATION ${CMAKE_INSTALL_PREFIX}/lib/systemd/system COMPONENT service_system EXCLUDE_FROM_ALL)
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/debian/qvxadmind.conf
        DESTINATION /etc/qvxadmind COMPONENT service_system EXCLUDE_FROM_ALL)
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/debian/conffiles "${QVX_SERVICE_CONF}\n")

set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ONE_PER_GROUP)
set(CPACK_COMPONENTS_ALL library tool service service_system)
set(CPACK_COMPONENT_LIBRARY_GROUP libqvxcom)
set(CPACK_COMPONENT_TOOL_GROUP qvxadm)
set(CPACK_COMPONENT_SERVICE_GROUP qvxadmind)
set(CPACK_COMPONENT_SERVICE_SYSTEM_GROUP qvxadmind)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The library's package tells dpkg-shlibdeps of programs built against it what to depend on.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(libraryPackage libqvxcom${PROJECT_VERSION_MAJOR})
set(CPACK_DEBIAN_LIBQVXCOM_PACKAGE_NAME ${libraryPackage})
set(CPACK_DEBIAN_LIBQVXCOM_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_LIBQVXCOM_DESCRIPTION
"${QVX_VERSION_PRODUCT} administration library
libqvxCom.so.${PROJECT_VERSION_MAJOR} exports the Administration API (sa* functions, C11,
UTF-16 texts) over a session with an installation's administration service. With its C header
<qvxcom/qvxAdminApi.h>, the CMake package qvxcom (imported target qvxcom::qvxcom), the
pkg-config file qvxcom.pc and the message library its error texts come from.")

set(CPACK_DEBIAN_QVXADM_PACKAGE_NAME qvxadm)
set(CPACK_DEBIAN_QVXADM_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_QVXADM_PACKAGE_DEPENDS "${libraryPackage} (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_QVXADM_DESCRIPTION
"${QVX_VERSION_PRODUCT} command-line administration
qvxadm manages the servers, groups, users, members and settings of an installation through
the QvxCom automation object, one command per run, with plain or JSON output.")

set(CPACK_DEBIAN_QVXADMIND_PACKAGE_NAME qvxadmind)
set(CPACK_DEBIAN_QVXADMIND_PACKAGE_SECTION net)
set(CPACK_DEBIAN_QVXADMIND_PACKAGE_DEPENDS "${libraryPackage} (= ${PROJECT_VERSION}), passwd")
set(CPACK_DEBIAN_QVXADMIND_DESCRIPTION
"${QVX_VERSION_PRODUCT} reference administration service
qvxadmind answers an installation's administration commands with its state in one SQLite
file, for trying the component and administration scripts. The systemd unit qvxadmind.service
runs it as its own system user with its state in /var/lib/qvxadmind and its settings in
/etc/qvxadmind/qvxadmind.conf; it starts once `qvxadmind init` has prepared the store.")
set(CPACK_DEBIAN_QVXADMIND_PACKAGE_CONTROL_EXTRA
    ${CMAKE_CURRENT_SOURCE_DIR}/debian/postinst ${CMAKE_CURRENT_SOURCE_DIR}/debian/prerm
    ${CMAKE_CURRENT_SOURCE_DIR}/debian/postrm ${CMAKE_CURRENT_BINARY_DIR}/debian/conffiles)

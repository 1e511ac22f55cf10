# The CMake package (find_package(qvxcom CONFIG) gives the imported target qvxcom::qvxcom) and the
# pkg-config file qvxcom.pc, both versioned with the project.
include(CMakePackageConfigHelpers)
set(cmakeDir ${CMAKE_INSTALL_LIBDIR}/cmake/qvxcom)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/qvxcomConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/qvxcomConfig.cmake INSTALL_DESTINATION ${cmakeDir})
# A newer build of the same major version is compatible: the major version is the SONAME's.
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/qvxcomConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(EXPORT qvxcomTargets NAMESPACE qvxcom:: DESTINATION ${cmakeDir} COMPONENT library)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/qvxcomConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/qvxcomConfigVersion.cmake
        DESTINATION ${cmakeDir} COMPONENT library)

# The prefix is the configured one (/usr in the presets); a tree installed elsewhere is read with
# `pkg-config --define-prefix` or --define-variable=prefix=....
configure_file(${CMAKE_CURRENT_LIST_DIR}/qvxcom.pc.in ${CMAKE_CURRENT_BINARY_DIR}/qvxcom.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/qvxcom.pc
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT library)

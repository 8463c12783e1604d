# Install rules, the CMake package and the pkg-config file.
include(CMakePackageConfigHelpers)

install(TARGETS kov EXPORT KOVTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES include/kov.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES include/kov/kov-c.h include/kov/kov_errno-c.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/kov)

install(EXPORT KOVTargets NAMESPACE KOV:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/KOV)
configure_package_config_file(cmake/KOVConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/KOVConfig.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/KOV)
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/KOVConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/KOVConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/KOVConfigVersion.cmake
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/KOV)

# The prefix is found from the .pc file itself, so the package can move.
string(REGEX REPLACE "[^/]+" ".." KOV_PC_UP "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
configure_file(cmake/kov.pc.in ${CMAKE_CURRENT_BINARY_DIR}/kov.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/kov.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

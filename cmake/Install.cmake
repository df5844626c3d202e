include(CMakePackageConfigHelpers)

set(package_folder ${CMAKE_INSTALL_LIBDIR}/cmake/Talvo)

install(TARGETS talvo EXPORT Talvo LIBRARY)
install(DIRECTORY include/talvo TYPE INCLUDE)

# The dependencies are all private, so the exported target is the whole package.
install(EXPORT Talvo NAMESPACE Talvo:: FILE TalvoConfig.cmake DESTINATION ${package_folder})
write_basic_package_version_file(TalvoConfigVersion.cmake COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/TalvoConfigVersion.cmake DESTINATION ${package_folder})

# Relative to talvo.pc itself, because the prefix may be chosen as late as `cmake --install`.
file(RELATIVE_PATH includes_from_libraries
  ${CMAKE_INSTALL_FULL_LIBDIR} ${CMAKE_INSTALL_FULL_INCLUDEDIR})
configure_file(cmake/talvo.pc.in talvo.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/talvo.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

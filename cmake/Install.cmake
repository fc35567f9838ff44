# cmake --install: the headers under include/gifkit, the libraries, the CMake
# package (find_package(gifkit)) and gifkit.pc (pkg-config). The programs,
# their manual pages and the window's data install from their own folders.
# The public headers and the library are also components of their own
# (gifkit_headers, gifkit_library), so that the ABI check installs just them.
include(CMakePackageConfigHelpers)

set(GIFKIT_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/gifkit)

install(DIRECTORY ${PROJECT_SOURCE_DIR}/gif/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/gifkit/gif
        COMPONENT gifkit_headers FILES_MATCHING PATTERN "*.h")
install(DIRECTORY ${PROJECT_SOURCE_DIR}/platform/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/gifkit/platform
        COMPONENT gifkit_headers FILES_MATCHING PATTERN "*.h" PATTERN forms EXCLUDE)
install(FILES ${GIFKIT_BUILD_INCLUDE_DIR}/gifkit/Version.h ${GIFKIT_BUILD_INCLUDE_DIR}/gifkit/Features.h
              ${GIFKIT_BUILD_INCLUDE_DIR}/gifkit/Export.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/gifkit COMPONENT gifkit_headers)

# A static gifkit::gifkit links the layers' archives; a shared one has them
# inside.
set(GIFKIT_INSTALLED_LIBRARIES gifkit_library)
if(NOT BUILD_SHARED_LIBS)
  list(APPEND GIFKIT_INSTALLED_LIBRARIES ${GIFKIT_LAYERS})
endif()
install(TARGETS ${GIFKIT_INSTALLED_LIBRARIES} EXPORT gifkitTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT gifkit_library
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT gifkit_library
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT gifkit_library)
# A static build's shared check library (cmake/LibraryTarget.cmake), where the
# ABI check looks for it: the same place as the shared build's libgifkit.
if(TARGET gifkit_shared_check)
  install(TARGETS gifkit_shared_check LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
          COMPONENT gifkit_shared_check EXCLUDE_FROM_ALL)
endif()
install(EXPORT gifkitTargets NAMESPACE gifkit:: DESTINATION ${GIFKIT_CMAKE_DIR})

# gifkit::forms, the Qt layer, for find_package(gifkit COMPONENTS forms):
# its Qt-free headers (Widgets.h is the Qt side) and its own export set, so
# that the library alone never asks for Qt.
if(TARGET gifkit_forms)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/platform/forms/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/gifkit/platform/forms
          FILES_MATCHING PATTERN "*.h" PATTERN Widgets.h EXCLUDE)
  install(TARGETS gifkit_forms EXPORT gifkitFormsTargets ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
  install(EXPORT gifkitFormsTargets NAMESPACE gifkit:: DESTINATION ${GIFKIT_CMAKE_DIR})
endif()

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/gifkitConfig.cmake.in
  ${PROJECT_BINARY_DIR}/gifkitConfig.cmake INSTALL_DESTINATION ${GIFKIT_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/gifkitConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/gifkitConfig.cmake ${PROJECT_BINARY_DIR}/gifkitConfigVersion.cmake
        DESTINATION ${GIFKIT_CMAKE_DIR})

# pkg-config: every static layer in link order, or the one shared library.
if(BUILD_SHARED_LIBS)
  set(GIFKIT_PC_LIBS "-lgifkit")
else()
  set(GIFKIT_PC_LIBS "")
  foreach(layer IN LISTS GIFKIT_LAYERS)
    string(APPEND GIFKIT_PC_LIBS " -l${layer}")
  endforeach()
  string(STRIP "${GIFKIT_PC_LIBS}" GIFKIT_PC_LIBS)
endif()
# The codec libraries: a static libgifkit needs them on every link line, a
# shared one only when linking statically.
list(JOIN GIFKIT_CODEC_PC_MODULES " " GIFKIT_PC_CODECS)
if(BUILD_SHARED_LIBS)
  set(GIFKIT_PC_REQUIRES "Requires.private: ${GIFKIT_PC_CODECS}")
else()
  set(GIFKIT_PC_REQUIRES "Requires: ${GIFKIT_PC_CODECS}")
endif()
if(GIFKIT_PC_CODECS STREQUAL "")
  set(GIFKIT_PC_REQUIRES "")
endif()
# Relocatable: the prefix is found from where gifkit.pc lies.
set(GIFKIT_PC_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH GIFKIT_PC_UP /prefix/${GIFKIT_PC_DIR} /prefix)
set(GIFKIT_PC_PREFIX "\${pcfiledir}/${GIFKIT_PC_UP}")
foreach(dir LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
    set(GIFKIT_PC_${dir} "${CMAKE_INSTALL_${dir}}")
  else()
    set(GIFKIT_PC_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
  endif()
endforeach()
configure_file(${PROJECT_SOURCE_DIR}/cmake/gifkit.pc.in ${PROJECT_BINARY_DIR}/gifkit.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/gifkit.pc DESTINATION ${GIFKIT_PC_DIR})

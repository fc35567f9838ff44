# gifkit::gifkit, the whole library: an interface over the static layers, or
# with BUILD_SHARED_LIBS one libgifkit.so.MAJOR made of all of them, which
# exports only what the public headers declare.
set(GIFKIT_LAYERS gifkit_gif gifkit_gif_codec gifkit_gif_color gifkit_gif_base gifkit_platform)
if(BUILD_SHARED_LIBS)
  # A library needs a source of its own; the layers' objects come whole.
  set(GIFKIT_LIBRARY_SOURCE ${PROJECT_BINARY_DIR}/gifkit_library.cpp)
  file(CONFIGURE OUTPUT ${GIFKIT_LIBRARY_SOURCE}
       CONTENT "// Generated: libgifkit is made of the layers' archives, linked whole.\n#include \"gifkit/Version.h\"\n")
  add_library(gifkit_library SHARED ${GIFKIT_LIBRARY_SOURCE})
  target_link_libraries(gifkit_library PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${GIFKIT_LAYERS}>")
  target_link_libraries(gifkit_library PUBLIC Threads::Threads)
  target_include_directories(gifkit_library PUBLIC
    $<BUILD_INTERFACE:${GIFKIT_BUILD_INCLUDE_DIR}>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  target_compile_features(gifkit_library PUBLIC cxx_std_20)
  set_target_properties(gifkit_library PROPERTIES
    OUTPUT_NAME gifkit
    VERSION ${PROJECT_VERSION}
    SOVERSION ${PROJECT_VERSION_MAJOR})
else()
  add_library(gifkit_library INTERFACE)
  target_link_libraries(gifkit_library INTERFACE ${GIFKIT_LAYERS})
endif()
set_target_properties(gifkit_library PROPERTIES EXPORT_NAME gifkit)
add_library(gifkit::gifkit ALIAS gifkit_library)

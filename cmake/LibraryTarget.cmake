# gifkit::gifkit, the whole library: an interface over the static layers, or
# with BUILD_SHARED_LIBS one libgifkit.so.MAJOR made of all of them, which
# exports only what the public headers declare.
set(GIFKIT_LAYERS gifkit_gif gifkit_gif_codec gifkit_gif_color gifkit_gif_base gifkit_platform)
# A shared library is made of the layers' own object files: every object goes
# in, as a whole archive would, and the layers' archives are not linked a
# second time.
set(GIFKIT_LAYER_OBJECTS "")
foreach(layer IN LISTS GIFKIT_LAYERS)
  list(APPEND GIFKIT_LAYER_OBJECTS $<TARGET_OBJECTS:${layer}>)
endforeach()
if(BUILD_SHARED_LIBS)
  add_library(gifkit_library SHARED ${GIFKIT_LAYER_OBJECTS})
  target_link_libraries(gifkit_library PUBLIC Threads::Threads PRIVATE ${GIFKIT_CODEC_TARGETS})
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

# The tests' second link (tests/CMakeLists.txt) and the ABI check
# (scripts/check-abi): the same objects as one shared library with hidden
# internals, named and versioned as the shared build's libgifkit, in a folder
# of its own. It is installed only on request (the component
# gifkit_shared_check), never by a plain cmake --install.
if(GIFKIT_CHECK_SHARED AND NOT BUILD_SHARED_LIBS)
  add_library(gifkit_shared_check SHARED ${GIFKIT_LAYER_OBJECTS})
  target_link_libraries(gifkit_shared_check PUBLIC Threads::Threads PRIVATE ${GIFKIT_CODEC_TARGETS})
  target_include_directories(gifkit_shared_check PUBLIC $<BUILD_INTERFACE:${GIFKIT_BUILD_INCLUDE_DIR}>)
  set_target_properties(gifkit_shared_check PROPERTIES
    OUTPUT_NAME gifkit
    VERSION ${PROJECT_VERSION}
    SOVERSION ${PROJECT_VERSION_MAJOR}
    LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/shared-check)
endif()

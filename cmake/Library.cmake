# The library's layers and the headers they are used through.
#
# Every include of a library header is written as it is installed:
# "gifkit/gif/GIFImage.h", "gifkit/platform/Streams.h". In the build tree
# include/gifkit/gif and include/gifkit/platform are symbolic links to the
# source folders, and the generated Version.h, Features.h and Export.h sit
# beside them, so
# the same paths resolve inside the tree and out.
set(GIFKIT_BUILD_INCLUDE_DIR ${PROJECT_BINARY_DIR}/include)
file(MAKE_DIRECTORY ${GIFKIT_BUILD_INCLUDE_DIR}/gifkit)
foreach(folder gif platform)
  file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${GIFKIT_BUILD_INCLUDE_DIR}/gifkit/${folder} SYMBOLIC)
endforeach()
configure_file(${PROJECT_SOURCE_DIR}/cmake/Version.h.in ${GIFKIT_BUILD_INCLUDE_DIR}/gifkit/Version.h @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/cmake/Features.h.in ${GIFKIT_BUILD_INCLUDE_DIR}/gifkit/Features.h)
configure_file(${PROJECT_SOURCE_DIR}/cmake/Export.h.in ${GIFKIT_BUILD_INCLUDE_DIR}/gifkit/Export.h @ONLY)

# A shared build is one libgifkit.so; the layers stay static libraries (the
# link-time proof that they point one way) compiled for it.
if(BUILD_SHARED_LIBS)
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  set(CMAKE_CXX_VISIBILITY_PRESET hidden)
  set(CMAKE_VISIBILITY_INLINES_HIDDEN ON)
endif()

# gifkit_layer(NAME [CONVERSION] SOURCES...): the static library
# gifkit_NAME (libgifkit_NAME.a), gifkit::NAME in the tree and once
# installed.
function(gifkit_layer name)
  cmake_parse_arguments(L "CONVERSION" "" "" ${ARGN})
  set(target gifkit_${name})
  add_library(${target} STATIC ${L_UNPARSED_ARGUMENTS})
  add_library(gifkit::${name} ALIAS ${target})
  set_target_properties(${target} PROPERTIES EXPORT_NAME ${name})
  target_include_directories(${target} PUBLIC
    $<BUILD_INTERFACE:${GIFKIT_BUILD_INCLUDE_DIR}>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  target_compile_features(${target} PUBLIC cxx_std_20)
  # GIFKIT_CHECK_SHARED compiles a static build's layers as a shared build
  # does, so that one compilation serves both links.
  if(GIFKIT_CHECK_SHARED)
    set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON CXX_VISIBILITY_PRESET hidden
      VISIBILITY_INLINES_HIDDEN ON)
  endif()
  if(L_CONVERSION)
    gif_warnings(${target} CONVERSION)
  else()
    gif_warnings(${target})
  endif()
endfunction()

# What a part of the tree links to reach a layer: the layer itself in a
# static build (so that a wrong-way use fails to link), the one shared
# library otherwise (so that the tests run against what is installed).
foreach(layer platform gif_base gif_codec gif_color gif)
  if(BUILD_SHARED_LIBS)
    set(GIFKIT_USE_${layer} gifkit::gifkit)
  else()
    set(GIFKIT_USE_${layer} gifkit::${layer})
  endif()
endforeach()

# A program of ours lands in bin/ of this project's build, where the sample
# frames are: for the top project through CMAKE_RUNTIME_OUTPUT_DIRECTORY, as
# a subproject through the target's own property.
function(gifkit_program target)
  if(NOT PROJECT_IS_TOP_LEVEL)
    set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${GIFKIT_RUNTIME_DIR})
  endif()
endfunction()

# A program's manual page and its --help texts, made at build time by
# scripts/render-manual from one source (SOURCE, such as docs/gifkit.1.md,
# and the files it includes), so that the two never disagree. The page is
# man/NAME.1 and is installed; the texts are HEADER under generated/, in
# NAMESPACE, which TARGET includes from the generated folder.
function(gifkit_manual target source header namespace)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  get_filename_component(page_name ${source} NAME)
  string(REGEX REPLACE "[.]md$" "" page_name ${page_name})
  set(page ${PROJECT_BINARY_DIR}/man/${page_name})
  set(generated ${PROJECT_BINARY_DIR}/generated/${header})
  add_custom_command(
    OUTPUT ${page} ${generated}
    COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/scripts/render-manual ${source} --version ${PROJECT_VERSION}
            --page ${page} --header ${generated} --namespace ${namespace} --depfile ${page}.d
    DEPENDS ${source} ${PROJECT_SOURCE_DIR}/scripts/render-manual
    DEPFILE ${page}.d
    COMMENT "Writing the manual page ${page_name} and its --help texts"
    VERBATIM)
  target_sources(${target} PRIVATE ${generated})
  target_include_directories(${target} PRIVATE ${PROJECT_BINARY_DIR}/generated)
  add_custom_target(${target}_man ALL DEPENDS ${page})
  install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endfunction()

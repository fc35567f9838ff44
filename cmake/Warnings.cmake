# Warnings are applied per target so that they never reach third-party code.
function(gif_warnings target)
  set(options CONVERSION)
  cmake_parse_arguments(W "${options}" "" "" ${ARGN})
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wsuggest-override
    -Wimplicit-fallthrough -Wmissing-declarations)
  if(W_CONVERSION)
    target_compile_options(${target} PRIVATE -Wconversion)
  endif()
  if(GIFKIT_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  set_property(TARGET ${target} PROPERTY GIFKIT_WARNINGS ON)
endfunction()

# Every target defined under DIR (and its subfolders) that has no warning
# flags yet gets them: test binaries added later are covered without a line
# of their own.
function(gif_warnings_in_tree dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    get_target_property(done ${target} GIFKIT_WARNINGS)
    if(NOT done AND type MATCHES "EXECUTABLE|LIBRARY" AND NOT type STREQUAL "INTERFACE_LIBRARY")
      gif_warnings(${target})
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    gif_warnings_in_tree(${subdir})
  endforeach()
endfunction()

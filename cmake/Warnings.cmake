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
  if(GIF_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

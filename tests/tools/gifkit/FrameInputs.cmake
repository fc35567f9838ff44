# gifkit generate on frames as people have them: folders with their own
# names, lists in shuffled order, images piped from ffmpeg, frames of two
# sizes, --resize, --fps and the errors of each (check_frame_inputs.py).
# Included from this folder's CMakeLists.txt.
find_program(FFMPEG_PROGRAM ffmpeg)
foreach(case bmp_pipe png_pipe jpeg_pipe bmp_natural_order png_natural_order two_sizes resize fps alpha pictures still_colors
        trailers errors)
  if(FFMPEG_PROGRAM)
    add_test(NAME gifkit.frames.${case}
      COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/check_frame_inputs.py ${case} $<TARGET_FILE:gifkit_cli>
      ${GIFKIT_WORK})
    set_tests_properties(gifkit.frames.${case} PROPERTIES FIXTURES_REQUIRED gifkit_inputs)
  else()
    message(WARNING "ffmpeg not found: the tests of gifkit generate's frame inputs are not built (Debian package ffmpeg)")
  endif()
endforeach()

# gifkit info, decode and copy: real runs on a GIF fixture, checked against
# giflib (check_gif_frames), and their exit statuses. Included from this
# folder's CMakeLists.txt after gifkit_status is defined.
find_library(GIF_LIBRARY gif REQUIRED)
find_path(GIF_INCLUDE_DIR gif_lib.h REQUIRED)
add_executable(check_gif_frames CheckGifFrames.cpp)
target_include_directories(check_gif_frames PRIVATE ${GIF_INCLUDE_DIR})
target_link_libraries(check_gif_frames PRIVATE ${GIF_LIBRARY})
gif_warnings(check_gif_frames)

set(ANIMATED ${PROJECT_SOURCE_DIR}/tests/data/gifkit/animated.gif)

add_test(NAME gifkit.decode.matches_giflib
  COMMAND sh -c "rm -rf '${GIFKIT_WORK}/decoded' && '$<TARGET_FILE:gifkit>' decode '${ANIMATED}' '${GIFKIT_WORK}/decoded' \
&& '$<TARGET_FILE:check_gif_frames>' decoded '${ANIMATED}' '${GIFKIT_WORK}/decoded'")
foreach(coder lzw rle)
  set(flag "")
  if(coder STREQUAL "rle")
    set(flag "--rle")
  endif()
  add_test(NAME gifkit.copy.${coder}_reads_back_the_same_in_giflib
    COMMAND sh -c "'$<TARGET_FILE:gifkit>' copy '${ANIMATED}' '${GIFKIT_WORK}/copy-${coder}.gif' ${flag} \
&& '$<TARGET_FILE:check_gif_frames>' same '${ANIMATED}' '${GIFKIT_WORK}/copy-${coder}.gif'")
  set_tests_properties(gifkit.copy.${coder}_reads_back_the_same_in_giflib PROPERTIES FIXTURES_REQUIRED gifkit_inputs)
endforeach()
set_tests_properties(gifkit.decode.matches_giflib PROPERTIES FIXTURES_REQUIRED gifkit_inputs)

gifkit_status(info_text 0 "" "^.*animated.gif: GIF89a, screen 23x17, background 0, aspect 0, global colours 8, frames 3"
  info ${ANIMATED})
gifkit_status(info_json 0 "" "\"kind\": \"comment\", \"text\": \"made by Pillow\"" info ${ANIMATED} --json)
gifkit_status(info_missing_file 66 "^gifkit: [^:]*/absent.gif: Cannot open file" "" info ${GIFKIT_WORK}/absent.gif)
gifkit_status(info_not_a_gif 65 "^gifkit: [^:]*/text.bmp: Invalid GIF signature" "" info ${GIFKIT_WORK}/text.bmp)
gifkit_status(info_unknown_option 64 "^gifkit: unknown option --xml" "" info ${ANIMATED} --xml)
gifkit_status(decode_needs_a_folder 64 "^gifkit: decode takes a file and a folder" "" decode ${ANIMATED})
gifkit_status(copy_missing_input 66 "^gifkit: [^:]*/absent.gif: Cannot open file" "" copy ${GIFKIT_WORK}/absent.gif
  ${GIFKIT_WORK}/out.gif)
gifkit_status(copy_output_not_writable 73 "^gifkit: [^:]*/no-such-folder/out.gif: " "" copy ${ANIMATED}
  ${GIFKIT_WORK}/no-such-folder/out.gif)

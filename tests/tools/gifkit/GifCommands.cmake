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
  COMMAND sh -c "rm -rf '${GIFKIT_WORK}/decoded' && '$<TARGET_FILE:gifkit_cli>' decode '${ANIMATED}' '${GIFKIT_WORK}/decoded' \
&& '$<TARGET_FILE:check_gif_frames>' decoded '${ANIMATED}' '${GIFKIT_WORK}/decoded'")
foreach(coder lzw rle)
  set(flag "")
  if(coder STREQUAL "rle")
    set(flag "--rle")
  endif()
  add_test(NAME gifkit.copy.${coder}_reads_back_the_same_in_giflib
    COMMAND sh -c "'$<TARGET_FILE:gifkit_cli>' copy '${ANIMATED}' '${GIFKIT_WORK}/copy-${coder}.gif' ${flag} \
&& '$<TARGET_FILE:check_gif_frames>' same '${ANIMATED}' '${GIFKIT_WORK}/copy-${coder}.gif'")
  set_tests_properties(gifkit.copy.${coder}_reads_back_the_same_in_giflib PROPERTIES FIXTURES_REQUIRED gifkit_inputs)
endforeach()
set_tests_properties(gifkit.decode.matches_giflib PROPERTIES FIXTURES_REQUIRED gifkit_inputs)

gifkit_status(info_text 0 "" "^.*animated.gif: GIF89a, screen 23x17, background 0, aspect 0, global colours 8, frames 3"
  info ${ANIMATED})
gifkit_status(info_json 0 "" "\"kind\": \"comment\", \"text\": \"made by Pillow\"" info ${ANIMATED} --json)
# A UTF-8 file name is written as it is, not as escaped Latin-1.
add_test(NAME gifkit.info.json_keeps_utf8_names
  COMMAND sh -c "cp '${ANIMATED}' '${GIFKIT_WORK}/café.gif' \
&& '$<TARGET_FILE:gifkit_cli>' info '${GIFKIT_WORK}/café.gif' --json \
| python3 -c 'import json, sys; info = json.loads(sys.stdin.buffer.read().decode()); \
assert info[\"file\"].endswith(\"caf\\u00e9.gif\"), info[\"file\"]'")
set_tests_properties(gifkit.info.json_keeps_utf8_names PROPERTIES FIXTURES_REQUIRED gifkit_inputs)
gifkit_status(info_missing_file 66 "^gifkit: [^:]*/absent.gif: Cannot open file" "" info ${GIFKIT_WORK}/absent.gif)
gifkit_status(info_not_a_gif 65 "^gifkit: [^:]*/text.bmp: Invalid GIF signature" "" info ${GIFKIT_WORK}/text.bmp)
gifkit_status(info_unknown_option 64 "^gifkit: unknown option --xml" "" info ${ANIMATED} --xml)
gifkit_status(decode_needs_a_folder 64 "^gifkit: decode takes a file and a folder" "" decode ${ANIMATED})
gifkit_status(copy_missing_input 66 "^gifkit: [^:]*/absent.gif: Cannot open file" "" copy ${GIFKIT_WORK}/absent.gif
  ${GIFKIT_WORK}/out.gif)
gifkit_status(copy_output_not_writable 73 "^gifkit: [^:]*/no-such-folder/out.gif: " "" copy ${ANIMATED}
  ${GIFKIT_WORK}/no-such-folder/out.gif)

# gifkit generate: real runs checked through giflib against their sources
# (check_generated), then its failures: no output written, an existing one
# left as it was.
add_executable(check_generated CheckGenerated.cpp)
target_include_directories(check_generated PRIVATE ${GIF_INCLUDE_DIR})
target_link_libraries(check_generated PRIVATE ${GIFKIT_USE_gif_color} ${GIF_LIBRARY})
gif_warnings(check_generated)

set(SAMPLES $<TARGET_FILE_DIR:gifkit_cli>/vorn)

# gifkit_generate_test(name folder "checker arguments" gifkit options...):
# the checker's arguments after OUT.gif and the folder are COUNT DELAY LOOP
# TRANSPARENT [METHOD DITHER BITS]. Nothing may reach standard error, which
# is no terminal here.
function(gifkit_generate_test name folder expected)
  list(JOIN ARGN " " options)
  set(out ${GIFKIT_WORK}/generate-${name}.gif)
  add_test(NAME gifkit.generate.${name}
    COMMAND sh -c "'$<TARGET_FILE:gifkit_cli>' generate '${folder}' '${out}' ${options} 2>'${out}.err' \
&& test ! -s '${out}.err' && '$<TARGET_FILE:check_generated>' '${out}' '${folder}' ${expected}")
  set_tests_properties(gifkit.generate.${name} PROPERTIES FIXTURES_REQUIRED gifkit_inputs)
endfunction()

gifkit_generate_test(sample_defaults ${SAMPLES} "200 30 0 255")
gifkit_generate_test(sample_options ${SAMPLES} "5 7 3 4" --count 5 --delay=7 --loop 3 --transparent 4)
gifkit_generate_test(no_loop_no_transparency ${SAMPLES} "3 30 none none" --count 3 --no-loop --transparent none)
gifkit_generate_test(sample_rle ${SAMPLES} "4 30 0 255" --count 4 --rle)
# Index 255 lies beyond a table of 16: the frame keeps 0.
gifkit_generate_test(short_palette ${GIFKIT_WORK}/paletted "1 30 0 255" --count 1 --quiet)
# rdPerceptual (10) unless the options name a method; rdNetscape (6) with
# dkNearest (0) when named alone.
gifkit_generate_test(true_colour_defaults ${GIFKIT_WORK}/sequence24 "6 30 0 255 10 0 8" --count 6)
gifkit_generate_test(true_colour_netscape ${GIFKIT_WORK}/sequence24 "6 30 0 255 6 0 8" --count 6 --method netscape)
gifkit_generate_test(true_colour_perceptual_opaque ${GIFKIT_WORK}/sequence24 "4 30 0 none 10 0 8"
  --count 4 --method perceptual --transparent none)
# The third frame repeats the first, but the screen shows the paletted one
# between them: no pixel of it may let that show through (index 0 lies in
# every table).
gifkit_generate_test(true_colour_after_paletted ${GIFKIT_WORK}/mixed "3 30 0 0 10 0 8" --count 3 --transparent 0)
gifkit_generate_test(true_colour_quantize ${GIFKIT_WORK}/sequence24 "6 30 0 255 7 1 4"
  --count 6 --method quantize --dither floydsteinberg --bits 4)

# The files are the same with one thread reading, reducing and coding or
# several: 8-bit frames, and 24-bit ones that the workers reduce.
foreach(case "sample|${SAMPLES}|--count 20" "netscape|${GIFKIT_WORK}/sequence24|--count 6 --method netscape"
        "perceptual|${GIFKIT_WORK}/sequence24|--count 6"
        "quantize|${GIFKIT_WORK}/sequence24|--count 6 --method quantize --dither stucki --bits 5")
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 name)
  list(GET fields 1 folder)
  list(GET fields 2 options)
  set(prefix ${GIFKIT_WORK}/threads-${name})
  add_test(NAME gifkit.generate.same_bytes_on_one_thread.${name}
    COMMAND sh -c "GIFKIT_THREADS=4 '$<TARGET_FILE:gifkit_cli>' generate '${folder}' '${prefix}-all.gif' ${options} \
&& GIFKIT_THREADS=1 '$<TARGET_FILE:gifkit_cli>' generate '${folder}' '${prefix}-one.gif' ${options} \
&& cmp '${prefix}-all.gif' '${prefix}-one.gif'")
  set_tests_properties(gifkit.generate.same_bytes_on_one_thread.${name} PROPERTIES FIXTURES_REQUIRED gifkit_inputs)
endforeach()

# To a file, generate writes each frame as soon as it is coded; to standard
# output it holds the whole document first. The bytes are the same, on one
# thread and several, with either coder, exact or lossy (over the picture
# beneath each transparent frame), with and without the blocks.
foreach(case "sample|${SAMPLES}|--count 12" "rle|${SAMPLES}|--count 5 --rle"
        "options|${SAMPLES}|--count 4 --no-loop --transparent none --delay 7"
        "quantize|${GIFKIT_WORK}/sequence24|--count 6 --method quantize --dither stucki --bits 5"
        "lossy|${SAMPLES}|--count 4 --lossy 30" "lossy_transparent|${SAMPLES}|--count 4 --transparent 100 --lossy 60"
        "lossy_colors|${GIFKIT_WORK}/sequence24|--count 6 --colors 64 --transparent 63 --lossy 30")
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 name)
  list(GET fields 1 folder)
  list(GET fields 2 options)
  foreach(threads 1 3)
    set(prefix ${GIFKIT_WORK}/streamed-${name}-${threads})
    add_test(NAME gifkit.generate.streamed_as_whole_document.${name}.${threads}
      COMMAND sh -c "GIFKIT_THREADS=${threads} '$<TARGET_FILE:gifkit_cli>' generate '${folder}' '${prefix}.gif' ${options} \
&& GIFKIT_THREADS=${threads} '$<TARGET_FILE:gifkit_cli>' generate '${folder}' - ${options} > '${prefix}-whole.gif' \
&& cmp '${prefix}.gif' '${prefix}-whole.gif'")
    set_tests_properties(gifkit.generate.streamed_as_whole_document.${name}.${threads} PROPERTIES
      FIXTURES_REQUIRED gifkit_inputs)
  endforeach()
endforeach()

# 1,000 frames of 200 x 150 streamed on one thread within 32 MiB of address
# space, and read back by giflib. The limit means something: the whole
# document (written to standard output) does not fit under it. A sanitizer
# reserves terabytes of address space, so there the test cannot run.
if(NOT GIFKIT_SANITIZE)
  set(many ${GIFKIT_WORK}/many)
  add_test(NAME gifkit.generate.flat_memory_at_a_thousand_frames
    COMMAND sh -c "rm -rf '${many}' && '$<TARGET_FILE:gifkit_make_frames>' --out '${many}' --count 1000 --width 200 \
--height 150 --bits 8 > /dev/null \
&& (ulimit -v 32768 && GIFKIT_THREADS=1 exec '$<TARGET_FILE:gifkit_cli>' generate '${many}' '${many}.gif' --count 1000) \
&& '$<TARGET_FILE:check_generated>' '${many}.gif' '${many}' 1000 30 0 255 \
&& ! (ulimit -v 32768 && GIFKIT_THREADS=1 exec '$<TARGET_FILE:gifkit_cli>' generate '${many}' - --count 1000 \
> /dev/null 2>&1) && rm -rf '${many}' '${many}.gif'")
  set_tests_properties(gifkit.generate.flat_memory_at_a_thousand_frames PROPERTIES TIMEOUT 600
    FIXTURES_REQUIRED gifkit_inputs)
endif()

# On a terminal (script gives one) the progress line counts the frames, then
# the save.
find_program(SCRIPT_PROGRAM script)
if(SCRIPT_PROGRAM)
  add_test(NAME gifkit.generate.progress_on_a_terminal
    COMMAND sh -c "'${SCRIPT_PROGRAM}' -qec \"'$<TARGET_FILE:gifkit_cli>' generate '${GIFKIT_WORK}/sequence24' \
'${GIFKIT_WORK}/progress.gif' --count 3\" /dev/null | tr '\\r' '\\n' > '${GIFKIT_WORK}/progress.txt' \
&& grep -q '^frame 3 of 3' '${GIFKIT_WORK}/progress.txt' && grep -q '^saving 100%' '${GIFKIT_WORK}/progress.txt' \
&& '${SCRIPT_PROGRAM}' -qec \"'$<TARGET_FILE:gifkit_cli>' generate '${GIFKIT_WORK}/sequence24' \
'${GIFKIT_WORK}/progress.gif' --count 3 --quiet\" /dev/null > '${GIFKIT_WORK}/quiet.txt' \
&& test ! -s '${GIFKIT_WORK}/quiet.txt'")
  set_tests_properties(gifkit.generate.progress_on_a_terminal PROPERTIES FIXTURES_REQUIRED gifkit_inputs)
endif()

# gifkit_generate_fails(name status stderr-regex folder options...): an OUT
# that existed keeps its bytes, and no temporary file stays beside it.
function(gifkit_generate_fails name status stderr folder)
  list(JOIN ARGN " " options)
  set(out ${GIFKIT_WORK}/kept-${name}/out.gif)
  add_test(NAME gifkit.generate.${name}
    COMMAND sh -c "rm -rf '${GIFKIT_WORK}/kept-${name}' && mkdir '${GIFKIT_WORK}/kept-${name}' \
&& echo kept > '${out}' && sh '${EXPECT}' ${status} '${stderr}' '' '$<TARGET_FILE:gifkit_cli>' generate '${folder}' '${out}' ${options} \
&& test \"$(cat '${out}')\" = kept && test \"$(ls '${GIFKIT_WORK}/kept-${name}')\" = out.gif")
  set_tests_properties(gifkit.generate.${name} PROPERTIES FIXTURES_REQUIRED gifkit_inputs)
endfunction()

gifkit_generate_fails(missing_frame 66 "^gifkit: [^:]*/sequence24/000006.bmp: Cannot open file" ${GIFKIT_WORK}/sequence24 --count 7)
# Without --count a numbered folder is read as 200 frames: the error says so,
# and what to give instead.
gifkit_generate_fails(numbered_frames_past_the_last 66 "^gifkit: [^:]*/sequence24/000006.bmp: Cannot open file .*; \
[^ ]*/sequence24 is read as the numbered frames 000000.bmp to 000199.bmp: give --count 6, or [^ ]*/sequence24/\\*.bmp \
for every image in it$" ${GIFKIT_WORK}/sequence24)
gifkit_generate_fails(bad_frame 65 "^gifkit: [^:]*/bad/000001.bmp: Not a BMP file" ${GIFKIT_WORK}/bad --count 2)
gifkit_generate_fails(transparent_out_of_range 64 "^gifkit: --transparent must be a whole number from 0 to 255"
  ${SAMPLES} --transparent 256)
gifkit_generate_fails(loop_and_no_loop 64 "^gifkit: --loop and --no-loop exclude each other" ${SAMPLES} --loop 2 --no-loop)
gifkit_generate_fails(colors_out_of_range 64 "^gifkit: --colors must be a whole number from 2 to 256"
  ${SAMPLES} --colors 1)
gifkit_generate_fails(colors_without_perceptual 64 "^gifkit: --colors applies only to --method perceptual"
  ${SAMPLES} --method quantize --colors 16)
gifkit_generate_fails(unknown_method 64 "^gifkit: unknown --method .octree. \\(one of" ${SAMPLES} --method octree)

gifkit_status(generate_help 0 "" "^usage: gifkit generate \\[OPTIONS\\] INPUT[.][.][.] OUT[.]gif$" generate --help)
gifkit_status(generate_needs_two_files 64 "^gifkit: generate takes a folder of frames and an output file" ""
  generate ${GIFKIT_WORK}/sequence24)
# A device that takes no bytes: the streamed write fails on the way.
gifkit_status(generate_write_fails 73 "^gifkit: /dev/full: Stream write error: No space left on device" "" generate
  ${GIFKIT_WORK}/sequence24 /dev/full --count 6)
gifkit_status(generate_output_not_writable 73 "^gifkit: [^:]*/no-such-folder/out.gif: " "" generate
  ${GIFKIT_WORK}/sequence24 ${GIFKIT_WORK}/no-such-folder/out.gif --count 2)

# Three blocks with an unknown label: their warning is printed once, counted.
add_test(NAME gifkit.info.repeated_warning_once
  COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/check_repeated_warnings.sh $<TARGET_FILE:gifkit_cli>
          ${PROJECT_SOURCE_DIR}/tests/support/make_pathological.py ${GIFKIT_WORK}/repeated)
set_tests_properties(gifkit.info.repeated_warning_once PROPERTIES FIXTURES_REQUIRED gifkit_inputs)

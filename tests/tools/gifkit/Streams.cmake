# gifkit with - for standard input and output (each compared with the same
# command on named files), standard output that fails (a full device: exit
# 73; a reader gone: a quiet end by SIGPIPE), a full device by name, /dev/fd/1,
# a name as long as a folder entry, a GIF without frames, generate into a
# FIFO, a save through a link and over a read-only file, outputs that are inputs (refused, however spelled), and
# the command line's conventions (short options, --, options before the
# command). Included from this folder's CMakeLists.txt after GifCommands.cmake.
foreach(case copy_pipe info_stdin reduce_pipe decode_and_coalesce_stdin generate_stdout optimize_pipe full_device
        full_device_named descriptor_names long_name no_frames generate_into_fifo
        broken_pipe save_through_link_and_refuse_read_only never_over_an_input options)
  add_test(NAME gifkit.streams.${case}
    COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/check_streams.py ${case} $<TARGET_FILE:gifkit_cli>
    ${GIFKIT_WORK} ${ANIMATED} ${FRAME} ${GIFKIT_WORK}/sequence24)
  set_tests_properties(gifkit.streams.${case} PROPERTIES FIXTURES_REQUIRED gifkit_inputs)
endforeach()

# What a person sees: the progress line through a pseudo-terminal, -q and
# -v on every command, info's units and several files, and the pictures
# written as PNG, read back with Pillow (check_console.py).
set(console_cases progress_on_a_terminal verbosity info_units info_several_files)
if(GIFKIT_WITH_PNG)
  list(APPEND console_cases png_pictures)
endif()
foreach(case ${console_cases})
  add_test(NAME gifkit.console.${case}
    COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/check_console.py ${case} $<TARGET_FILE:gifkit_cli>
    ${GIFKIT_WORK} ${ANIMATED} ${FRAME} ${GIFKIT_WORK}/sequence24)
  set_tests_properties(gifkit.console.${case} PROPERTIES FIXTURES_REQUIRED gifkit_inputs)
endforeach()

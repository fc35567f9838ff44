# gifkit stopped by SIGINT, SIGTERM and SIGHUP in the middle of a save
# (check_signals.py): no temporary file left, the target as it was, death by
# the signal; and not stopped by a SIGHUP ignored from the start. Included
# from this folder's CMakeLists.txt.
foreach(case generate_folder generate_stdin coalesce ignored_hangup)
  add_test(NAME gifkit.signals.${case}
    COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/check_signals.py ${case} $<TARGET_FILE:gifkit_cli>
    $<TARGET_FILE:gifkit_make_frames> ${PROJECT_SOURCE_DIR}/tests/support/make_pathological.py ${GIFKIT_WORK})
  set_tests_properties(gifkit.signals.${case} PROPERTIES FIXTURES_REQUIRED gifkit_inputs)
endforeach()

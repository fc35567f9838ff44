# gifkit and the pixel limits: files of a few bytes that declare huge frames,
# a huge screen or many large frames, run with bounded memory and time
# (check_limits.py). Included from this folder's CMakeLists.txt.
set(limits_options "")
if(GIFKIT_SANITIZE)
  set(limits_options --sanitized)
endif()
add_test(NAME gifkit.limits
  COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/check_limits.py $<TARGET_FILE:gifkit_cli> ${GIFKIT_WORK}/limits
          ${limits_options})
# After the inputs fixture, which empties the work folder this one writes in.
set_tests_properties(gifkit.limits PROPERTIES TIMEOUT 600 FIXTURES_REQUIRED gifkit_inputs)

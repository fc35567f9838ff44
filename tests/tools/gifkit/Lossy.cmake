# --lossy N of generate, copy and optimize: 0 writes the bytes of no option,
# N > 0 stays within its colour budget under Pillow and decodes alike in
# giflib (check_lossy.py, exit 77 skips without Pillow); its usage errors.
# Included from this folder's CMakeLists.txt after gifkit_status is defined.
add_test(NAME gifkit.lossy.exact_at_0_within_budget_above
  COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/check_lossy.py $<TARGET_FILE:gifkit_cli>
  $<TARGET_FILE:check_gif_frames> ${GIFKIT_WORK}/lossy)
# After the inputs fixture, which empties the work folder this one writes in.
set_tests_properties(gifkit.lossy.exact_at_0_within_budget_above PROPERTIES SKIP_RETURN_CODE 77
  FIXTURES_REQUIRED gifkit_inputs)

gifkit_status(lossy_out_of_range 64 "^gifkit: --lossy must be a whole number from 0 to 255, not '256'" ""
  copy ${GIFKIT_WORK}/x.gif ${GIFKIT_WORK}/y.gif --lossy 256)
gifkit_status(lossy_negative 64 "^gifkit: --lossy must be a whole number from 0 to 255, not '-1'" ""
  optimize ${GIFKIT_WORK}/x.gif ${GIFKIT_WORK}/y.gif --lossy=-1)
gifkit_status(lossy_twice 64 "^gifkit: --lossy given twice" ""
  generate ${GIFKIT_WORK}/sequence24 ${GIFKIT_WORK}/y.gif --lossy 3 --lossy 3)
gifkit_status(lossy_without_value 64 "^gifkit: --lossy needs a value" ""
  copy ${GIFKIT_WORK}/x.gif ${GIFKIT_WORK}/y.gif --lossy)

# gifkit coalesce: its pictures beside PyGIF's and Wuffs' expected canvases
# and ImageMagick's -coalesce (check_coalesce.py, exit 77 skips when the data
# or ImageMagick is missing), and its exit statuses. Included from this
# folder's CMakeLists.txt after gifkit_status is defined.
set(CHECK_COALESCE /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/check_coalesce.py)
set(SHARED_TESTDATA ${PROJECT_SOURCE_DIR}/../shared/testdata)

foreach(reference pygif wuffs)
  add_test(NAME gifkit.coalesce.matches_${reference}
    COMMAND ${CHECK_COALESCE} ${reference} $<TARGET_FILE:gifkit_cli> ${SHARED_TESTDATA} ${GIFKIT_WORK}/coalesce)
endforeach()
foreach(mode imagemagick options)
  add_test(NAME gifkit.coalesce.${mode}
    COMMAND ${CHECK_COALESCE} ${mode} $<TARGET_FILE:gifkit_cli> ${GIFKIT_WORK}/coalesce)
endforeach()
# Code sizes 9 to 11, beside Pillow (check_codesize.py).
add_test(NAME gifkit.coalesce.code_sizes_match_pillow
  COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/check_codesize.py $<TARGET_FILE:gifkit_cli> ${SHARED_TESTDATA}
    ${GIFKIT_WORK}/codesize)
set_tests_properties(gifkit.coalesce.matches_pygif gifkit.coalesce.matches_wuffs gifkit.coalesce.imagemagick
  gifkit.coalesce.options gifkit.coalesce.code_sizes_match_pillow PROPERTIES SKIP_RETURN_CODE 77
  FIXTURES_REQUIRED gifkit_inputs)

gifkit_status(coalesce_bad_colour 64 "^gifkit: --background takes a colour as #RRGGBB, not 'red'" ""
  coalesce ${ANIMATED} ${GIFKIT_WORK}/c --background red)
gifkit_status(coalesce_bad_size 64 "^gifkit: --size takes WIDTHxHEIGHT, not '40'" ""
  coalesce ${ANIMATED} ${GIFKIT_WORK}/c --size 40)
gifkit_status(coalesce_missing_input 66 "^gifkit: [^:]*/absent.gif: " "" coalesce ${GIFKIT_WORK}/absent.gif ${GIFKIT_WORK}/c)
gifkit_status(coalesce_not_a_gif 65 "^gifkit: [^:]*/text.bmp: " "" coalesce ${GIFKIT_WORK}/text.bmp ${GIFKIT_WORK}/c)

# gifkit optimize: the same pictures for the same time before and after (as
# gifkit, Pillow and ImageMagick each compose them), and never a larger
# file, for the shared test data's animations and for GIFs
# that ImageMagick, gifsicle and Pillow write (check_optimize.py, exit 77
# skips when the data or a tool is missing); its exit statuses. Included
# from this folder's CMakeLists.txt after gifkit_status is defined.
set(CHECK_OPTIMIZE /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/check_optimize.py)

# The corpus in four shares, so that parallel ctest spreads the longest test.
set(optimize_corpus_tests "")
foreach(share 1 2 3 4)
  add_test(NAME gifkit.optimize.same_pictures_corpus.${share}of4
    COMMAND ${CHECK_OPTIMIZE} corpus $<TARGET_FILE:gifkit_cli> ${PROJECT_SOURCE_DIR}/../shared/testdata
    ${GIFKIT_WORK}/optimize-corpus-${share} ${share}/4)
  list(APPEND optimize_corpus_tests gifkit.optimize.same_pictures_corpus.${share}of4)
endforeach()
add_test(NAME gifkit.optimize.same_pictures_made
  COMMAND ${CHECK_OPTIMIZE} made $<TARGET_FILE:gifkit_cli> ${GIFKIT_WORK}/optimize-made)
set_tests_properties(${optimize_corpus_tests} gifkit.optimize.same_pictures_made PROPERTIES
  SKIP_RETURN_CODE 77 FIXTURES_REQUIRED gifkit_inputs)

gifkit_status(optimize_sizes 0 "" "/optimized.gif: [0-9]+ bytes \\([0-9.]+% of the input"
  optimize ${ANIMATED} ${GIFKIT_WORK}/optimized.gif)
gifkit_status(generate_optimize 0 "" "/generated-optimized.gif: [0-9]+ bytes, [0-9]+ before optimising"
  generate ${GIFKIT_WORK}/sequence24 ${GIFKIT_WORK}/generated-optimized.gif --count 6 --quiet --optimize)
gifkit_status(optimize_unknown_step 64 "^gifkit: unknown --steps 'shrink' \\(known: crop, merge, redundant, sort\\)" ""
  optimize ${ANIMATED} ${GIFKIT_WORK}/x.gif --steps crop,shrink)
gifkit_status(optimize_one_file 64 "^gifkit: optimize takes an input and an output file" "" optimize ${ANIMATED})
gifkit_status(optimize_missing_input 66 "^gifkit: [^:]*/absent.gif: " "" optimize ${GIFKIT_WORK}/absent.gif ${GIFKIT_WORK}/x.gif)
gifkit_status(optimize_not_a_gif 65 "^gifkit: [^:]*/text.bmp: " "" optimize ${GIFKIT_WORK}/text.bmp ${GIFKIT_WORK}/x.gif)
gifkit_status(optimize_output_not_writable 73 "^gifkit: [^:]*/no-such-folder/x.gif: " ""
  optimize ${ANIMATED} ${GIFKIT_WORK}/no-such-folder/x.gif)

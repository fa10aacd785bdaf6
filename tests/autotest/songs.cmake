# Self-test scripts that start the program with a music file: the file is
# made at test time by with_click_track.sh, which then hands the run to
# run_script.sh.

add_test(NAME autotest.songs_tab
         COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/with_click_track.sh $<TARGET_FILE:tarnis>
                 ${CMAKE_CURRENT_LIST_DIR}/songs_tab.txt ${CMAKE_CURRENT_BINARY_DIR}/autotest_songs_tab
                 $<TARGET_FILE:autotest_check>)
set_tests_properties(autotest.songs_tab PROPERTIES LABELS autotest TIMEOUT 300 SKIP_RETURN_CODE 77)

# An everyday wide LED map and a song file that declares hours at 1 Hz: the
# files are made at test time by with_hostile_files.sh.
add_test(NAME autotest.hostile_files
         COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/with_hostile_files.sh $<TARGET_FILE:tarnis>
                 ${CMAKE_CURRENT_LIST_DIR}/hostile_files.txt ${CMAKE_CURRENT_BINARY_DIR}/autotest_hostile_files
                 $<TARGET_FILE:autotest_check>)
set_tests_properties(autotest.hostile_files PROPERTIES LABELS autotest TIMEOUT 300 SKIP_RETURN_CODE 77)

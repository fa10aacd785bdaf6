# End-to-end self-test scripts: the real program runs NAME.txt under Xvfb in
# a fresh folder (also its data folder) inside a private network namespace,
# then autotest_check reads what it left there against NAME.checks.
#
# A new script: NAME.txt and NAME.checks beside this file, and NAME in the
# list below.

add_executable(autotest_check ${CMAKE_CURRENT_LIST_DIR}/check.cpp)
target_link_libraries(autotest_check PRIVATE tarnis_core PkgConfig::STB)
tarnis_warnings(autotest_check)

foreach(script IN ITEMS smoke cameras top_bar lights_tabs render_crowd_tabs led_tab pixel_map langs)
  add_test(NAME autotest.${script}
           COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/run_script.sh $<TARGET_FILE:tarnis>
                   ${CMAKE_CURRENT_LIST_DIR}/${script}.txt ${CMAKE_CURRENT_BINARY_DIR}/autotest_${script}
                   $<TARGET_FILE:autotest_check>)
  set_tests_properties(autotest.${script} PROPERTIES LABELS autotest TIMEOUT 300 SKIP_RETURN_CODE 77)
endforeach()

# A script that cannot be read ends the program at once, saying so.
add_test(NAME autotest.unreadable_script
         COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/unreadable_script.sh $<TARGET_FILE:tarnis>
                 ${CMAKE_CURRENT_BINARY_DIR}/autotest_unreadable_script)
set_tests_properties(autotest.unreadable_script PROPERTIES LABELS autotest TIMEOUT 120 SKIP_RETURN_CODE 77)

# Scripts that start the program with arguments of their own.
include(${CMAKE_CURRENT_LIST_DIR}/songs.cmake OPTIONAL)
# NDI outputs sent through the stand-in runtime.
include(${CMAKE_CURRENT_LIST_DIR}/ndi_out.cmake)
# Every area of the self-test commands, with the stand-in runtime and the
# export peers.
include(${CMAKE_CURRENT_LIST_DIR}/commands.cmake)
# The Resolume follow end to end: resolume_project writes the set-up and the
# project, and checks the saved project's screens against the set-up.
add_executable(resolume_project ${CMAKE_CURRENT_LIST_DIR}/resolume_project.cpp)
target_link_libraries(resolume_project PRIVATE tarnis_core)
target_include_directories(resolume_project PRIVATE ${CMAKE_CURRENT_LIST_DIR}/..)
tarnis_warnings(resolume_project)
add_test(NAME autotest.resolume
         COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/resolume.sh $<TARGET_FILE:tarnis> ${CMAKE_CURRENT_LIST_DIR}/resolume.txt
                 ${CMAKE_CURRENT_BINARY_DIR}/autotest_resolume $<TARGET_FILE:autotest_check>
                 $<TARGET_FILE:resolume_project>)
set_tests_properties(autotest.resolume PROPERTIES LABELS autotest TIMEOUT 300 SKIP_RETURN_CODE 77)
# The view camera across a restart: two runs, the second opening the project
# the first saved.
add_test(NAME autotest.restore_view
         COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/restore_view.sh $<TARGET_FILE:tarnis>
                 ${CMAKE_CURRENT_LIST_DIR}/restore_view_save.txt ${CMAKE_CURRENT_LIST_DIR}/restore_view_open.txt
                 ${CMAKE_CURRENT_BINARY_DIR}/autotest_restore_view $<TARGET_FILE:autotest_check>)
set_tests_properties(autotest.restore_view PROPERTIES LABELS autotest TIMEOUT 600 SKIP_RETURN_CODE 77)

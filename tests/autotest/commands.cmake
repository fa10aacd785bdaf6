# The self-test commands end to end: commands.sh runs commands.txt with the
# NDI stand-in runtime, then checks the log, the exported files (ffprobe,
# exrheader) and the saved project (commands_project).

add_executable(commands_project ${CMAKE_CURRENT_LIST_DIR}/commands.cpp)
target_link_libraries(commands_project PRIVATE tarnis_core)
tarnis_warnings(commands_project)
add_dependencies(commands_project ndi_standin_full)

add_test(NAME autotest.commands
         COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/commands.sh $<TARGET_FILE:tarnis> ${CMAKE_CURRENT_LIST_DIR}/commands.txt
                 ${CMAKE_CURRENT_BINARY_DIR}/autotest_commands $<TARGET_FILE:autotest_check>
                 $<TARGET_FILE:commands_project> $<TARGET_FILE_DIR:ndi_standin_full>)
set_tests_properties(autotest.commands PROPERTIES LABELS "autotest;peer" TIMEOUT 300 SKIP_RETURN_CODE 77)

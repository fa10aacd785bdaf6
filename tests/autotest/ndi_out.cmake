# The NDI outputs end to end: the program opens a project (written by
# ndi_out_project with the project's own writer) whose outputs send through
# the tests' stand-in runtime; ndi_out.sh checks the runtime's log.

add_executable(ndi_out_project ${CMAKE_CURRENT_LIST_DIR}/ndi_out_project.cpp)
target_link_libraries(ndi_out_project PRIVATE tarnis_core)
target_include_directories(ndi_out_project PRIVATE ${CMAKE_CURRENT_LIST_DIR}/..)
tarnis_warnings(ndi_out_project)
add_dependencies(ndi_out_project ndi_standin_full)

add_test(NAME autotest.ndi_out
         COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/ndi_out.sh $<TARGET_FILE:tarnis> ${CMAKE_CURRENT_LIST_DIR}/ndi_out.txt
                 ${CMAKE_CURRENT_BINARY_DIR}/autotest_ndi_out $<TARGET_FILE:autotest_check>
                 $<TARGET_FILE:ndi_out_project> $<TARGET_FILE_DIR:ndi_standin_full>)
set_tests_properties(autotest.ndi_out PROPERTIES LABELS autotest TIMEOUT 300 SKIP_RETURN_CODE 77)

# The real window, started as the program under Xvfb (or without a display),
# each run in a fresh data folder: start-up, the graphics fall-back and
# shut-down. Also the stand-in child that the relaunch test starts, and the
# writer of a model slow to build.

add_executable(relaunch_probe ${CMAKE_CURRENT_LIST_DIR}/relaunch_probe.cpp)
tarnis_warnings(relaunch_probe)
if(TARGET test_app)
  add_dependencies(test_app relaunch_probe)
  target_compile_definitions(test_app PRIVATE TARNIS_RELAUNCH_PROBE="$<TARGET_FILE:relaunch_probe>")
endif()

# The model whose first build the window is closed during.
add_executable(slow_model ${CMAKE_CURRENT_LIST_DIR}/slow_model.cpp)
target_link_libraries(slow_model PRIVATE tarnis_test_support)
tarnis_warnings(slow_model)

foreach(case IN ITEMS no_display no_display_at_all gl_too_old opens_and_closes closes_while_busy
                      closes_during_first_build)
  add_test(NAME window.${case}
           COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/run_window.sh ${case} $<TARGET_FILE:tarnis>
                   ${CMAKE_CURRENT_BINARY_DIR}/window_${case} $<TARGET_FILE:slow_model>)
  set_tests_properties(window.${case} PROPERTIES LABELS window TIMEOUT 300 SKIP_RETURN_CODE 77)
endforeach()
# Two short starts of the program: a hang fails within two minutes
# (gl_too_old's own limit of 100 s shows its log first).
set_tests_properties(window.no_display window.no_display_at_all window.gl_too_old PROPERTIES TIMEOUT 120)

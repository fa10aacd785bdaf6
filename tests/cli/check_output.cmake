# Runs PROGRAM with ARGS (a ;-list) and compares its standard output with
# EXPECTED exactly and its exit code with 0.
execute_process(COMMAND ${CMAKE_COMMAND} -E env TN_CONFIG_DIR=${WORKDIR} ${PROGRAM} ${ARGS}
                OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE code)
if(NOT code EQUAL 0)
  message(FATAL_ERROR "exit code ${code}\n${err}")
endif()
string(REPLACE "\\n" "\n" expected "${EXPECTED}")
if(NOT out STREQUAL expected)
  message(FATAL_ERROR "standard output was [${out}], expected [${expected}]")
endif()

# Runs PROGRAM with ARGS (a ;-list) and the variables of ENV (NAME=value,
# may be empty) and compares its standard output with EXPECTED exactly and
# its exit code with EXPECTED_CODE (default 0).
if(NOT DEFINED EXPECTED_CODE OR EXPECTED_CODE STREQUAL "")
  set(EXPECTED_CODE 0)
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E env TN_CONFIG_DIR=${WORKDIR} SDL_AUDIODRIVER=dummy ${ENV}
                        ${PROGRAM} ${ARGS}
                OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE code TIMEOUT 60)
if(NOT code STREQUAL "${EXPECTED_CODE}")
  message(FATAL_ERROR "exit code ${code}, expected ${EXPECTED_CODE}\n${err}")
endif()
string(REPLACE "\\n" "\n" expected "${EXPECTED}")
if(NOT out STREQUAL expected)
  message(FATAL_ERROR "standard output was [${out}], expected [${expected}]")
endif()

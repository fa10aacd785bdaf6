# Runs the people generator twice and fails unless both packs are the same
# bytes. -DGENERATOR=<people_gen> -DWORKDIR=<scratch folder>
file(MAKE_DIRECTORY ${WORKDIR})
foreach(run IN ITEMS a b)
  execute_process(COMMAND ${GENERATOR} ${WORKDIR}/${run}.pack ${WORKDIR}/${run}.inc RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "people_gen failed (${result}) on run ${run}")
  endif()
endforeach()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORKDIR}/a.pack ${WORKDIR}/b.pack RESULT_VARIABLE differ)
if(NOT differ EQUAL 0)
  message(FATAL_ERROR "two runs of people_gen wrote different packs")
endif()
file(REMOVE_RECURSE ${WORKDIR})

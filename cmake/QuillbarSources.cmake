# Adds the listed sources of the current folder that exist, so the tree builds at every step.
function(qb_sources target)
  foreach(f ${ARGN})
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${f})
      target_sources(${target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/${f})
    endif()
  endforeach()
endfunction()

# Source lists of the folders under src/. A listed file that is missing stops the configure
# step with its name, rather than leaving it out of the build in silence.
# Paths are taken from the calling folder.
function(qb_require_files)
  foreach(f ${ARGN})
    get_filename_component(path "${f}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    if(NOT EXISTS "${path}")
      message(FATAL_ERROR "listed file missing: ${path}")
    endif()
  endforeach()
endfunction()

function(qb_sources target)
  qb_require_files(${ARGN})
  foreach(f ${ARGN})
    target_sources(${target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/${f})
  endforeach()
endfunction()

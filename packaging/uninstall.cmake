# Takes out what the last `cmake --install` from a build folder put under its prefix: the files
# its install manifest lists, then every folder under the prefix that is left empty (the
# project's own, lib/typewarp and share/typewarp/layouts, and those the install made), so that
# nothing of ours remains. Run by the `uninstall` target: cmake --build build --target uninstall
cmake_minimum_required(VERSION 3.25)
if(NOT EXISTS "${MANIFEST}")
  message(FATAL_ERROR "${MANIFEST} is missing: nothing was installed from this build folder")
endif()
file(STRINGS "${MANIFEST}" files)
if(NOT files)
  return()
endif()

# Whether path lies under folder (compared as text, not as a pattern).
function(under path folder result)
  string(FIND "${path}" "${folder}/" at)
  if(at EQUAL 0)
    set(${result} TRUE PARENT_SCOPE)
  else()
    set(${result} FALSE PARENT_SCOPE)
  endif()
endfunction()

# The prefix: the deepest folder that holds every installed file.
list(GET files 0 prefix)
get_filename_component(prefix "${prefix}" DIRECTORY)
foreach(file IN LISTS files)
  under("${file}" "${prefix}" inside)
  while(NOT inside)
    get_filename_component(prefix "${prefix}" DIRECTORY)
    under("${file}" "${prefix}" inside)
  endwhile()
endforeach()

set(folders)
foreach(file IN LISTS files)
  if(EXISTS "${file}" OR IS_SYMLINK "${file}")
    file(REMOVE "${file}")
  endif()
  get_filename_component(folder "${file}" DIRECTORY)
  list(APPEND folders "${folder}")
endforeach()
list(REMOVE_DUPLICATES folders)

# Each folder and its parents below the prefix, while empty (rmdir leaves one that is not).
foreach(folder IN LISTS folders)
  under("${folder}" "${prefix}" inside)
  while(inside)
    execute_process(COMMAND rmdir "${folder}" RESULT_VARIABLE kept OUTPUT_QUIET ERROR_QUIET)
    if(kept)
      break()
    endif()
    get_filename_component(folder "${folder}" DIRECTORY)
    under("${folder}" "${prefix}" inside)
  endwhile()
endforeach()
message(STATUS "Uninstalled the files of ${MANIFEST} and the folders left empty under ${prefix}")

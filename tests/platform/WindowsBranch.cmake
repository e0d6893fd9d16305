# Preprocesses each platform file as a Windows compiler would see it (_WIN32 defined) and fails when
# the Windows branch is not the one taken: a platform macro tested before any header defines it
# silently sends Windows builds down the POSIX branch.
#   -DCOMPILER=... -DSTUB=<dir with windows.h> -DINCLUDES=<dirs joined by ^> -DSOURCES=<file|marker joined by ^>
string(REPLACE "^" ";" include_dirs "${INCLUDES}")
foreach(dir ${include_dirs})
  list(APPEND include_flags "-I${dir}")
endforeach()
string(REPLACE "^" ";" entries "${SOURCES}")
foreach(entry ${entries})
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 source)
  list(GET parts 1 marker)
  execute_process(COMMAND ${COMPILER} -E -P -D_WIN32 -I${STUB} ${include_flags} -fPIC ${source}
                  OUTPUT_VARIABLE preprocessed ERROR_VARIABLE errors RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${source} does not preprocess for Windows:\n${errors}")
  endif()
  string(FIND "${preprocessed}" "${marker}" found)
  if(found EQUAL -1)
    message(FATAL_ERROR "${source}: the Windows branch (${marker}) is not taken with _WIN32 defined")
  endif()
endforeach()

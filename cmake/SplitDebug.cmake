# Windows binaries that ship go out stripped: no debug sections (the statically linked runtime
# brings them even to a release build) and no symbol table. The debug information and the
# symbols stay beside the binary in NAME.debug, which a debug link in the binary names, so a
# debugger still finds them.
if(WIN32)
  # The binutils of the cross compiler; its name may carry a suffix such as "-posix".
  get_filename_component(_corvalin_cc_name ${CMAKE_CXX_COMPILER} NAME)
  string(REGEX REPLACE "g\\+\\+.*$" "" _corvalin_prefix ${_corvalin_cc_name})
  find_program(CORVALIN_OBJCOPY NAMES ${_corvalin_prefix}objcopy REQUIRED)
  find_program(CORVALIN_OBJDUMP NAMES ${_corvalin_prefix}objdump REQUIRED)
endif()

function(corvalin_split_debug target)
  if(NOT WIN32)
    return()
  endif()
  set(binary $<TARGET_FILE:${target}>)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CORVALIN_OBJCOPY} --only-keep-debug ${binary} ${binary}.debug
    COMMAND ${CORVALIN_OBJCOPY} --strip-all --add-gnu-debuglink=${binary}.debug ${binary}
    VERBATIM)
endfunction()

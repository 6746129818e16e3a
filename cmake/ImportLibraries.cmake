# Import libraries of the 32-bit Windows DLL, made from its .def file so that the decorated names
# of the header's __stdcall prototypes (_P_DllInit@4) resolve to the undecorated exports:
# lib<name>.dll.a for mingw linkers (binutils' dlltool) and <name>.lib for MSVC-style linkers
# such as lld-link (llvm-dlltool). Both replace the linker's own import library after each link.
if(WIN32 AND CMAKE_SIZEOF_VOID_P EQUAL 4)
  find_program(CORVALIN_DLLTOOL NAMES ${_corvalin_prefix}dlltool REQUIRED)
  find_program(CORVALIN_LLVM_DLLTOOL NAMES llvm-dlltool llvm-dlltool-14 llvm-dlltool-15 llvm-dlltool-16)
  if(NOT CORVALIN_LLVM_DLLTOOL)
    message(FATAL_ERROR "llvm-dlltool not found (it makes Corvalin.lib): scripts/install-deps.sh mingw")
  endif()
endif()

function(corvalin_import_libraries target def)
  set(dll $<TARGET_FILE_NAME:${target}>)
  set(dir $<TARGET_FILE_DIR:${target}>)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CORVALIN_DLLTOOL} -k -d ${def} -D ${dll} -l ${dir}/lib${dll}.a
    COMMAND ${CORVALIN_LLVM_DLLTOOL} -m i386 -k -d ${def} -D ${dll} -l ${dir}/$<TARGET_FILE_BASE_NAME:${target}>.lib
    VERBATIM)
endfunction()

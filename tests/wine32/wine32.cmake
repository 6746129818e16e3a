# The win32 target's tests run its binaries under wine32, all in one 32-bit prefix below the
# build folder (tests/wine32/wine32.sh makes it once); each test is skipped (exit 77) with a
# message where wine32 cannot run: not installed, or a kernel that refuses 32-bit programs.
set(CORVALIN_WINE32 bash ${CMAKE_CURRENT_SOURCE_DIR}/wine32/wine32.sh ${CMAKE_BINARY_DIR}/wine32)
set(CORVALIN_WINE32_TESTS)

# Test programs that link the library stand beside Corvalin.dll, where Windows looks first.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

# ---- the export tests, in C++ with the unit-test framework ----------------------------------
set(CMAKE_CXX_COMPILER_LAUNCHER ${CMAKE_SOURCE_DIR}/cmake/posix-threads.sh)
set(CMAKE_CXX_LINKER_LAUNCHER ${CMAKE_SOURCE_DIR}/cmake/posix-threads.sh)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
file(GLOB CORVALIN_EXPORT_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/exports/*_test.cc)
add_executable(corvalin_export_tests ${CORVALIN_EXPORT_TESTS})
target_include_directories(corvalin_export_tests PRIVATE ${CMAKE_SOURCE_DIR}/include ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(corvalin_export_tests PRIVATE Corvalin gtest_main gmock)
target_link_options(corvalin_export_tests PRIVATE -static)
add_test(NAME wine32_export_tests COMMAND ${CORVALIN_WINE32} $<TARGET_FILE:corvalin_export_tests>)
list(APPEND CORVALIN_WINE32_TESTS wine32_export_tests)

# ---- hosts in plain C, linked through the mingw import library ------------------------------
add_executable(corvalin_c_test exports/c_test.c)
target_include_directories(corvalin_c_test PRIVATE ${CMAKE_SOURCE_DIR}/include)
target_link_libraries(corvalin_c_test PRIVATE Corvalin)
target_link_options(corvalin_c_test PRIVATE -static)
add_test(NAME wine32_c_host_test COMMAND ${CORVALIN_WINE32} $<TARGET_FILE:corvalin_c_test>)
list(APPEND CORVALIN_WINE32_TESTS wine32_c_host_test)

# The guide's host as a host author builds it: the header, libCorvalin.dll.a, nothing else.
add_executable(guide_host_mingw ${CORVALIN_GUIDE_HOST})
target_include_directories(guide_host_mingw PRIVATE ${CMAKE_SOURCE_DIR}/include)
target_link_libraries(guide_host_mingw PRIVATE Corvalin)
target_link_options(guide_host_mingw PRIVATE -static)
file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/guide_host_mingw)
add_test(NAME wine32_guide_host_mingw
  COMMAND ${CORVALIN_WINE32} $<TARGET_FILE:guide_host_mingw> ${CMAKE_CURRENT_BINARY_DIR}/guide_host_mingw)
list(APPEND CORVALIN_WINE32_TESTS wine32_guide_host_mingw)

# The same host compiled by clang and linked by lld-link, the MSVC-style linker, against
# Corvalin.lib. Debian has no MSVC runtime: the C runtime comes from mingw's libraries.
find_program(CORVALIN_CLANG NAMES clang clang-14)
find_program(CORVALIN_LLD_LINK NAMES lld-link lld-link-14)
if(CORVALIN_CLANG AND CORVALIN_LLD_LINK)
  execute_process(COMMAND ${CMAKE_C_COMPILER} -print-libgcc-file-name
    OUTPUT_VARIABLE CORVALIN_LIBGCC OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(mingw_lib /usr/i686-w64-mingw32/lib)
  set(msvc_host ${CMAKE_BINARY_DIR}/guide_host_msvc.exe)
  add_custom_command(OUTPUT ${msvc_host}
    COMMAND ${CORVALIN_CLANG} --target=i686-w64-mingw32 -std=c11 -Wall -Wextra -O1
            -I${CMAKE_SOURCE_DIR}/include -c ${CORVALIN_GUIDE_HOST} -o guide_host_msvc.obj
    COMMAND ${CORVALIN_LLD_LINK} /nologo /out:${msvc_host} /subsystem:console /entry:mainCRTStartup
            /nodefaultlib /safeseh:no /alternatename:__image_base__=___ImageBase
            ${mingw_lib}/crt2.o guide_host_msvc.obj $<TARGET_FILE_DIR:Corvalin>/Corvalin.lib
            ${mingw_lib}/libmingw32.a ${mingw_lib}/libmingwex.a ${mingw_lib}/libmsvcrt.a
            ${mingw_lib}/libkernel32.a ${CORVALIN_LIBGCC}
    DEPENDS ${CORVALIN_GUIDE_HOST} Corvalin
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    VERBATIM)
  add_custom_target(guide_host_msvc ALL DEPENDS ${msvc_host})
  file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/guide_host_msvc)
  add_test(NAME wine32_guide_host_msvc
    COMMAND ${CORVALIN_WINE32} ${msvc_host} ${CMAKE_CURRENT_BINARY_DIR}/guide_host_msvc)
else()
  add_test(NAME wine32_guide_host_msvc
    COMMAND sh -c "echo 'clang or lld-link not found (scripts/install-deps.sh msvc): skipped'; exit 77")
endif()
list(APPEND CORVALIN_WINE32_TESTS wine32_guide_host_msvc)

# ---- load and unload at run time, as the design program does ---------------------------------
add_executable(corvalin_load_test exports/load_test.c)
target_include_directories(corvalin_load_test PRIVATE ${CMAKE_SOURCE_DIR}/include)
target_link_options(corvalin_load_test PRIVATE -static)
# Loading deletes "Debug.Txt" beside the executable: a folder of its own, as on i386.
set_target_properties(corvalin_load_test PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/load_test)
add_dependencies(corvalin_load_test Corvalin)
add_test(NAME wine32_load_unload_test COMMAND ${CORVALIN_WINE32} $<TARGET_FILE:corvalin_load_test> $<TARGET_FILE:Corvalin>)
list(APPEND CORVALIN_WINE32_TESTS wine32_load_unload_test)

# ---- every export and every callback keeps the stack as __stdcall requires --------------------
enable_language(ASM)
add_executable(stdcall_probe exports/stdcall_probe.c exports/stdcall_probe_i686.S)
target_include_directories(stdcall_probe PRIVATE ${CMAKE_SOURCE_DIR}/include)
target_link_libraries(stdcall_probe PRIVATE Corvalin)
target_link_options(stdcall_probe PRIVATE -static)
file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/stdcall_probe)
add_test(NAME wine32_stdcall_probe COMMAND ${CORVALIN_WINE32} $<TARGET_FILE:stdcall_probe> ${CMAKE_CURRENT_BINARY_DIR}/stdcall_probe)
list(APPEND CORVALIN_WINE32_TESTS wine32_stdcall_probe)

# ---- every sample through the i686 host and the real DLL, against the i386 Linux host --------
add_test(NAME wine32_host_same_as_i386
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/host/win32_same_as_i386.sh ${CMAKE_BINARY_DIR}/wine32
          $<TARGET_FILE:corvalin_host> $<TARGET_FILE:Corvalin>
          ${CMAKE_SOURCE_DIR}/build/i386/host/corvalin_host ${CMAKE_SOURCE_DIR}/build/i386/libCorvalin.so
          ${CMAKE_CURRENT_BINARY_DIR}/same_as_i386
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
list(APPEND CORVALIN_WINE32_TESTS wine32_host_same_as_i386)

set_tests_properties(${CORVALIN_WINE32_TESTS} PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 600)

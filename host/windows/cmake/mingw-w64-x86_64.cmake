# Cross build for 64-bit Windows with Debian's mingw-w64: the -posix compilers (std::thread and
# friends on winpthreads) and a static runtime, so the programs need no compiler DLLs beside them.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(KAVIRA_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${KAVIRA_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KAVIRA_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${KAVIRA_MINGW_PREFIX}-windres)
set(CMAKE_DLLTOOL ${KAVIRA_MINGW_PREFIX}-dlltool)
set(CMAKE_OBJDUMP ${KAVIRA_MINGW_PREFIX}-objdump)

set(CMAKE_FIND_ROOT_PATH /usr/${KAVIRA_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# libgcc, libstdc++ and winpthreads linked in.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")

# Cross build for 64-bit Windows with mingw-w64 (posix thread model, so std::thread and std::mutex
# exist) and a fully static runtime, so our binaries need only system DLLs. Tests run under wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QVX_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${QVX_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QVX_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${QVX_MINGW}-windres)
set(CMAKE_AR ${QVX_MINGW}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${QVX_MINGW}-gcc-ranlib-posix CACHE FILEPATH "")

# The cross-built third-party libraries (expat, GoogleTest) from scripts/deps-windows.sh.
if(DEFINED ENV{QVX_WIN64_PREFIX})
  set(QVX_WIN64_PREFIX "$ENV{QVX_WIN64_PREFIX}")
elseif(NOT QVX_WIN64_PREFIX)
  set(QVX_WIN64_PREFIX "$ENV{HOME}/.cache/qvxcom/win64")
endif()
set(QVX_WIN64_PREFIX "${QVX_WIN64_PREFIX}" CACHE PATH "Prefix of the cross-built libraries")

set(CMAKE_FIND_ROOT_PATH /usr/${QVX_MINGW} ${QVX_WIN64_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Every test executable runs under wine.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run.sh)

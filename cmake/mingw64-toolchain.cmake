# Cross build for Windows (x86_64) with Debian's mingw-w64 (posix threads), against the Qt,
# SQLite and libsodium unpacked into VISC_WINDOWS_TOOLCHAIN (scripts/windows-toolchain.sh).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER   x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER  x86_64-w64-mingw32-windres)
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VISC_WINDOWS_TOOLCHAIN)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 ${VISC_WINDOWS_TOOLCHAIN}/prefix)
set(CMAKE_PREFIX_PATH ${VISC_WINDOWS_TOOLCHAIN}/prefix)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Qt's own tools (moc, rcc) run on the build machine.
set(QT_HOST_PATH /usr)
# ODBC (odbc32), SQLite and libsodium through their .pc files, which point into the toolchain.
set(ENV{PKG_CONFIG_LIBDIR} ${VISC_WINDOWS_TOOLCHAIN}/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
# Tests and tools run under wine.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run.sh
    ${VISC_WINDOWS_TOOLCHAIN})

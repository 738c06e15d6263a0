# Cross-builds for 64-bit ARM Linux with Debian's cross compiler against a
# sysroot of Debian's arm64 packages (scripts/make-arm64-sysroot.sh makes one).
# The sysroot comes from KESTROLUX_SYSROOT, as a cache entry or in the environment.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

if(NOT KESTROLUX_SYSROOT)
  set(KESTROLUX_SYSROOT "$ENV{KESTROLUX_SYSROOT}")
endif()
if(NOT IS_DIRECTORY "${KESTROLUX_SYSROOT}/usr/lib/aarch64-linux-gnu")
  message(FATAL_ERROR "KESTROLUX_SYSROOT must name an arm64 sysroot, not '${KESTROLUX_SYSROOT}'")
endif()
# try_compile projects read this file again and need the same sysroot.
set(ENV{KESTROLUX_SYSROOT} "${KESTROLUX_SYSROOT}")

set(CMAKE_SYSROOT "${KESTROLUX_SYSROOT}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Qt's code generators (moc, qmlcachegen, ...) are the machine's own, of the same
# Qt version as the sysroot's.
set(QT_HOST_PATH /usr)
set(QT_HOST_PATH_CMAKE_DIR "/usr/lib/${CMAKE_HOST_SYSTEM_PROCESSOR}-linux-gnu/cmake")

# The machine's pkg-config, reading only the sysroot's .pc files.
set(ENV{PKG_CONFIG_SYSROOT_DIR} "${KESTROLUX_SYSROOT}")
set(ENV{PKG_CONFIG_LIBDIR}
  "${KESTROLUX_SYSROOT}/usr/lib/aarch64-linux-gnu/pkgconfig:${KESTROLUX_SYSROOT}/usr/share/pkgconfig")

# Test programs (also while CTest lists the GoogleTest cases) run under user-mode
# emulation, which looks up their paths in the sysroot first. It does not for
# statx(), with which Qt checks that its plugin and QML folders exist, so Qt is
# given their real places.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64-static -L "${KESTROLUX_SYSROOT}"
  -E "QT_PLUGIN_PATH=${KESTROLUX_SYSROOT}/usr/lib/aarch64-linux-gnu/qt6/plugins"
  -E "QML_IMPORT_PATH=${KESTROLUX_SYSROOT}/usr/lib/aarch64-linux-gnu/qt6/qml")

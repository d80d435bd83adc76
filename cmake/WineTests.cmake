# The tests of a Windows cross-build run under Wine: GoogleTest for the target (built
# once, like the image libraries: WindowsDeps.cmake) and scripts/wine-run as the
# emulator of every test program, with a private Wine prefix in the build folder.
include(${CMAKE_CURRENT_LIST_DIR}/WindowsDeps.cmake)

get_filename_component(QRV150_WINE_RUN ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run ABSOLUTE)
set(QRV150_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine-prefix)
set(CMAKE_CROSSCOMPILING_EMULATOR ${QRV150_WINE_RUN} ${QRV150_WINE_PREFIX})

# The tests of a Windows cross-build run under Wine: GoogleTest for the target (built
# once by scripts/windows-deps, like the image libraries) and scripts/wine-run as the
# emulator of every test program, with a private Wine prefix in the build folder.
if(NOT EXISTS ${QRV150_WINDOWS_DEPS}/.googletest)
    execute_process(
        COMMAND ${CMAKE_CURRENT_LIST_DIR}/../scripts/windows-deps ${QRV150_MINGW_TRIPLE}
        RESULT_VARIABLE windows_deps_result)
    if(NOT windows_deps_result EQUAL 0)
        message(FATAL_ERROR "scripts/windows-deps ${QRV150_MINGW_TRIPLE} failed")
    endif()
endif()

get_filename_component(QRV150_WINE_RUN ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run ABSOLUTE)
set(QRV150_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine-prefix)
set(CMAKE_CROSSCOMPILING_EMULATOR ${QRV150_WINE_RUN} ${QRV150_WINE_PREFIX})

# The Windows target's third-party builds: static libpng and libjpeg for JUCE's image
# codecs, and GoogleTest for the tests under Wine. scripts/windows-deps makes them once
# into QRV150_WINDOWS_DEPS, which the toolchain file has put on the find root path.
include_guard(GLOBAL)
if(NOT QRV150_WINDOWS_DEPS)
    message(FATAL_ERROR "Cross-build for Windows with a toolchain from cmake/toolchains/")
endif()
if(NOT EXISTS ${QRV150_WINDOWS_DEPS}/.complete OR NOT EXISTS ${QRV150_WINDOWS_DEPS}/.googletest)
    execute_process(
        COMMAND ${CMAKE_CURRENT_LIST_DIR}/../scripts/windows-deps ${QRV150_MINGW_TRIPLE}
        RESULT_VARIABLE windows_deps_result)
    if(NOT windows_deps_result EQUAL 0)
        message(FATAL_ERROR "scripts/windows-deps ${QRV150_MINGW_TRIPLE} failed")
    endif()
endif()

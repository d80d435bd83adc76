# JUCE's image codecs on Windows. Debian's JUCE decodes PNG and JPEG with the
# system's libpng and libjpeg; for a Windows target those are the static builds
# that scripts/windows-deps makes (once) into QRV150_WINDOWS_DEPS, which the
# toolchain file has put on the find root path.
if(NOT QRV150_WINDOWS_DEPS)
    message(FATAL_ERROR "Cross-build for Windows with a toolchain from cmake/toolchains/")
endif()
if(NOT EXISTS ${QRV150_WINDOWS_DEPS}/.complete)
    execute_process(
        COMMAND ${CMAKE_CURRENT_LIST_DIR}/../../scripts/windows-deps ${QRV150_MINGW_TRIPLE}
        RESULT_VARIABLE windows_deps_result)
    if(NOT windows_deps_result EQUAL 0)
        message(FATAL_ERROR "scripts/windows-deps ${QRV150_MINGW_TRIPLE} failed")
    endif()
endif()
# Static archives only: an import library (libz.dll.a) would make the program
# depend on a third-party DLL.
function(qrv150_find_static_image_libs)
    set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
    find_package(PNG REQUIRED)
    find_package(JPEG REQUIRED)
endfunction()
qrv150_find_static_image_libs()
target_link_libraries(qrv150_juce PRIVATE PNG::PNG JPEG::JPEG)

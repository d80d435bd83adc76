# JUCE's image codecs on Windows. Debian's JUCE decodes PNG and JPEG with the
# system's libpng and libjpeg; for a Windows target those are the static builds of
# WindowsDeps.cmake.
include(${CMAKE_CURRENT_LIST_DIR}/../WindowsDeps.cmake)
# Static archives only: an import library (libz.dll.a) would make the program
# depend on a third-party DLL.
function(qrv150_find_static_image_libs)
    set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
    find_package(PNG REQUIRED)
    find_package(JPEG REQUIRED)
endfunction()
qrv150_find_static_image_libs()
target_link_libraries(qrv150_juce PRIVATE PNG::PNG JPEG::JPEG)

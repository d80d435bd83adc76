# The JUCE modules the program uses, compiled once into one static library
# (qrv150_juce) that the program, the tests and the benchmarks share.
find_package(JUCE CONFIG REQUIRED)

add_library(qrv150_juce STATIC)
target_link_libraries(qrv150_juce
    PRIVATE
        juce::juce_core
        juce::juce_events
        juce::juce_data_structures
        juce::juce_graphics
        juce::juce_gui_basics
    PUBLIC
        juce::juce_recommended_config_flags)
target_compile_definitions(qrv150_juce
    PUBLIC
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_REPORT_APP_USAGE=0
        JUCE_USE_CURL=0
        JUCE_WEB_BROWSER=0
        # No MIT-SHM images on X: the framework marks their System V segments for
        # removal only when an image is destroyed, so a program that is killed or sent
        # SIGTERM (as at logout) would leave a segment behind until the next boot, and
        # once the system's table of segments is full no X client can use them. The
        # window is small; its pixels go through the X connection instead.
        JUCE_USE_XSHM=0
        JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
        JUCE_STANDALONE_APPLICATION=1
    INTERFACE
        $<TARGET_PROPERTY:qrv150_juce,COMPILE_DEFINITIONS>)
target_include_directories(qrv150_juce
    INTERFACE $<TARGET_PROPERTY:qrv150_juce,INCLUDE_DIRECTORIES>)
# Debian's JUCE decodes images with the system's libpng and libjpeg.
if(TARGET juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
    target_link_libraries(qrv150_juce PUBLIC juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
endif()
if(WIN32)
    include(${CMAKE_CURRENT_LIST_DIR}/toolchains/WindowsImageLibs.cmake)
endif()
set_target_properties(qrv150_juce PROPERTIES
    POSITION_INDEPENDENT_CODE ON
    VISIBILITY_INLINES_HIDDEN ON
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden)

# qrv150::platform is what product code links for the Windows API: the system
# libraries on Windows, libwinport (winport/) everywhere else.
add_library(qrv150_platform INTERFACE)
add_library(qrv150::platform ALIAS qrv150_platform)
if(WIN32)
    # cfgmgr32 before setupapi so that CM_* resolve from CFGMGR32.
    target_link_libraries(qrv150_platform INTERFACE
        hid cfgmgr32 setupapi winmm dsound version advapi32 user32 gdi32 kernel32)
else()
    target_link_libraries(qrv150_platform INTERFACE winport)
endif()

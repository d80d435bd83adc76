# libFuzzer targets (clang only, QRV150_FUZZ=ON): qrv150_fuzz_target(name SOURCES ...
# [LIBRARIES ...] [INCLUDES ...]) builds the sources with the fuzzer, ASan and UBSan,
# adds the program to the target fuzz-targets, and records it with its seed corpus
# (corpus/<name without _fuzz> beside the calling CMakeLists.txt) in
# ${CMAKE_BINARY_DIR}/fuzz-targets/<name>, which scripts/fuzz reads.
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "QRV150_FUZZ needs clang (the fuzz preset sets it)")
endif()

add_custom_target(fuzz-targets)
set(qrv150_fuzz_flags -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined)

# Sources that several fuzz targets share, compiled once with the same instrumentation:
# qrv150_fuzz_objects(name SOURCES ... [INCLUDES ...] [DEFINITIONS ...]).
function(qrv150_fuzz_objects name)
    cmake_parse_arguments(FUZZ "" "" "SOURCES;INCLUDES;DEFINITIONS" ${ARGN})
    add_library(${name} OBJECT ${FUZZ_SOURCES})
    target_include_directories(${name} PUBLIC ${FUZZ_INCLUDES})
    target_compile_definitions(${name} PUBLIC ${FUZZ_DEFINITIONS})
    target_compile_options(${name} PRIVATE ${qrv150_fuzz_flags})
    qrv150_warnings(${name})
endfunction()

function(qrv150_fuzz_target name)
    cmake_parse_arguments(FUZZ "" "" "SOURCES;LIBRARIES;INCLUDES" ${ARGN})
    add_executable(${name} ${FUZZ_SOURCES})
    target_include_directories(${name} PRIVATE ${FUZZ_INCLUDES})
    target_link_libraries(${name} PRIVATE ${FUZZ_LIBRARIES})
    target_compile_options(${name} PRIVATE ${qrv150_fuzz_flags})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
    qrv150_warnings(${name})
    add_dependencies(fuzz-targets ${name})
    string(REGEX REPLACE "^.*_([a-z]+)_fuzz$" "\\1" short ${name})
    file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/fuzz-targets/${name}
         CONTENT "$<TARGET_FILE:${name}>\n${CMAKE_CURRENT_SOURCE_DIR}/corpus/${short}\n")
endfunction()

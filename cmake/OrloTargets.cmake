# Helpers that keep every subsystem's build alike.
#
# Classes register themselves with the object registry from static initialisers.
# A static archive member that nothing references would be dropped by the linker,
# together with its initialiser, so every link of an Orlo library goes through
# orlo_link(), which wraps Orlo libraries in WHOLE_ARCHIVE. The feature propagates
# to whatever links the library in turn, so executables and the plug-in module
# always get every registration of every library they use.

set(ORLO_WARNINGS -Wall -Wextra)
# g++ 12 reports -Wrestrict on plain std::string assignments once they are inlined at -O2
# (a known false positive of that release), which would make optimised builds noisy.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12
   AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    list(APPEND ORLO_WARNINGS -Wno-restrict)
endif()
if(ORLO_WERROR)
    list(APPEND ORLO_WARNINGS -Werror)
endif()

# orlo_link(<target> <PUBLIC|PRIVATE|INTERFACE> lib...)
function(orlo_link target scope)
    set(libs)
    foreach(lib IN LISTS ARGN)
        if(lib MATCHES "^orlo_")
            list(APPEND libs "$<LINK_LIBRARY:WHOLE_ARCHIVE,${lib}>")
        else()
            list(APPEND libs "${lib}")
        endif()
    endforeach()
    target_link_libraries(${target} ${scope} ${libs})
endfunction()

# orlo_add_library(<name> [SOURCES files...] [DEPS libs...])
# Without SOURCES, takes every .cpp/.h/.c of the calling folder (not its sub-folders).
function(orlo_add_library name)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
    if(NOT ARG_SOURCES)
        file(GLOB ARG_SOURCES CONFIGURE_DEPENDS
             "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp"
             "${CMAKE_CURRENT_SOURCE_DIR}/*.c"
             "${CMAKE_CURRENT_SOURCE_DIR}/*.h")
    endif()
    add_library(${name} STATIC ${ARG_SOURCES})
    target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}")
    target_compile_options(${name} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:${ORLO_WARNINGS}>)
    if(ARG_DEPS)
        orlo_link(${name} PUBLIC ${ARG_DEPS})
    endif()
endfunction()

# orlo_add_test(<name> [SOURCES files...] [DEPS libs...])
# Without SOURCES, takes every *_test.cpp of the calling folder.
function(orlo_add_test name)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
    if(NOT ARG_SOURCES)
        file(GLOB ARG_SOURCES CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp")
    endif()
    if(NOT ARG_SOURCES)
        return()
    endif()
    add_executable(${name} ${ARG_SOURCES})
    set_property(GLOBAL APPEND PROPERTY ORLO_TEST_PROGRAMS ${name})
    target_compile_options(${name} PRIVATE ${ORLO_WARNINGS})
    target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}")
    orlo_link(${name} PRIVATE ${ARG_DEPS})
    target_link_libraries(${name} PRIVATE GTest::gmock GTest::gtest_main)
    gtest_discover_tests(${name}
        WORKING_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}"
        PROPERTIES ENVIRONMENT "ORLO_TEST_DATA=${PROJECT_SOURCE_DIR}/tests/data"
        DISCOVERY_MODE PRE_TEST)
endfunction()

# orlo_add_bench(<name> [SOURCES files...] [DEPS libs...])
function(orlo_add_bench name)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
    if(NOT ARG_SOURCES)
        file(GLOB ARG_SOURCES CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*_bench.cpp")
    endif()
    if(NOT ARG_SOURCES)
        return()
    endif()
    add_executable(${name} ${ARG_SOURCES})
    target_compile_options(${name} PRIVATE ${ORLO_WARNINGS})
    target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}")
    orlo_link(${name} PRIVATE ${ARG_DEPS})
    target_link_libraries(${name} PRIVATE benchmark::benchmark benchmark::benchmark_main)
endfunction()

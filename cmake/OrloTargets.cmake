# Helpers that keep every subsystem's build alike.
#
# Classes register themselves with the object registry from static initialisers.
# A static archive member that nothing references would be dropped by the linker,
# together with its initialiser, so every link of an Orlo library goes through
# orlo_link(), which wraps Orlo libraries in WHOLE_ARCHIVE. The feature propagates
# to whatever links the library in turn, so executables and the plug-in module
# always get every registration of every library they use.

# Unity build (ORLO_UNITY_BUILD, on in the CI trees): every target made after this point
# compiles its sources in batches of up to eight (test programs sixteen), one generated file
# including them in turn.
# Files of one batch share a translation unit, so two of them that define the same name at file
# scope (in an anonymous namespace, static, or a macro left defined) do not combine. Rename the
# clash when it is cheap; otherwise take the file out of the batches:
#   set_source_files_properties(file.cpp PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
# or the whole target:
#   set_target_properties(<target> PROPERTIES UNITY_BUILD OFF)
# in the folder's CMakeLists.txt, after the target is made, or in the lists of
# cmake/OrloUnityOptOut.cmake, which also names batches of clashing files that combine with each
# other (cheaper than compiling each alone).
if(ORLO_UNITY_BUILD)
    set(CMAKE_UNITY_BUILD ON)
    set(CMAKE_UNITY_BUILD_BATCH_SIZE 8)
endif()

include(OrloTestCosts)

set(ORLO_WARNINGS -Wall -Wextra)
# g++ 12 reports -Wrestrict on plain std::string assignments once they are inlined at -O2
# (a known false positive of that release), which would make optimised builds noisy.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12
   AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    list(APPEND ORLO_WARNINGS -Wno-restrict)
endif()
# A batch includes its .cpp files, and g++ then takes a class of one that holds a type of the
# file's anonymous namespace for a header's class.
if(ORLO_UNITY_BUILD AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    list(APPEND ORLO_WARNINGS -Wno-subobject-linkage)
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
    set_property(GLOBAL APPEND PROPERTY ORLO_TARGET_DIRS "${CMAKE_CURRENT_SOURCE_DIR}")
    target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}")
    target_compile_options(${name} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:${ORLO_WARNINGS}>)
    if(ARG_DEPS)
        orlo_link(${name} PUBLIC ${ARG_DEPS})
    endif()
endfunction()

# orlo_add_test(<name> [SOURCES files...] [DEPS libs...] [SHARDS n] [NOT_UNDER_TSAN filter])
# Without SOURCES, takes every *_test.cpp of the calling folder. SHARDS splits a long program into
# n ctest tests that run in parallel (GoogleTest's sharding). NOT_UNDER_TSAN names cases, as a
# --gtest_filter pattern, that the ThreadSanitizer tree leaves to the AddressSanitizer tree: cases
# of one thread whose work the thread sanitizer slows by ten times or more.
function(orlo_add_test name)
    cmake_parse_arguments(ARG "" "SHARDS;NOT_UNDER_TSAN" "SOURCES;DEPS" ${ARGN})
    if(NOT ARG_SOURCES)
        file(GLOB ARG_SOURCES CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp")
    endif()
    if(NOT ARG_SOURCES)
        return()
    endif()
    add_executable(${name} ${ARG_SOURCES})
    set_property(GLOBAL APPEND PROPERTY ORLO_TEST_PROGRAMS ${name})
    set_property(GLOBAL APPEND PROPERTY ORLO_TARGET_DIRS "${CMAKE_CURRENT_SOURCE_DIR}")
    target_compile_options(${name} PRIVATE ${ORLO_WARNINGS})
    target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}")
    orlo_link(${name} PRIVATE ${ARG_DEPS})
    target_link_libraries(${name} PRIVATE GTest::gmock GTest::gtest_main)
    # Test files all parse the test framework's headers: larger batches parse them fewer times.
    set_target_properties(${name} PROPERTIES UNITY_BUILD_BATCH_SIZE 16)
    # One ctest test per program (or per shard), not per case: starting a sanitized program costs
    # 0.1-1.3 CPU-s, which per case was most of the test phase. Failures still name their cases
    # (brief output prints only those and the totals); pick cases with --gtest_filter when running
    # by hand.
    set(environment "ORLO_TEST_DATA=${PROJECT_SOURCE_DIR}/tests/data")
    if(ORLO_SANITIZE_THREAD AND ARG_NOT_UNDER_TSAN)
        list(APPEND environment "GTEST_FILTER=-${ARG_NOT_UNDER_TSAN}")
    endif()
    if(NOT ARG_SHARDS)
        set(ARG_SHARDS 1)
    endif()
    set(cost 0)
    foreach(entry IN LISTS ORLO_TEST_COSTS)
        if(entry MATCHES "^${name}=(.+)$")
            set(cost ${CMAKE_MATCH_1})
        endif()
    endforeach()
    foreach(shard RANGE 1 ${ARG_SHARDS})
        set(test_name ${name})
        set(shard_environment ${environment})
        if(ARG_SHARDS GREATER 1)
            set(test_name ${name}_${shard}of${ARG_SHARDS})
            math(EXPR index "${shard} - 1")
            list(APPEND shard_environment "GTEST_TOTAL_SHARDS=${ARG_SHARDS}" "GTEST_SHARD_INDEX=${index}")
        endif()
        add_test(NAME ${test_name} COMMAND ${name} --gtest_brief=1
                 WORKING_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}")
        set_tests_properties(${test_name} PROPERTIES
            ENVIRONMENT "${shard_environment}"
            # A whole program under a sanitizer on a loaded two-core machine.
            TIMEOUT 1200
            COST ${cost})
    endforeach()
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
    set_property(GLOBAL APPEND PROPERTY ORLO_TARGET_DIRS "${CMAKE_CURRENT_SOURCE_DIR}")
    target_compile_options(${name} PRIVATE ${ORLO_WARNINGS})
    target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}")
    orlo_link(${name} PRIVATE ${ARG_DEPS})
    target_link_libraries(${name} PRIVATE benchmark::benchmark benchmark::benchmark_main)
endfunction()

# Licences of archives built in this tree from third-party sources (orlo_library_licence).
set(ORLO_LIBRARY_LICENCES "${CMAKE_BINARY_DIR}/licences")

# orlo_library_licence(<archive file name> <licence file>)
#
# The licence of a static library built in this tree from third-party sources (for example
# "libangelscript.a"): every bundle that links a member of it carries the licence in "Legal/".
function(orlo_library_licence archive licence)
    configure_file("${licence}" "${ORLO_LIBRARY_LICENCES}/${archive}.txt" COPYONLY)
endfunction()

# Checks what the README and the user manual say about the render tool and the bundle against the
# built tool and bundle: every `bash scripts/run.sh ...` example of the README and every command
# of the README and the manual that calls build/release/tools/orlo-vst3-render runs (in a scratch
# folder that holds the repository's products/ as the root folder does, with a guitar.wav made
# first), every option the README lists is in --help, --version names the version the manual
# names, the folders the README names exist, and the manual describes each factory preset.
# -DTOOL=<orlo-vst3-render> -DSOURCE=<repository root> -DBUNDLE=<Pellow Wah.vst3>
cmake_minimum_required(VERSION 3.20)

# What the tool writes goes into a folder of its own in TMPDIR (else /tmp), removed at the end:
# the build tree need not be writable.
set(tmp "$ENV{TMPDIR}")
if(tmp STREQUAL "")
    set(tmp "/tmp")
endif()
string(RANDOM LENGTH 12 token)
set(SCRATCH "${tmp}/orlo-readme-check-${token}")
file(MAKE_DIRECTORY "${SCRATCH}")

function(fail message)
    file(REMOVE_RECURSE "${SCRATCH}")
    message(FATAL_ERROR "${message}")
endfunction()

file(READ "${SOURCE}/README.md" readme)
file(READ "${SOURCE}/products/wah/manual/user_manual.txt" manual)

# --version and the manual's version.
execute_process(COMMAND "${TOOL}" --version OUTPUT_VARIABLE version RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    fail("--version failed")
endif()
if(NOT manual MATCHES "Pellow Wah ([0-9.]+) by Tarvo Audio")
    fail("the manual names no version")
endif()
if(NOT version MATCHES "Pellow Wah ${CMAKE_MATCH_1} \\(build ")
    fail("--version prints '${version}', the manual names ${CMAKE_MATCH_1}")
endif()

# The options the README lists are those --help lists.
execute_process(COMMAND "${TOOL}" --help OUTPUT_VARIABLE usage)
string(REGEX MATCHALL "\n- `--[a-z]+" listed "${readme}")
string(REGEX MATCHALL ", `--[a-z]+" more "${readme}")
list(APPEND listed ${more})
list(LENGTH listed count)
if(count LESS 10)
    fail("the README lists only ${count} options")
endif()
foreach(entry IN LISTS listed)
    string(REGEX REPLACE "^.*`" "" option "${entry}")
    string(FIND "${usage}" "  ${option}" at)
    if(at EQUAL -1)
        fail("the README lists ${option}, --help does not")
    endif()
endforeach()

# The highest rates the README gives for Vorbis and FLAC are where the tool stops taking them.
foreach(format "Vorbis;ogg" "FLAC;flac")
    list(GET format 0 name)
    list(GET format 1 extension)
    if(NOT readme MATCHES "${name}[a-z ]* ([0-9,.]+) (k?)Hz")
        fail("the README gives no highest rate for ${name}")
    endif()
    string(REPLACE "," "" limit "${CMAKE_MATCH_1}")
    if(CMAKE_MATCH_2 STREQUAL "k")
        math(EXPR limit "${limit} * 1000")
    endif()
    math(EXPR past "${limit} + 1")
    foreach(rate ${limit} ${past})
        execute_process(COMMAND "${TOOL}" --rate ${rate} --out "${SCRATCH}/rate.${extension}"
                        RESULT_VARIABLE status ERROR_VARIABLE error)
        file(REMOVE "${SCRATCH}/rate.${extension}")
        if((rate EQUAL limit AND NOT status EQUAL 0) OR (rate EQUAL past AND status EQUAL 0))
            fail("the README says ${name} takes at most ${limit} Hz; the tool's answer at ${rate} Hz differs: ${error}")
        endif()
    endforeach()
endforeach()

# The folders and files the README names.
foreach(path "${SOURCE}/products/wah/data/Presets/Factory Presets"
             "${BUNDLE}/Contents/x86_64-linux/Pellow Wah data/Presets/Factory Presets"
             "${BUNDLE}/Contents/x86_64-linux/Pellow Wah data/manual.pdf")
    string(REPLACE "${BUNDLE}/" "" shown "${path}")
    string(REPLACE "${SOURCE}/" "" shown "${shown}")
    string(FIND "${readme}" "${shown}" at)
    if(at EQUAL -1 OR NOT EXISTS "${path}")
        fail("the README does not name ${shown}, or it does not exist")
    endif()
endforeach()

# The manual describes each factory preset, and no other.
file(GLOB presets RELATIVE "${SOURCE}/products/wah/data/Presets/Factory Presets"
     "${SOURCE}/products/wah/data/Presets/Factory Presets/*.preset")
string(REGEX MATCH "== Factory presets\n\n(- [^\n]*\n)+" section "${manual}")
string(REGEX MATCHALL "- [^:\n]+:" described "${section}")
list(LENGTH presets preset_count)
list(LENGTH described described_count)
if(NOT preset_count EQUAL described_count OR preset_count EQUAL 0)
    fail("the manual describes ${described_count} factory presets, there are ${preset_count}")
endif()
foreach(preset IN LISTS presets)
    string(REPLACE ".preset" "" name "${preset}")
    list(FIND described "- ${name}:" at)
    if(at EQUAL -1)
        fail("the manual does not describe the factory preset ${name}")
    endif()
endforeach()

# Every run.sh example, with the tool in place of the script.
file(REMOVE_RECURSE "${SCRATCH}")
file(MAKE_DIRECTORY "${SCRATCH}")
file(CREATE_LINK "${SOURCE}/products" "${SCRATCH}/products" SYMBOLIC)
execute_process(COMMAND "${TOOL}" --out guitar.wav --rate 44100 WORKING_DIRECTORY "${SCRATCH}"
                RESULT_VARIABLE status ERROR_VARIABLE error)
if(NOT status EQUAL 0)
    fail("cannot make guitar.wav: ${error}")
endif()
string(REGEX REPLACE "\\\\\n *" " " joined "${readme}")
string(REGEX MATCHALL "\nbash scripts/run.sh [^\n#]*" examples "${joined}")
list(LENGTH examples count)
if(count LESS 5)
    fail("the README has only ${count} run.sh examples")
endif()
foreach(example IN LISTS examples)
    string(REGEX REPLACE "^\nbash scripts/run.sh +" "" arguments "${example}")
    string(STRIP "${arguments}" arguments)
    separate_arguments(argv UNIX_COMMAND "${arguments}")
    if(NOT arguments MATCHES "--out|--list|--help")
        list(PREPEND argv --out out.wav)
    endif()
    execute_process(COMMAND "${TOOL}" ${argv} WORKING_DIRECTORY "${SCRATCH}" RESULT_VARIABLE status
                    OUTPUT_QUIET ERROR_VARIABLE error)
    if(NOT status EQUAL 0)
        fail("the README's example 'run.sh ${arguments}' fails: ${error}")
    endif()
endforeach()

# Every command that calls the built tool directly, in the README's code blocks and in the manual,
# as written (a "> FILE" at the end sends standard output there).
string(REGEX REPLACE "\\\\\n *" " " joined_manual "${manual}")
string(REGEX MATCHALL "\nbuild/release/tools/orlo-vst3-render [^\n#]*" direct "${joined}")
string(REGEX MATCHALL "\nbuild/release/tools/orlo-vst3-render [^\n]*" manual_direct "${joined_manual}")
list(LENGTH manual_direct manual_count)
if(manual_count LESS 1)
    fail("the manual has no command that calls the tool")
endif()
list(APPEND direct ${manual_direct})
list(LENGTH direct direct_count)
foreach(example IN LISTS direct)
    string(REGEX REPLACE "^\nbuild/release/tools/orlo-vst3-render +" "" arguments "${example}")
    string(STRIP "${arguments}" arguments)
    set(output_file "${SCRATCH}/stdout")
    if(arguments MATCHES "^(.*[^ ]) +> *([^ ]+)$")
        set(arguments "${CMAKE_MATCH_1}")
        set(output_file "${SCRATCH}/${CMAKE_MATCH_2}")
    endif()
    separate_arguments(argv UNIX_COMMAND "${arguments}")
    execute_process(COMMAND "${TOOL}" ${argv} WORKING_DIRECTORY "${SCRATCH}" RESULT_VARIABLE status
                    OUTPUT_FILE "${output_file}" ERROR_VARIABLE error)
    if(NOT status EQUAL 0)
        fail("the command 'orlo-vst3-render ${arguments}' fails: ${error}")
    endif()
endforeach()
file(REMOVE_RECURSE "${SCRATCH}")
message(STATUS "README and manual: ${count} run.sh examples and ${direct_count} direct commands run, the options, "
               "version, folders and presets agree")

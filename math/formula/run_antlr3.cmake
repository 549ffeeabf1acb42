# Runs the ANTLR 3 tool on the formula grammar (cmake -P). The 3.5 tool's C templates print
# "template error" warnings for attributes this grammar never uses; they are dropped, any other
# output is shown. Fails when the tool fails or the token numbers differ from token_types.tokens.
cmake_minimum_required(VERSION 3.25)
file(MAKE_DIRECTORY "${OUTPUT_DIR}")
# Run beside the grammar and name it without a path: the recognizers report "Formula.g" as their
# grammar file, and the generated code carries no build paths.
get_filename_component(vocabulary_dir "${VOCABULARY}" DIRECTORY)
get_filename_component(grammar_dir "${GRAMMAR}" DIRECTORY)
get_filename_component(grammar_name "${GRAMMAR}" NAME)
execute_process(
    COMMAND "${ANTLR3}" -lib "${vocabulary_dir}" -o "${OUTPUT_DIR}" "${grammar_name}"
    WORKING_DIRECTORY "${grammar_dir}"
    RESULT_VARIABLE result
    OUTPUT_VARIABLE output
    ERROR_VARIABLE output)
string(REGEX REPLACE "warning\\(24\\):[^\n]*template error[^\n]*\n?" "" output "${output}")
string(STRIP "${output}" output)
if(NOT output STREQUAL "")
    message("${output}")
endif()
if(NOT result EQUAL 0)
    message(FATAL_ERROR "antlr3 failed (${result}) on ${GRAMMAR}")
endif()

# Every pinned number, and the three punctuation tokens after them, as the tool assigned them.
file(STRINGS "${VOCABULARY}" expected REGEX "=")
list(APPEND expected "'('=31" "')'=32" "','=33")
file(STRINGS "${OUTPUT_DIR}/Formula.tokens" assigned)
foreach(line IN LISTS expected)
    if(NOT line IN_LIST assigned)
        file(REMOVE "${OUTPUT_DIR}/Formula.tokens")
        message(FATAL_ERROR "Formula.g: token ${line} is not what the tool assigned")
    endif()
endforeach()

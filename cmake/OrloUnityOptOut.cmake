# What stays out of the unity batches (ORLO_UNITY_BUILD), for the folders whose own CMakeLists.txt
# does not say so itself. Included at the end of the top-level CMakeLists.txt, once every target
# exists; paths are relative to the source tree.

# Targets whose files share many file-scope names (the win32 controls' colours and metrics, and
# two headers that declare the clipboard formats with different types).
set(ORLO_UNITY_OFF_TARGETS
    orlo_win32)

# Single files that clash with a neighbour.
set(ORLO_UNITY_OFF_FILES)

if(ORLO_UNITY_BUILD)
    foreach(target IN LISTS ORLO_UNITY_OFF_TARGETS)
        if(TARGET ${target})
            set_target_properties(${target} PROPERTIES UNITY_BUILD OFF)
        endif()
    endforeach()
    foreach(file IN LISTS ORLO_UNITY_OFF_FILES)
        get_filename_component(dir "${PROJECT_SOURCE_DIR}/${file}" DIRECTORY)
        set_source_files_properties("${PROJECT_SOURCE_DIR}/${file}" DIRECTORY "${dir}"
                                    PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endforeach()
endif()

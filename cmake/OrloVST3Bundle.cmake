# orlo_add_vst3_bundle(<target> NAME <bundle name> [OUTPUT_DIRECTORY <dir>] [DATA <folder>] [INSTALL])
#
# Turns a MODULE library target into a VST 3 bundle for Linux x86-64:
#   <dir>/<name>.vst3/Contents/x86_64-linux/<name>.so
# (dir defaults to ${CMAKE_BINARY_DIR}/vst3). The module exports only GetPluginFactory,
# ModuleEntry and ModuleExit: everything else is hidden by visibility and by a version script,
# so no library symbol of ours can clash with the host's or another plug-in's.
# DATA copies a source folder beside the module as "<name> data" after each build, where the
# plug-in finds its read-only data. With INSTALL, `cmake --install` copies the bundle into the ~/.vst3 folder of the user who
# configured the build, where Linux hosts look for plug-ins.
set(ORLO_VST3_VERSION_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/vst3_exports.map")

function(orlo_add_vst3_bundle target)
    cmake_parse_arguments(ARG "INSTALL" "NAME;OUTPUT_DIRECTORY;DATA" "" ${ARGN})
    if(NOT ARG_NAME)
        message(FATAL_ERROR "orlo_add_vst3_bundle: NAME is required")
    endif()
    if(NOT ARG_OUTPUT_DIRECTORY)
        set(ARG_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/vst3")
    endif()
    set(bundle "${ARG_OUTPUT_DIRECTORY}/${ARG_NAME}.vst3")
    set_target_properties(${target} PROPERTIES
        PREFIX ""
        SUFFIX ".so"
        OUTPUT_NAME "${ARG_NAME}"
        LIBRARY_OUTPUT_DIRECTORY "${bundle}/Contents/x86_64-linux"
        CXX_VISIBILITY_PRESET hidden
        C_VISIBILITY_PRESET hidden
        VISIBILITY_INLINES_HIDDEN ON
        LINK_DEPENDS "${ORLO_VST3_VERSION_SCRIPT}")
    target_link_options(${target} PRIVATE
        "LINKER:--version-script=${ORLO_VST3_VERSION_SCRIPT}"
        "LINKER:--no-undefined"
        "LINKER:--exclude-libs,ALL"
        # Hosts refuse modules that ask for an executable stack (static archives without a
        # stack note, such as AngelScript's, would otherwise ask for one).
        "LINKER:-z,noexecstack")
    set_property(TARGET ${target} PROPERTY ORLO_VST3_BUNDLE "${bundle}")
    if(ARG_DATA)
        set(data "${bundle}/Contents/x86_64-linux/${ARG_NAME} data")
        # Copied afresh each build so that files removed from the source do not linger.
        add_custom_command(TARGET ${target} POST_BUILD
            COMMAND "${CMAKE_COMMAND}" -E rm -rf "${data}"
            COMMAND "${CMAKE_COMMAND}" -E copy_directory "${ARG_DATA}" "${data}"
            VERBATIM)
    endif()
    if(ARG_INSTALL)
        install(DIRECTORY "${bundle}" DESTINATION "$ENV{HOME}/.vst3" USE_SOURCE_PERMISSIONS)
    endif()
endfunction()

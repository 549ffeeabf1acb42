# What stays out of the unity batches (ORLO_UNITY_BUILD), for the folders whose own CMakeLists.txt
# does not say so itself. Included at the end of the top-level CMakeLists.txt, once every target
# exists; paths are relative to the source tree.

# Targets whose files share many file-scope names (none at present: see the batches below).
set(ORLO_UNITY_OFF_TARGETS)

# Batches chosen by hand, "<target>: <file> <file> ...", for files that clash with others of their
# target but not with the files named with them (the win32 controls' colours and metrics; test files
# that clash with the usual batches; the skin tests that keep their own message-box recorder apart
# from those that use the shared one). Found by compiling candidate batches with -fsyntax-only. A target with such batches puts its other files in batches of
# its usual size; files added to it later join those.
set(ORLO_UNITY_BATCHES
    "orlo_win32: win32/bitmap_files.cpp win32/button_control.cpp win32/cairo_bridge.cpp win32/clipboard.cpp
     win32/color_dialog.cpp win32/common_controls.cpp win32/cursor_files.cpp win32/drag_drop.cpp"
    "orlo_win32: win32/combo_box.cpp win32/dialog_template.cpp win32/edit_control.cpp win32/foreign_windows.cpp
     win32/gdi.cpp win32/golden_pictures.cpp win32/keyboard_layout.cpp win32/message_box.cpp"
    "orlo_win32: win32/menu.cpp win32/message_queue.cpp win32/platform/font_backend_fontconfig.cpp
     win32/platform/key_symbols_xkb.cpp win32/platform/window_backend_offscreen.cpp
     win32/platform/window_backend_x11.cpp win32/platform/x11_clipboard.cpp win32/platform/xdnd_x11.cpp"
    "orlo_win32: win32/scroll_bar.cpp win32/standard_controls.cpp win32/tab_control.cpp win32/text_drawing.cpp
     win32/thread_watches.cpp win32/wgl.cpp win32/window_input.cpp win32/window_painting.cpp"
    "orlo_win32: win32/tooltip_control.cpp win32/window_tree.cpp"
    "core_tests: tests/core/connect_commands_test.cpp tests/core/ref_count_test.cpp
     tests/core/value_holders_test.cpp tests/core/xml_data_object_test.cpp"
    "datamodel_tests: tests/datamodel/custom_property_files_test.cpp
     tests/datamodel/model_value_serializers_test.cpp tests/datamodel/persistency_policy_test.cpp
     tests/datamodel/product_description_test.cpp"
    "gui_tests: tests/gui/light_widget_test.cpp tests/gui/widget_test.cpp tests/gui/window_facade_test.cpp"
    "gui_tests: tests/gui/ole_drag_drop_test.cpp tests/gui/window_classes_test.cpp"
    "math_tests: tests/math/compositions_test.cpp tests/math/conditional_functions_test.cpp"
    "math_tests: tests/math/function_registry_test.cpp tests/math/functions_library_test.cpp"
    "system_tests: tests/system/object_clipboard_test.cpp tests/system/special_folders_test.cpp"
    "win32_tests: tests/win32/message_box_test.cpp tests/win32/wgl_test.cpp"
    "win32_tests: tests/win32/standard_controls_test.cpp tests/win32/menu_test.cpp"
    "win32_x11_tests: tests/win32/x11_clipboard_test.cpp tests/win32/xdnd_test.cpp"
    "plugin_tests: tests/audio/plugin/midi_controller_test.cpp tests/audio/plugin/plugin_state_test.cpp"
    "guicontrols_tests: tests/gui/controls/drop_down_list_test.cpp
     tests/gui/controls/fine_edit_dialog_test.cpp"
    "guicontrols_tests: tests/gui/controls/push_button_test.cpp
     tests/gui/controls/template_message_box_test.cpp"
    "guiwidgets_tests: tests/datamodel/guiwidgets/colour_scale_test.cpp
     tests/datamodel/guiwidgets/image_knob_x11_test.cpp
     tests/datamodel/guiwidgets/invisible_widgets_test.cpp"
    "appui_tests: tests/appengine/ui/about_dialog_test.cpp tests/appengine/ui/controls_render_test.cpp
     tests/appengine/ui/skin_render_test.cpp tests/appengine/ui/skin_smoke_test.cpp
     tests/appengine/ui/subskin_test.cpp tests/appengine/ui/text_attributes_test.cpp
     tests/appengine/ui/widget_builders_test.cpp tests/appengine/ui/window_controller_test.cpp
     tests/scripting/sanitizer_suppressions.cpp"
    "appui_tests: tests/appengine/ui/canvas_builder_test.cpp tests/appengine/ui/input_wrappers_test.cpp
     tests/appengine/ui/layout_containers_test.cpp tests/appengine/ui/pad_text_builders_test.cpp
     tests/appengine/ui/param_control_builders_test.cpp tests/appengine/ui/skin_3d_views_test.cpp
     tests/appengine/ui/skin_curve_views_test.cpp tests/appengine/ui/skin_drag_drop_test.cpp
     tests/appengine/ui/skin_elements_test.cpp tests/appengine/ui/skin_end_to_end_test.cpp
     tests/appengine/ui/skin_host_test.cpp tests/appengine/ui/skin_menus_test.cpp
     tests/appengine/ui/text_image_builders_test.cpp tests/appengine/ui/widget_attributes_test.cpp
     tests/appengine/ui/widget_connections_test.cpp")

# Single files that define a file-scope name (a constant, helper or test fixture in an anonymous
# namespace) that a file batched before them also defines.
set(ORLO_UNITY_OFF_FILES
    bench/appengine/skin_load_bench.cpp
    bench/appengine/skin_views_menus_bench.cpp
    bench/products/wah/wah_plugin_bench.cpp
    # cpp-httplib brings <resolv.h>, whose `_res` macro breaks Eigen in a later file of the batch.
    appengine/modelactions/load_url_action.cpp
    tests/appengine/modelactions/load_url_action_test.cpp
    appengine/model/model_root_handlers.cpp
    appengine/skin/load_report.cpp
    appengine/skin/skin_parser.cpp
    appengine/skin/skin_parser_directives.cpp
    appengine/skin/template_parser.cpp
    formats/vst3/plugin/midi_conversion.cpp
    tests/appengine/actions/shell_actions_test.cpp
    tests/appengine/skin/skin_parser_test.cpp
    tests/appengine/ui/window_builders_test.cpp
    tests/audio/dsp/audio_stream_test.cpp
    tests/audio/midi/midi_messages_test.cpp
    tests/audio/plugin/mt_capture_factories_test.cpp
    tests/audio/plugin/plugin_internals_test.cpp
    tests/datamodel/custom_property_info_test.cpp
    tests/datamodel/guiwidgets/linear_meters_test.cpp
    tests/datamodel/guiwidgets/scratch_pads_test.cpp
    tests/formats/vst3/host/plugin_module_test.cpp
    tests/formats/vst3/plugin/state_test.cpp
    tests/gui/controls/text_edit_box_test.cpp
    tests/gui/dialogs/color_dialog_test.cpp
    tests/gui/text_drawer_test.cpp
    tests/math/swept_values_test.cpp
    # Includes the script engine's internal headers, whose macros break the standard headers after it.
    tests/scripting/jit/compiler_test.cpp
    tests/scripting/libraries_test.cpp
    tests/win32/color_dialog_test.cpp
    tests/win32/combo_box_test.cpp
    tests/win32/common_controls_test.cpp)

if(ORLO_UNITY_BUILD)
    foreach(target IN LISTS ORLO_UNITY_OFF_TARGETS)
        if(TARGET ${target})
            set_target_properties(${target} PROPERTIES UNITY_BUILD OFF)
        endif()
    endforeach()
    # Only folders this tree added (the race-checking tree leaves most test folders out).
    get_property(added_dirs GLOBAL PROPERTY ORLO_TARGET_DIRS)
    foreach(file IN LISTS ORLO_UNITY_OFF_FILES)
        get_filename_component(dir "${PROJECT_SOURCE_DIR}/${file}" DIRECTORY)
        if(dir IN_LIST added_dirs)
            set_source_files_properties("${PROJECT_SOURCE_DIR}/${file}" DIRECTORY "${dir}"
                                        PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
        endif()
    endforeach()

    # The batches by hand, then every other file of their targets in batches of the usual size.
    set(grouped_targets)
    set(index 0)
    foreach(batch IN LISTS ORLO_UNITY_BATCHES)
        string(REGEX MATCH "^([^:]+):(.*)$" matched "${batch}")
        set(target "${CMAKE_MATCH_1}")
        separate_arguments(files UNIX_COMMAND "${CMAKE_MATCH_2}")
        if(NOT TARGET ${target})
            continue()
        endif()
        list(TRANSFORM files PREPEND "${PROJECT_SOURCE_DIR}/")
        set_source_files_properties(${files} TARGET_DIRECTORY ${target} PROPERTIES UNITY_GROUP "chosen_${index}")
        math(EXPR index "${index} + 1")
        list(APPEND grouped_targets ${target})
    endforeach()
    list(REMOVE_DUPLICATES grouped_targets)
    foreach(target IN LISTS grouped_targets)
        get_target_property(dir ${target} SOURCE_DIR)
        get_target_property(sources ${target} SOURCES)
        get_target_property(size ${target} UNITY_BUILD_BATCH_SIZE)
        set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
        set(count 0)
        foreach(source IN LISTS sources)
            if(NOT source MATCHES "\\.(cpp|c)$")
                continue()
            endif()
            get_filename_component(source "${source}" ABSOLUTE BASE_DIR "${dir}")
            get_source_file_property(group "${source}" TARGET_DIRECTORY ${target} UNITY_GROUP)
            get_source_file_property(skip "${source}" TARGET_DIRECTORY ${target} SKIP_UNITY_BUILD_INCLUSION)
            if(group OR skip)
                continue()
            endif()
            math(EXPR batch "${count} / ${size}")
            set_source_files_properties("${source}" TARGET_DIRECTORY ${target} PROPERTIES UNITY_GROUP "batch_${batch}")
            math(EXPR count "${count} + 1")
        endforeach()
    endforeach()
endif()

# cmake -DMODULE=<built module> -P check_module_registrations.cmake
#
# Reads the registrations that the built module's start-up makes from its symbol table (one
# "registered" flag per class registered with the object registry; hidden, but in the table of an
# unstripped build): fails unless there are all 98 of them, the VST 2 and VST 3 property values
# and file loaders among them, and the table of hosting skin action types is filled.
cmake_policy(SET CMP0057 NEW)
# The whole table is tens of megabytes: grep keeps the lines wanted.
execute_process(COMMAND nm -C "${MODULE}"
                COMMAND grep -E "Orlo::Runtime::TStaticFactory<.*>::registered$|g_hostingActions$"
                OUTPUT_VARIABLE symbols RESULTS_VARIABLE statuses)
if(NOT statuses STREQUAL "0;0")
    message(FATAL_ERROR "nm failed on ${MODULE}")
endif()
string(REGEX MATCHALL "[^\n]*Orlo::Runtime::TStaticFactory<[^\n]*>::registered\n" lines "${symbols}")
set(flags)
foreach(line IN LISTS lines)
    if(NOT line MATCHES "guard variable")
        string(REGEX REPLACE "^[0-9a-f]* [A-Za-z] " "" flag "${line}")
        string(STRIP "${flag}" flag)
        list(APPEND flags "${flag}")
    endif()
endforeach()
list(REMOVE_DUPLICATES flags)
list(LENGTH flags count)
set(failed "")
if(NOT count EQUAL 98)
    string(APPEND failed "the module registers ${count} classes, not 98\n")
endif()
foreach(pair
        "VSTHost::CVSTPluginPropertyValue, Orlo::Audio::PluginHost::IAudioPluginPropertyValue"
        "VSTHost::CVSTPluginPropertyValue, Orlo::DataModel::Objects::IDynamicPropertyValue"
        "VSTHost::CVSTPluginPropertyLoader, Orlo::DataModel::Objects::IDynamicPropertyValueLoader"
        "VST3Host::CVST3PluginPropertyValue, Orlo::Audio::PluginHost::IAudioPluginPropertyValue"
        "VST3Host::CVST3PluginPropertyValue, Orlo::DataModel::Objects::IDynamicPropertyValue"
        "VST3Host::CVST3PluginPropertyLoader, Orlo::DataModel::Objects::IDynamicPropertyValueLoader"
        "PluginHost::CBuiltInPluginPropertyValue, Orlo::Audio::PluginHost::IAudioPluginPropertyValue"
        "PluginHost::CBuiltInPluginPropertyValue, Orlo::DataModel::Objects::IDynamicPropertyValue"
        "PluginHost::CParamsMappingTable, Orlo::DataModel::Objects::IDynamicPropertyValue"
        "MIDI::CMIDIRoutingTable, Orlo::DataModel::Objects::IDynamicPropertyValue")
    if(NOT "Orlo::Runtime::TStaticFactory<Orlo::Audio::${pair}>::registered" IN_LIST flags)
        string(APPEND failed "not registered: ${pair}\n")
    endif()
endforeach()
if(NOT symbols MATCHES "Orlo::Audio::Plugin::\\(anonymous namespace\\)::g_hostingActions")
    string(APPEND failed "the hosting skin action types get no makers\n")
endif()
if(failed)
    message(FATAL_ERROR "${failed}")
endif()
message(STATUS "${count} registrations")

# How long the long test programs (each shard of a sharded one) run, in seconds: wall time in the
# ASan tree on a loaded machine; only their order matters. ctest starts the costliest tests first,
# so a two-core run does not end on one long program while the other core idles. A fresh tree has
# no timing data of its own; once ctest has run, its measured times (Testing/Temporary/
# CTestCostData.txt) take over. Programs not named here cost nothing and start after these.
set(ORLO_TEST_COSTS
    plugingui_tests=90
    scripting_tests=66
    tools_tests=53
    pluginhost_vst3_tests=37
    scripting_proxies_tests=36
    appui_tests=29
    vst3plugin_tests=23
    math_tests=16
    core_tests=15
    appmodelactions_tests=15
    pluginhostactions_tests=15
    pluginhosting_tests=15
    guiwidgets_tests=12
    scriptjit_tests=11
    graphics_tests=9)

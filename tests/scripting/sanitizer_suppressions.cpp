// AngelScript comes as an uninstrumented static library: ThreadSanitizer does not see its atomic
// reference counts and garbage-collector hand-overs, so it takes objects released by the
// collector on a script thread for races. Mesa's software renderer is not instrumented either:
// the hand-overs between its rendering threads and its fences' teardown look like races. Reports
// inside the two are left out (skins draw OpenGL views and script canvases in these programs).
extern "C" const char* __tsan_default_suppressions()
{
    return "race:AngelScript::\n"
           "race:swrast_dri.so\n";
}

// Cairo and pixman are not instrumented either: a paint that reads freed pixel memory is not
// reported, and the quarantine keeps the old pixels there. Freed memory is overwritten so that
// such a paint shows in the pixels it draws.
extern "C" const char* __asan_default_options()
{
#ifdef ORLO_ASAN_STACK_USE_AFTER_RETURN
    // A pointer kept to a build's local is only seen once returned frames are not reused.
    return "max_free_fill_size=1048576:detect_stack_use_after_return=1";
#else
    return "max_free_fill_size=1048576";
#endif
}

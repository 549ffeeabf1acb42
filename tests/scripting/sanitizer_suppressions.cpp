// AngelScript comes as an uninstrumented static library: ThreadSanitizer does not see its atomic
// reference counts and garbage-collector hand-overs, so it takes objects released by the
// collector on a script thread for races. Reports inside the library are left out.
extern "C" const char* __tsan_default_suppressions()
{
    return "race:AngelScript::\n";
}

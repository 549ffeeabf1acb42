// fontconfig keeps its configuration for the life of the process (text is measured and drawn).
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

// fontconfig keeps its configuration for the life of the process (the editor measures its texts).
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

// Fontconfig keeps its configuration for the process, and Mesa part of what its software
// renderer allocates beyond the contexts that made it; only their own libraries are named.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\nleak:swrast_dri.so\nleak:libEGL_mesa.so\nleak:libglapi.so\n";
}

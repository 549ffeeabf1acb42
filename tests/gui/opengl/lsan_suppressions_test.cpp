// Mesa keeps part of what its software renderer allocates (its feedback mode's among it) beyond
// the contexts that made it; only Mesa's own libraries are named.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:swrast_dri.so\nleak:libEGL_mesa.so\nleak:libglapi.so\n";
}

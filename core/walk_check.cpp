/*
 * Ends the program over a broken container walk, after printing the container's name and, where
 * the sanitizer header is available to a checking build, a stack trace.
 */
#include "core/walk_check.h"

#include <cstdio>
#include <cstdlib>

#if defined(ORLO_CHECK_WALKS) && __has_include(<sanitizer/common_interface_defs.h>)
#include <sanitizer/common_interface_defs.h>
#define ORLO_WALK_CHECK_STACK 1
#endif

namespace Orlo::Containers {

void ReportChangedWalk(const char* name)
{
    std::fprintf(stderr, "Walk check: the %s changed while an iterator over it was in use.\n",
                 name ? name : "container");
#ifdef ORLO_WALK_CHECK_STACK
    __sanitizer_print_stack_trace();
#endif
    // abort need not flush open streams.
    std::fflush(stderr);
    std::abort();
}

} // namespace Orlo::Containers

#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

// The skin_run target's run of one input (fuzz/skin_run_fuzzer.cpp), shared with the growth
// check (fuzz/skin_growth.cpp) that times its steps. Window thread only.
namespace Orlo::AppEngine {
class CGUISkinWidget;
} // namespace Orlo::AppEngine

namespace Orlo::Fuzz {

struct SSkinRunOptions
{
    // Told as each step begins ("load", "tick", "actions", "paint", "input", "counts", "state",
    // "reload") and once the user is done ("unload"), with the skin (null before the load).
    std::function<void(const char* step, AppEngine::CGUISkinWidget* skin)> onStep;
    // Each step once: the actions run, a paint, one round of input, the counts down and up, the
    // state saved and set, a paint.
    bool brief = false;
};

// The process's set-up for skins run as a user (the window backend, openers that open nothing, the
// memory share's limit); once, before anything else makes a skin.
void SetUpSkinRunProcess();

// Choice byte: bits 0-2 a number n, the skin then runs 4 + 8n ticks (10 ms each) before the counts
// change and as many after; bit 3 the user's input; bit 4 a reload after the run; bits 5-6 how
// the user answers menus, dialogs and boxes; bit 7 OpenGL. Then the document.
void RunSkin(const uint8_t* data, std::size_t size, const SSkinRunOptions& options = {});

} // namespace Orlo::Fuzz

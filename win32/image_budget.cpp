#include "win32/image_budget.h"

#include <memory>
#include <string>

#include "core/memory_share.h"
#include "core/output_budget.h"

namespace Orlo::Win32 {

bool TakeDecodedImage(uint64_t width, uint64_t height, std::string_view name)
{
    // Divided, not multiplied: two sides near 2^32 pass 64 bits (2^31 x 2^31 x 4 wrapped to 0).
    const bool fits = width <= UINT32_MAX && height <= UINT32_MAX &&
                      (height == 0 || width <= kMaxDecodedImageBytes / 4 / height);
    const uint64_t bytes = fits ? width * height * 4 : 0;
    const std::string size = std::to_string(width) + " x " + std::to_string(height);
    if (!fits) {
        CoreUtilities::GetThreadOutput().WarnOnce("image too large\n" + size + "\n" + std::string(name),
                                                  "an image of " + size + " pixels is larger than allowed; refused");
        return false;
    }
    // Only asked here: the bitmap the decoder makes takes the bytes, and gives them back when it goes.
    const std::shared_ptr<Core::CMemoryShare> share = Core::GetThreadMemoryShare();
    const std::string what =
        name.empty() ? "an image of " + size + " pixels" : CoreUtilities::ShortenQuoted(name);
    if (share && !share->Take(bytes, what.c_str()))
        return false;
    if (share)
        share->Give(bytes);
    return true;
}

} // namespace Orlo::Win32

#include "win32/image_budget.h"

#include <string>

#include "core/output_budget.h"

namespace Orlo::Win32 {

namespace {

thread_local CImageBudget* t_imageBudget = nullptr;

} // namespace

void CImageBudget::Reset()
{
    m_used = 0;
    m_told = false;
}

bool CImageBudget::Take(uint64_t bytes)
{
    uint64_t used = m_used.load();
    do {
        if (bytes > m_total || used > m_total - bytes) {
            if (!m_told.exchange(true))
                CoreUtilities::GetThreadOutput().Warn("the images take more than " + std::to_string(m_total >> 20) +
                                                      " MiB; the rest are refused");
            return false;
        }
    } while (!m_used.compare_exchange_weak(used, used + bytes));
    return true;
}

CImageBudgetScope::CImageBudgetScope(CImageBudget* budget) : m_previous(t_imageBudget)
{
    t_imageBudget = budget;
}

CImageBudgetScope::~CImageBudgetScope()
{
    t_imageBudget = m_previous;
}

bool TakeDecodedImage(uint64_t width, uint64_t height, std::string_view name)
{
    // Divided, not multiplied: two sides near 2^32 pass 64 bits (2^31 x 2^31 x 4 wrapped to 0).
    const bool fits = width <= UINT32_MAX && height <= UINT32_MAX &&
                      (height == 0 || width <= kMaxDecodedImageBytes / 4 / height);
    const uint64_t bytes = fits ? width * height * 4 : 0;
    if (!fits) {
        const std::string size = std::to_string(width) + " x " + std::to_string(height);
        CoreUtilities::GetThreadOutput().WarnOnce("image too large\n" + size + "\n" + std::string(name),
                                                  "an image of " + size + " pixels is larger than allowed; refused");
        return false;
    }
    return !t_imageBudget || t_imageBudget->Take(bytes);
}

} // namespace Orlo::Win32

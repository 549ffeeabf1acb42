#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>

// What decoding an image file may allocate, checked from its header before anything is made:
// each picture at most kMaxDecodedImageBytes as 32-bit pixels, and while a CImageBudgetScope lives
// on a thread, every picture decoded there also counts against that budget (all of a skin's
// images). A file's compressed size says nothing about the bitmap it makes. Any thread.
namespace Orlo::Win32 {

constexpr uint64_t kMaxDecodedImageBytes = uint64_t(128) << 20;
constexpr uint64_t kSkinImageBudgetBytes = uint64_t(256) << 20;

class CImageBudget final
{
public:
    explicit CImageBudget(uint64_t bytes = kSkinImageBudgetBytes) : m_total(bytes) {}
    CImageBudget(const CImageBudget&) = delete;
    CImageBudget& operator=(const CImageBudget&) = delete;

    // Starts over: a new load of the skin.
    void Reset();
    uint64_t GetUsed() const { return m_used.load(); }
    // Takes bytes when they fit; the first refusal is told through the thread's output budget.
    bool Take(uint64_t bytes);

private:
    const uint64_t m_total;
    std::atomic<uint64_t> m_used{0};
    std::atomic<bool> m_told{false};
};

// Pictures decoded on this thread while the scope lives count against budget (null: none).
class CImageBudgetScope final
{
public:
    explicit CImageBudgetScope(CImageBudget* budget);
    ~CImageBudgetScope();
    CImageBudgetScope(const CImageBudgetScope&) = delete;
    CImageBudgetScope& operator=(const CImageBudgetScope&) = delete;

private:
    CImageBudget* m_previous;
};

// True when a picture of width x height may be decoded now (its 32-bit bitmap within the bound and
// the thread's budget, which it then counts against); a refusal is told through the thread's
// output budget, once per picture (name: its file).
bool TakeDecodedImage(uint64_t width, uint64_t height, std::string_view name = {});

} // namespace Orlo::Win32

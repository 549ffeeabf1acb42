/*
 * Drives a hosted effect's editor through dispatcher calls and keeps its size in one atomic word.
 * Opening first closes any earlier editor, then reads the rectangle before and after effEditOpen.
 * Polled rectangles and the effect's own requests meet in UpdateSize; closing resets the size to
 * zero.
 */
#include "audio/pluginhost/vst2/vst_editor_adapter.h"

#include <algorithm>

#include "audio/pluginhost/vst2/vst_plugin_call.h"

namespace Orlo::Audio::VSTHost {

namespace {

uint64_t Pack(int width, int height)
{
    // The inner casts keep a negative height from sign-extending into the width half; 800 by 600
    // packs as 0x0000032000000258.
    return (uint64_t(uint32_t(width)) << 32) | uint32_t(height);
}

} // namespace

CVSTEditorAdapter::CVSTEditorAdapter(Vst2::AEffect* effect) : m_effect(effect) {}

CVSTEditorAdapter::~CVSTEditorAdapter()
{
    // May still dispatch effEditClose, so the effect must outlive this adapter.
    Close();
}

Core::C2DSize CVSTEditorAdapter::GetSize() const
{
    const uint64_t packed = m_size.load();
    return Core::C2DSize(int(packed >> 32), int(packed & 0xffffffffu));
}

void CVSTEditorAdapter::UpdateSize(int width, int height)
{
    width = std::clamp(width, 0, kMaxSide);
    height = std::clamp(height, 0, kMaxSide);
    // Swapping and comparing in one step means a poll that finds the same size again raises no
    // event.
    if (m_size.exchange(Pack(width, height)) != Pack(width, height))
        m_sizeChanged.Notify();
}

void CVSTEditorAdapter::ReadRect()
{
    Vst2::ERect* rect = nullptr;
    SafeDispatch(m_effect, Vst2::effEditGetRect, 0, 0, &rect);
    if (rect)
        UpdateSize(int(rect->right) - int(rect->left), int(rect->bottom) - int(rect->top));
}

bool CVSTEditorAdapter::Open(void* parent)
{
    Close();
    ReadRect();
    bool threw = false;
    std::string what;
    m_openError.clear();
    SafeDispatch(m_effect, Vst2::effEditOpen, 0, 0, parent, 0.0f, &threw, &what);
    // An editor that threw while opening is not open: no close, no idle.
    if (threw) {
        m_openError = "effEditOpen threw an exception" + (what.empty() ? std::string() : ": " + what);
        UpdateSize(0, 0);
        return false;
    }
    // Doubles as the open flag: Close sends effEditClose only once this is set.
    m_parent = parent;
    ReadRect();
    return true;
}

void CVSTEditorAdapter::Close()
{
    if (m_parent) {
        SafeDispatch(m_effect, Vst2::effEditClose);
        m_parent = nullptr;
    }
    UpdateSize(0, 0);
}

void CVSTEditorAdapter::Idle()
{
    SafeDispatch(m_effect, Vst2::effIdle);
    SafeDispatch(m_effect, Vst2::effEditIdle);
    if (m_pollRect)
        ReadRect();
}

void CVSTEditorAdapter::OnPluginSizeWindow(int width, int height)
{
    UpdateSize(width, height);
}

} // namespace Orlo::Audio::VSTHost

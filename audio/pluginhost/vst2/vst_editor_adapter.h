#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "audio/pluginhost/hosted_plugin.h"
#include "audio/pluginhost/vst2/vst2_abi.h"
#include "core/event_provider.h"

namespace Orlo::Audio::VSTHost {

// The editor of a hosted VST 2 effect. Its size comes from effEditGetRect (polled on idle until
// the effect says it resizes itself) and from the effect's size requests, which may arrive on
// any thread: the size is stored atomically and the size-changed event is thread-safe, so the
// window that listens moves the resize to its own thread.
class CVSTEditorAdapter final : public Plugin::IPluginEditor
{
public:
    // Sides beyond this are taken as this.
    static constexpr int kMaxSide = 16384;

    explicit CVSTEditorAdapter(Vst2::AEffect* effect);
    ~CVSTEditorAdapter() override;
    CVSTEditorAdapter(const CVSTEditorAdapter&) = delete;
    CVSTEditorAdapter& operator=(const CVSTEditorAdapter&) = delete;

    // From the host callback: the effect's own size request, and its "sizeWindow" question.
    void OnPluginSizeWindow(int width, int height);
    void StopRectPolling() { m_pollRect = false; }
    bool IsPollingRect() const { return m_pollRect.load(); }
    bool IsOpen() const { return m_parent != nullptr; }

    // IPluginEditor
    Core::C2DSize GetSize() const override;
    Core::IEventProvider* GetSizeChangedEvent() override { return &m_sizeChanged; }
    // parent: the native window (on X11 the window id) the effect opens its editor in.
    bool Open(void* parent) override;
    const char* GetOpenError() const override { return m_openError.c_str(); }
    void Close() override;
    bool SetScaleFactor(double) override { return false; }
    void Idle() override;

private:
    void UpdateSize(int width, int height);
    void ReadRect();

    std::atomic<bool> m_pollRect{true};
    Vst2::AEffect* m_effect;
    System::CMTEventProvider m_sizeChanged;
    // Width in the high half, height in the low one.
    std::atomic<uint64_t> m_size{0};
    void* m_parent = nullptr;
    std::string m_openError;
};

} // namespace Orlo::Audio::VSTHost

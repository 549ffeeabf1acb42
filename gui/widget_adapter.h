#pragma once

#include <cstddef>

#include "core/command.h"
#include "gui/widget_base.h"
#include "system/locked_command_list.h"

// Any window seen as a widget: adapters over windows the framework did not create (the host's
// window, foreign children), the single lookup from a handle to its widget, and the iterator
// over a widget's child windows. GUI thread, except the adapter registry's lock.
namespace Orlo::GUI {

// A thread invoker over a hidden window of its own, owned by another window. Setting the owner
// to null destroys the hidden window (so does the destructor, on the window's thread); an owner
// given while a hidden window exists changes nothing, and one given after a null makes a new one.
class CWin32ThreadInvoker final : public CWin32ThreadInvokerBase
{
public:
    explicit CWin32ThreadInvoker(HWND owner);
    ~CWin32ThreadInvoker() override;

    void SetOwner(HWND owner);

private:
    static LRESULT HiddenWindowProc(HWND window, Win32::UINT message, WPARAM wParam, LPARAM lParam);
    void DestroyHiddenWindow();
};

// An adapter's clean-up at module unload (its Execute) gives its window back as it was.
class IObjectAdapter : public virtual Core::ICommand
{
public:
    virtual void Detach() = 0;
    void Execute() override { Detach(); }
};

// Every live adapter, in the order they were made. At module unload the adapters still listed
// are detached (their windows go back to how they were) and deleted.
class CObjectAdapterRegistry final
{
public:
    void Add(IObjectAdapter* adapter) { m_adapters.Add(adapter); }
    void Remove(IObjectAdapter* adapter) { m_adapters.Remove(adapter); }
    // Detached adapters no longer touch their windows, so their destructors find nothing to do.
    void ReleaseAll() { m_adapters.ExecuteAll(); }
    size_t GetCount() { return static_cast<size_t>(m_adapters.GetCount()); }

private:
    System::CLockedCommandList m_adapters; // runs what it holds when destroyed
};
CObjectAdapterRegistry& GetObjectAdapterRegistry();

// Gives a window the native widget behaviour by subclassing it in place. It deletes itself after
// the window's WM_NCDESTROY, once no handler of it is running; nobody else deletes it.
class CWidgetAdapter final : public CWidgetBase, public IObjectAdapter
{
public:
    explicit CWidgetAdapter(HWND window);
    ~CWidgetAdapter() override;

    void ProcessNativeEvent(INativeEvent& event) override;
    System::IThreadInvoker* GetThreadInvoker() override { return &m_adapterInvoker; }

    // IObjectAdapter
    void Detach() override;

private:
    CWin32ThreadInvoker m_adapterInvoker;
    bool m_destroyed = false;
    int m_depth = 0;
};

// The framework widget of a window, or a new adapter over a window of nobody's; null for a null
// handle or a handle that is not a window. The caller does not own the result.
CWidgetBase* GetWidgetForWindow(HWND window);

// The widgets of a widget's child windows from the bottom of the z-order up; wrapAll also yields
// foreign windows (through adapters). A child destroyed meanwhile ends the walk.
class CWidgetIterator final : public Containers::IIterator<IWidget>
{
public:
    CWidgetIterator(const IWidget& parent, bool wrapAll) : m_parent(parent), m_wrapAll(wrapAll) {}

    bool IsDone() const override { return m_current == nullptr; }
    void Reset() override { m_current = nullptr; }
    void First() override;
    void Next() override;
    const IWidget* GetValue() const override { return m_current; }
    IWidget* GetValue() override { return m_current; }

private:
    void WalkFrom(HWND window);

    const IWidget& m_parent;
    CWidgetBase* m_current = nullptr;
    bool m_wrapAll;
};

} // namespace Orlo::GUI

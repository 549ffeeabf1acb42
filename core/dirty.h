#pragma once

namespace Orlo::Core {

// A modified flag, mostly kept in collections of change flags read by another side.
class IDirty
{
public:
    virtual bool IsDirty() const = 0;
    virtual void ClearDirty() = 0;
    virtual void SetDirty() = 0;
    virtual ~IDirty() = default;
};

class CDirty : public IDirty
{
public:
    explicit CDirty(bool dirty = false) : m_dirty(dirty) {}
    CDirty(const CDirty&) = default;
    CDirty& operator=(const CDirty&) = default;

    // IDirty
    bool IsDirty() const override { return m_dirty; }
    void ClearDirty() override { m_dirty = false; }
    void SetDirty() override { m_dirty = true; }

private:
    bool m_dirty;
};

} // namespace Orlo::Core

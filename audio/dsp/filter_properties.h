#pragma once

#include <span>
#include <vector>

#include "audio/dsp/params_values.h"
#include "core/collections.h"
#include "core/dirty.h"
#include "core/ref_count.h"

namespace Orlo::Math {
class IFunction;
class IBinaryFunction;
} // namespace Orlo::Math

namespace Orlo::DataModel::Objects {
class IDynamicPropertyValue;
} // namespace Orlo::DataModel::Objects

namespace Orlo::Audio::DSP {

class IFilter;

// Value kinds, numbered alike in every record: item i of a kind matches description i of the
// filter's input list of that kind.
enum EValueKind : int
{
    kKindParams = 0,
    kKindStrings = 1,
    kKindCurves = 2,
    kKindSurfaces = 3,
    kKindCustomProperties = 4,
    kKindCount = 5
};

// Shared values travel as reference-counted items, so copying a record copies pointers. A slot
// that holds no value reads as null.
using IStringItem = Core::IRefCountItem<const char*>;
using ICurveItem = Core::IRefCountItem<const Math::IFunction&>;
using ISurfaceItem = Core::IRefCountItem<const Math::IBinaryFunction&>;
using ICustomPropertyItem = Core::IRefCountItem<const DataModel::Objects::IDynamicPropertyValue&>;

// A filter's input values of all five kinds with a change flag per item.
class IConstFilterProperties
{
public:
    virtual const Containers::IConstValueVector<double>& GetParamsValues() const = 0;
    virtual const Containers::IConstValueVector<IStringItem*>& GetStringsValues() const = 0;
    virtual const Containers::IConstValueVector<ICurveItem*>& GetCurvesValues() const = 0;
    virtual const Containers::IConstValueVector<ISurfaceItem*>& GetSurfacesValues() const = 0;
    virtual const Containers::IConstValueVector<ICustomPropertyItem*>& GetCustomPropertiesValues() const = 0;
    // kind 0 to 4.
    virtual const Containers::IConstVector<Core::IDirty>& GetChanges(int kind) const = 0;
    // True when an item of kind is flagged changed. Records that list their flags answer without
    // visiting every item.
    virtual bool HasChanges(int kind) const;
    // The parameter values as one plain array, for readers on the audio thread that would
    // otherwise make a call per value; empty when the record keeps them otherwise (read
    // GetParamsValues then).
    virtual std::span<const double> GetParamsArray() const { return {}; }
    virtual ~IConstFilterProperties() = default;
};

class IFilterProperties : public virtual IConstFilterProperties
{
public:
    using IConstFilterProperties::GetChanges;
    using IConstFilterProperties::GetCurvesValues;
    using IConstFilterProperties::GetCustomPropertiesValues;
    using IConstFilterProperties::GetParamsValues;
    using IConstFilterProperties::GetStringsValues;
    using IConstFilterProperties::GetSurfacesValues;

    virtual Containers::IValueVector<double>& GetParamsValues() = 0;
    // Setting an item adds a reference to it and releases the one it replaces.
    virtual Containers::IValueVector<IStringItem*>& GetStringsValues() = 0;
    virtual Containers::IValueVector<ICurveItem*>& GetCurvesValues() = 0;
    virtual Containers::IValueVector<ISurfaceItem*>& GetSurfacesValues() = 0;
    virtual Containers::IValueVector<ICustomPropertyItem*>& GetCustomPropertiesValues() = 0;
    virtual Containers::IVector<Core::IDirty>& GetChanges(int kind) = 0;
};

using CChangeFlags = CoreUtilities::TDynamicCollection<Core::CDirty, Core::IDirty>;

// A record's change flag: setting it lists its item in the record once until the record's
// ClearChanges, so that per-block readers visit the changed items instead of every flag.
class CListedChangeFlag final : public Core::IDirty
{
public:
    // IDirty
    bool IsDirty() const override { return m_dirty; }
    void ClearDirty() override { m_dirty = false; }
    void SetDirty() override
    {
        m_dirty = true;
        if (!m_listed && m_list) {
            m_listed = true;
            m_list->push_back(m_index); // within the capacity reserved for every item
        }
    }

private:
    friend class CFilterProperties;

    std::vector<int>* m_list = nullptr;
    int m_index = 0;
    bool m_dirty = false;
    bool m_listed = false;
};

using CListedChangeFlags = CoreUtilities::TDynamicCollection<CListedChangeFlag, Core::IDirty>;

// The standard record. One thread at a time; only the shared items' counts are atomic, so an
// item may sit in records of several threads and dies with its last holder. Releasing the last
// reference frees memory: the audio thread hands records back rather than emptying them.
class CFilterProperties : public virtual IFilterProperties
{
public:
    CFilterProperties() = default;
    CFilterProperties(const CFilterProperties& other);
    CFilterProperties& operator=(const CFilterProperties& other);

    // Sizes every list to the filter's input lists; existing entries stay, buffers never shrink.
    void Resize(const IFilter& filter);
    // Sizes like Resize and stores every description's default, all flagged changed.
    void SetDefaults(const IFilter& filter);
    // The items of kind flagged since the last ClearChanges, each once, in the order flagged;
    // an item cleared by itself since stays listed (test its flag).
    const std::vector<int>& GetFlaggedItems(int kind) const
    {
        return kind >= 0 && kind < kKindCount ? m_flagged[kind] : s_noItems;
    }
    // The change flag of an item listed by GetFlaggedItems, without a call through the lists.
    bool IsFlagged(int kind, int item) const { return m_changes[kind].GetVector()[item].IsDirty(); }
    // Flags item 0 <= item < count of kind 0 to 4 changed, without a call through the lists.
    void Flag(int kind, int item) { m_changes[kind].GetVector()[item].SetDirty(); }
    // Clears the listed flags only: the cost follows the changes, not the record's size. A record
    // without a flagged item, the usual one after a block, costs no call.
    void ClearChanges()
    {
        bool any = false;
        for (const std::vector<int>& list : m_flagged)
            any |= !list.empty();
        if (any)
            ClearFlagged();
    }
    // Drops every shared item (slots become null); parameter values stay.
    void ReleaseValues();

    CDynamicParamsValues& GetEditableParamsValues() { return m_params; }

    // IConstFilterProperties
    const Containers::IConstValueVector<double>& GetParamsValues() const override { return m_params; }
    const Containers::IConstValueVector<IStringItem*>& GetStringsValues() const override { return m_strings; }
    const Containers::IConstValueVector<ICurveItem*>& GetCurvesValues() const override { return m_curves; }
    const Containers::IConstValueVector<ISurfaceItem*>& GetSurfacesValues() const override { return m_surfaces; }
    const Containers::IConstValueVector<ICustomPropertyItem*>& GetCustomPropertiesValues() const override
    {
        return m_customProperties;
    }
    const Containers::IConstVector<Core::IDirty>& GetChanges(int kind) const override;
    bool HasChanges(int kind) const override;
    std::span<const double> GetParamsArray() const override
    {
        return {m_params.GetData(), std::size_t(m_params.GetVector().GetCount())};
    }

    // IFilterProperties
    Containers::IValueVector<double>& GetParamsValues() override { return m_params; }
    Containers::IValueVector<IStringItem*>& GetStringsValues() override { return m_strings; }
    Containers::IValueVector<ICurveItem*>& GetCurvesValues() override { return m_curves; }
    Containers::IValueVector<ISurfaceItem*>& GetSurfacesValues() override { return m_surfaces; }
    Containers::IValueVector<ICustomPropertyItem*>& GetCustomPropertiesValues() override
    {
        return m_customProperties;
    }
    Containers::IVector<Core::IDirty>& GetChanges(int kind) override;

private:
    CDynamicParamsValues m_params;
    Containers::TSharedValueVector<const char*> m_strings;
    Containers::TSharedValueVector<const Math::IFunction&> m_curves;
    Containers::TSharedValueVector<const Math::IBinaryFunction&> m_surfaces;
    Containers::TSharedValueVector<const DataModel::Objects::IDynamicPropertyValue&> m_customProperties;
    void BindFlags(int kind);
    void ClearFlagged();

    CListedChangeFlags m_changes[kKindCount];
    // Constant-initialized: the per-block readers pay no guard for it.
    static inline const std::vector<int> s_noItems{};
    std::vector<int> m_flagged[kKindCount];
};

} // namespace Orlo::Audio::DSP

#pragma once

#include <memory>

#include "core/event_provider.h"
#include "core/memory_share.h"
#include "datamodel/capture_object.h"
#include "datamodel/string_info.h"

namespace Orlo::DataModel {

template <> struct TCaptureObjectTraits<Objects::IConstStringInfo>
{
    using ValueType = const char*;
    using Equals = Objects::StringEquals;
    static const char* GetDefault(const Objects::IConstStringInfo& info) { return info.GetDefault(); }
};

} // namespace Orlo::DataModel

namespace Orlo::DataModel::Objects {

using ICaptureString = TICaptureObject<const char*, IConstStringInfo>;
using IConstCaptureString = TIConstCaptureObject<const char*, IConstStringInfo>;

// The single-thread string: a text of its own (a copy of what is set) with a string description.
// Texts compare byte by byte; a null text is a value of its own, different from "". Belongs to
// the thread that created it.
class CCaptureString : public virtual TCaptureObject<IConstStringInfo, CStringInfo, Core::CEventProvider>
{
public:
    // A null text starts the object with "".
    explicit CCaptureString(const char* text = nullptr);

    // Stores a copy of text without notifying; derived strings may transform it.
    virtual void StoreText(const char* text);

    // TCaptureObject
    void WriteValue(const char* text) override;

    // TIConstCaptureObject: a copy of the text, null when the value is null.
    char* GetValueText() const override;

    // TICaptureObject: the same as SetValue.
    void SetValueText(const char* text) override;
};

// A string whose text is charged to a memory share (a skin's): a text past the share is refused
// and the string keeps its value (the share tells the refusal). A script wrote a 64 MiB text to a
// string that a multiple link copied to 40 others. Belongs to the thread that created it.
class CChargedCaptureString final : public CCaptureString
{
public:
    // share: null for no limit; what names the string in the refusal.
    CChargedCaptureString(std::shared_ptr<Core::CMemoryShare> share, const char* what);

    // TCaptureObject
    void WriteValue(const char* text) override;

private:
    Core::CMemoryCharge m_charge;
};

} // namespace Orlo::DataModel::Objects

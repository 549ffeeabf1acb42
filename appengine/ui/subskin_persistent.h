#pragma once

#include <memory>
#include <string>

#include "appengine/model/model_state.h"
#include "core/command.h"
#include "core/event_provider.h"
#include "datamodel/custom_property_capture.h"
#include "datamodel/custom_property_info.h"

namespace Orlo::AppEngine {

class CGUISubSkinLightWidget;

// What a nested skin showed and its model's state, as a custom property value of the enclosing
// skin: "srcType" ("file" or "string"), "src" and "state".
class CSubSkinPersistentData final : public virtual DataModel::Objects::IDynamicPropertyValue
{
public:
    static constexpr const char* kClassId = "{C01F507E-1AD7-494C-819F-CD269B04257B}";

    CSubSkinPersistentData() = default;
    CSubSkinPersistentData(const CSubSkinPersistentData& other);
    CSubSkinPersistentData& operator=(const CSubSkinPersistentData&) = delete;

    int srcType = 0; // 0 file, 1 markup
    std::string src;
    CModelState state;

    // IDynamicObject: answers its class id with itself.
    void* GetInterface(const char* interfaceId) override;
    const void* GetInterface(const char* interfaceId) const override;
    // ISerialize, IDeSerialize
    bool SerializeTo(Serialization::IWriteDataStream& stream) const override;
    bool DeSerializeFrom(Serialization::IReadDataStream& stream) override;
    // ITypeSerializable
    const char* GetTypeId() const override { return kClassId; }
    // IDynamicPropertyValue: every assignment counts as a change.
    DataModel::Objects::IDynamicPropertyValue* Clone() const override
    {
        return new CSubSkinPersistentData(*this);
    }
    bool IsEqual(const DataModel::Objects::IDynamicPropertyValue&) const override { return false; }
};

// The custom property through which the enclosing skin's state carries a nested skin: reading it
// captures the nested model when it changed; setting it shows the value's source with its state.
// A restored file source is accepted only inside the allowed folders (the skin's folder, the
// element's root folder, those the owner adds), else the declared source is shown, with a
// warning. GUI thread only.
class CSubSkinPersistentWrapper final : public virtual DataModel::Objects::ICaptureCustomProperty,
                                        public virtual Core::IDisconnect
{
public:
    explicit CSubSkinPersistentWrapper(CGUISubSkinLightWidget& widget, Core::IMessageLog* log = nullptr);
    CSubSkinPersistentWrapper(const CSubSkinPersistentWrapper&) = delete;
    CSubSkinPersistentWrapper& operator=(const CSubSkinPersistentWrapper&) = delete;
    ~CSubSkinPersistentWrapper() override;

    // Folders a restored file source may lie in (normalised; the file must be a regular file).
    void AddAllowedFolder(const char* folder);
    DataModel::Objects::CCustomPropertyInfo& GetEditableInfo() { return m_info; }
    bool IsDirty() const { return m_dirty; }

    const DataModel::Objects::IDynamicPropertyValue& GetValue() const override;
    void SetValue(const DataModel::Objects::IDynamicPropertyValue& value) override;
    Core::IEventProvider* GetValueChangedEvent() override { return &m_valueChanged; }
    Core::IEventProvider* GetBeginCaptureEvent() override { return &m_beginCapture; }
    Core::IEventProvider* GetEndCaptureEvent() override { return &m_endCapture; }
    bool IsCaptured() const override { return m_capturing; }
    void BeginCapture() override;
    void EndCapture() override;
    const DataModel::Objects::IConstCustomPropertyInfo& GetInfo() const override { return m_info; }
    char* GetValueText() const override { return nullptr; }
    void SetValueText(const char*) override {}

    void Disconnect() override;

private:
    bool IsAllowedFile(const std::string& path) const;
    void OnSourceChanged() { m_valueChanged.Notify(); }
    void OnModelChanged();

    DataModel::Objects::CCustomPropertyInfo m_info;
    Core::CEventProvider m_valueChanged;
    Core::CEventProvider m_beginCapture;
    Core::CEventProvider m_endCapture;
    CGUISubSkinLightWidget* m_widget;
    Core::IMessageLog* m_log;
    Core::TCommand<CSubSkinPersistentWrapper> m_fileListener{this,
                                                             &CSubSkinPersistentWrapper::OnSourceChanged};
    Core::TCommand<CSubSkinPersistentWrapper> m_markupListener{this,
                                                               &CSubSkinPersistentWrapper::OnSourceChanged};
    Core::TCommand<CSubSkinPersistentWrapper> m_modelListener{this,
                                                              &CSubSkinPersistentWrapper::OnModelChanged};
    mutable CSubSkinPersistentData m_value;
    mutable bool m_dirty = true;
    bool m_applying = false;
    bool m_capturing = false;
    std::string m_declaredSource;
    std::vector<std::string> m_allowedFolders;
};

} // namespace Orlo::AppEngine

#pragma once

#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "formats/vst3/controller_interfaces.h"
#include "formats/vst3/host_interfaces.h"
#include "formats/vst3/unknown_impl.h"

// The host side's own objects: the host application handed to initialize, the attribute lists and
// messages it creates for plug-ins, and a component handler that records what a plug-in reports.
namespace Orlo::VST3 {

class CAttributeList final : public TUnknownImpl<IAttributeList>
{
public:
    // IAttributeList. Getters answer kResultFalse for a missing id or one of another kind;
    // getString fills at most sizeInBytes (with the NUL, cutting longer texts).
    tresult setInt(AttrID id, int64 value) override;
    tresult getInt(AttrID id, int64& value) override;
    tresult setFloat(AttrID id, double value) override;
    tresult getFloat(AttrID id, double& value) override;
    tresult setString(AttrID id, const TChar* string) override;
    tresult getString(AttrID id, TChar* string, uint32 sizeInBytes) override;
    tresult setBinary(AttrID id, const void* data, uint32 sizeInBytes) override;
    // The data stays valid until the id is set again or the list goes.
    tresult getBinary(AttrID id, const void*& data, uint32& sizeInBytes) override;

private:
    ~CAttributeList() override = default;

    using Value = std::variant<int64, double, std::u16string, std::vector<char>>;
    std::map<std::string, Value, std::less<>> m_values;
};

class CMessage final : public TUnknownImpl<IMessage>
{
public:
    CMessage();

    // IMessage
    FIDString getMessageID() override { return m_id.empty() ? nullptr : m_id.c_str(); }
    void setMessageID(FIDString id) override { m_id = id ? id : ""; }
    IAttributeList* getAttributes() override { return m_attributes.Get(); }

private:
    ~CMessage() override = default;

    std::string m_id;
    TPtr<CAttributeList> m_attributes;
};

// The host context plug-ins receive in initialize. Further interfaces (a run loop) can be offered
// through it with Offer.
class CHostApplication final : public TUnknownImpl<IHostApplication, IPlugInterfaceSupport>
{
public:
    explicit CHostApplication(std::string name);

    // Answers queries for the interface iid with object (which the host keeps alive).
    void Offer(const Uid& iid, FUnknown* object);

    // IHostApplication: creates CMessage (IMessage) and CAttributeList (IAttributeList); the
    // class and interface ids must both name the same one of them.
    tresult getName(String128 name) override;
    tresult createInstance(TUID cid, TUID iid, void** obj) override;
    // IPlugInterfaceSupport: the interfaces this host calls on plug-ins.
    tresult isPlugInterfaceSupported(const TUID iid) override;

private:
    ~CHostApplication() override = default;
    bool QueryMore(const char8* iid, void** obj) override;

    std::string m_name;
    std::vector<std::pair<Uid, FUnknown*>> m_offered;
};

// Records every call a plug-in makes on its component handler, with the calling thread. Any
// thread.
class CRecordingComponentHandler final : public TUnknownImpl<IComponentHandler, IComponentHandler2>
{
public:
    enum class CallKind { BeginEdit, PerformEdit, EndEdit, RestartComponent, SetDirty,
                          RequestOpenEditor, StartGroupEdit, FinishGroupEdit };
    struct Call
    {
        CallKind kind;
        ParamID id;
        ParamValue value;
        int32 flags;
        std::thread::id thread;
    };

    std::vector<Call> GetCalls() const;
    void Clear();

    // IComponentHandler
    tresult beginEdit(ParamID id) override;
    tresult performEdit(ParamID id, ParamValue valueNormalized) override;
    tresult endEdit(ParamID id) override;
    tresult restartComponent(int32 flags) override;
    // IComponentHandler2
    tresult setDirty(TBool state) override;
    tresult requestOpenEditor(FIDString name) override;
    tresult startGroupEdit() override;
    tresult finishGroupEdit() override;

private:
    ~CRecordingComponentHandler() override = default;
    tresult Record(CallKind kind, ParamID id, ParamValue value, int32 flags);

    mutable std::mutex m_mutex;
    std::vector<Call> m_calls;
};

} // namespace Orlo::VST3

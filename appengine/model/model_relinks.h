#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "appengine/model/model_lookup.h"
#include "appengine/skin/app_objects_dictionary.h"
#include "core/command.h"
#include "core/object_dictionary.h"

// Links that follow their object in and out of the model: an object a collection item publishes
// leaves the skin's dictionary when a lower count removes the item, and comes back under the same
// identifier when the count goes up again. A plain pointer taken at the link step would outlive it.
namespace Orlo::AppEngine {

// One link by identifier that can be undone and made again: the one kind of holder of an object
// found by identifier (LinkKey), since it lets go when the object leaves.
class IRelink : protected Runtime::CObjectLink
{
public:
    // Looks the object up and links it; false when there is none (reported with report).
    virtual bool Link(IObjectResolver& resolver, const char* id, bool report) = 0;
    // Lets go of the object, which is about to go.
    virtual void Unlink() = 0;
    virtual ~IRelink() = default;
};

// The relinks of one build, owned by the model built (as a disconnectable object): a link is made
// at the link step, undone when its identifier leaves the dictionary and made again when the
// identifier comes back. Disconnect stops following the dictionary (the model's teardown
// disconnects the linked objects themselves). One thread: the model's.
class CModelRelinks final : public Core::IDisconnect
{
public:
    // Borrowed: the dictionary the identifiers name, which must outlive the relinks or disconnect
    // them first.
    explicit CModelRelinks(IAppObjectsDictionary& objects);
    CModelRelinks(const CModelRelinks&) = delete;
    CModelRelinks& operator=(const CModelRelinks&) = delete;
    ~CModelRelinks() override;

    // Takes the link over; the command returned (the caller's) makes its first link at the link
    // step, failing when report is set and the object is missing.
    Core::TIReturnCommand<bool>* Watch(const char* id, std::unique_ptr<IRelink> link, bool report);

    // IDisconnect
    void Disconnect() override;

private:
    class CFirstLink;
    struct SEntry
    {
        std::unique_ptr<IRelink> link;
        bool linked = false;
        // The link step reached it: items built before it wait for it, which links in the
        // skin's order.
        bool started = false;
    };
    bool LinkEntry(SEntry& entry, const char* id, bool report);
    // The entries under id that the link step reached and that are (or are not) linked.
    std::vector<SEntry*> Entries(const char* id, bool linked);
    void OnAdded(Runtime::IConstDynamicObjectsDictionary::Entry& entry);
    void OnRemoved(Runtime::IConstDynamicObjectsDictionary::Entry& entry);

    IAppObjectsDictionary* m_objects;
    CAppObjectsResolver m_resolver;
    std::unordered_multimap<std::string, SEntry> m_links;
    Core::TArgCommand<CModelRelinks, Runtime::IConstDynamicObjectsDictionary::Entry&> m_addedListener;
    Core::TArgCommand<CModelRelinks, Runtime::IConstDynamicObjectsDictionary::Entry&> m_removedListener;
};

// A link through a setter of a pointer (null lets go): a trigger's action or event.
template <class C, class I> class TPointerRelink final : public IRelink
{
public:
    using Function = void (C::*)(I*);
    // The target is borrowed: the model that owns it owns the relinks too.
    TPointerRelink(C& target, Function function) : m_target(target), m_function(function) {}
    bool Link(IObjectResolver& resolver, const char* id, bool report) override
    {
        I* object = FindObjectById<I>(resolver, id, report, LinkKey());
        if (!object)
            return false;
        (m_target.*m_function)(object);
        return true;
    }
    void Unlink() override { (m_target.*m_function)(nullptr); }

private:
    C& m_target;
    Function m_function;
};

// A control connected by reference whose Disconnect lets go of what it was connected to.
template <class I> class TConnectRelink final : public IRelink
{
public:
    TConnectRelink(Core::TIConnect<I>& connect, Core::IDisconnect& disconnect)
        : m_connect(connect), m_disconnect(disconnect)
    {
    }
    bool Link(IObjectResolver& resolver, const char* id, bool report) override
    {
        I* object = FindObjectById<I>(resolver, id, report, LinkKey());
        if (!object)
            return false;
        m_connect.Connect(*object);
        return true;
    }
    void Unlink() override { m_disconnect.Disconnect(); }

private:
    Core::TIConnect<I>& m_connect;
    Core::IDisconnect& m_disconnect;
};

// A formula object's input named by the identifier: connected by reference, disconnected by name.
template <class C, class I> class TInputRelink final : public IRelink
{
public:
    using Connect = void (C::*)(const char*, I&);
    TInputRelink(C& target, Connect connect, const char* name)
        : m_target(target), m_connect(connect), m_name(name ? name : "")
    {
    }
    bool Link(IObjectResolver& resolver, const char* id, bool report) override
    {
        I* object = FindObjectById<I>(resolver, id, report, LinkKey());
        if (!object)
            return false;
        (m_target.*m_connect)(m_name.c_str(), *object);
        return true;
    }
    void Unlink() override { m_target.DisconnectInput(m_name.c_str()); }

private:
    C& m_target;
    Connect m_connect;
    std::string m_name;
};

// A source (or target) of a multi-link: a source comes back in its place among the others.
template <class L, class I, bool Source> class TMultiLinkRelink final : public IRelink
{
public:
    // The link is borrowed: the model that owns it owns the relinks too.
    TMultiLinkRelink(L& link, int rank) : m_link(link), m_rank(rank) {}
    bool Link(IObjectResolver& resolver, const char* id, bool report) override
    {
        I* object = FindObjectById<I>(resolver, id, report, LinkKey());
        if (!object)
            return false;
        if constexpr (Source)
            m_link.AddConnectedObject(object, m_rank);
        else
            m_link.AddObject(object);
        m_object = object;
        return true;
    }
    void Unlink() override
    {
        if constexpr (Source)
            m_link.RemoveConnectedObject(m_object);
        else
            m_link.RemoveObject(m_object);
        m_object = nullptr;
    }

private:
    L& m_link;
    int m_rank;
    I* m_object = nullptr;
};

} // namespace Orlo::AppEngine

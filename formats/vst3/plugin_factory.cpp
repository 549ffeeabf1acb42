/*
 * Keeps the classes a module offers and creates their instances for the host. Registration stores
 * each class in both an 8-bit and a UTF-16 description, so the three info queries only copy out
 * what is ready. Creation looks the class id up, calls the registered function and asks the new
 * object for the wanted interface. One mutex guards the module-wide factory pointer, shared by the
 * lookup at the end and the destructor; the class list has no lock.
 */
#include "formats/vst3/plugin_factory.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <mutex>
#include <new>

#include "formats/vst3/string128.h"
#include "core/utf_conversion.h"

namespace Orlo::VST3 {

namespace {

// Recursive: a build that fails may release its half-made factory, whose destructor locks too.
std::recursive_mutex s_moduleFactoryMutex;
CPluginFactory* s_moduleFactory = nullptr; // no reference: the host's references keep it alive

// Fills a fixed UTF-16 field. The whole field is zeroed and at most units - 1 units are copied, so
// a longer text is cut and still ends in a zero: a field of 64 takes 63. units must be at least 1.
void CopyWide(char16* target, int units, const char* utf8)
{
    std::memset(target, 0, sizeof(char16) * static_cast<size_t>(units));
    const std::u16string wide = System::ToUTF16String(utf8);
    std::memcpy(target, wide.data(), sizeof(char16) * std::min(wide.size(), static_cast<size_t>(units - 1)));
}

std::string WideToUTF8(const char16* text, int units)
{
    return ToUTF8(text, units);
}

} // namespace

CPluginFactory::CPluginFactory(const PFactoryInfo& info) : m_info(info) {}

CPluginFactory::~CPluginFactory()
{
    const std::lock_guard lock(s_moduleFactoryMutex);
    // A newer factory may already be registered by the time this one is destroyed; its pointer
    // must stay.
    if (s_moduleFactory == this)
        s_moduleFactory = nullptr;
}

bool CPluginFactory::RegisterClass(const PClassInfo2& info, CreateInstanceFunction create, void* context)
{
    // The 8-bit form is kept as given and the wide one is filled from it. Category and
    // sub-categories are 8-bit in both forms, so they are copied as bytes; the other texts are
    // converted.
    ClassEntry entry{info, {}, create, context};
    PClassInfoW& w = entry.infoW;
    std::memcpy(w.cid, info.cid, sizeof(TUID));
    w.cardinality = info.cardinality;
    std::memcpy(w.category, info.category, sizeof(w.category));
    CopyWide(w.name, PClassInfo::kNameSize, FieldText(info.name, sizeof(info.name)).c_str());
    w.classFlags = info.classFlags;
    std::memcpy(w.subCategories, info.subCategories, sizeof(w.subCategories));
    CopyWide(w.vendor, PClassInfo2::kVendorSize, FieldText(info.vendor, sizeof(info.vendor)).c_str());
    CopyWide(w.version, PClassInfo2::kVersionSize, FieldText(info.version, sizeof(info.version)).c_str());
    CopyWide(w.sdkVersion, PClassInfo2::kVersionSize, FieldText(info.sdkVersion, sizeof(info.sdkVersion)).c_str());
    return AddClass(entry);
}

bool CPluginFactory::RegisterClass(const PClassInfoW& info, CreateInstanceFunction create, void* context)
{
    // The reverse direction: the wide form is kept and the 8-bit texts are derived as UTF-8, cut
    // to their fields' sizes.
    ClassEntry entry{{}, info, create, context};
    PClassInfo2& a = entry.info2;
    std::memcpy(a.cid, info.cid, sizeof(TUID));
    a.cardinality = info.cardinality;
    std::memcpy(a.category, info.category, sizeof(a.category));
    CopyAscii(a.name, sizeof(a.name), WideToUTF8(info.name, PClassInfo::kNameSize).c_str());
    a.classFlags = info.classFlags;
    std::memcpy(a.subCategories, info.subCategories, sizeof(a.subCategories));
    CopyAscii(a.vendor, sizeof(a.vendor), WideToUTF8(info.vendor, PClassInfo2::kVendorSize).c_str());
    CopyAscii(a.version, sizeof(a.version), WideToUTF8(info.version, PClassInfo2::kVersionSize).c_str());
    CopyAscii(a.sdkVersion, sizeof(a.sdkVersion), WideToUTF8(info.sdkVersion, PClassInfo2::kVersionSize).c_str());
    return AddClass(entry);
}

bool CPluginFactory::AddClass(const ClassEntry& entry)
{
    // Both registration forms fill info2.cid before coming here, so a duplicate is found even when
    // the two classes were registered in different forms.
    if (!entry.create || FindClass(entry.info2.cid))
        return false;
    m_classes.push_back(entry);
    return true;
}

// The pointer returned points into m_classes and is good only until the next class is added, which
// may move the entries.
const CPluginFactory::ClassEntry* CPluginFactory::FindClass(FIDString cid) const
{
    if (!cid)
        return nullptr;
    for (const ClassEntry& entry : m_classes)
        if (std::memcmp(entry.info2.cid, cid, sizeof(TUID)) == 0)
            return &entry;
    return nullptr;
}

tresult CPluginFactory::getFactoryInfo(PFactoryInfo* info)
{
    if (!info)
        return kInvalidArgument;
    *info = m_info;
    return kResultOk;
}

int32 CPluginFactory::countClasses()
{
    return static_cast<int32>(m_classes.size());
}

tresult CPluginFactory::getClassInfo(int32 index, PClassInfo* info)
{
    if (!info)
        return kInvalidArgument;
    if (index < 0 || index >= countClasses())
        return kInvalidArgument;
    // The short description is a subset of PClassInfo2, so its fields are copied one by one from
    // the 8-bit form.
    const PClassInfo2& source = m_classes[static_cast<size_t>(index)].info2;
    std::memcpy(info->cid, source.cid, sizeof(TUID));
    info->cardinality = source.cardinality;
    std::memcpy(info->category, source.category, sizeof(info->category));
    std::memcpy(info->name, source.name, sizeof(info->name));
    return kResultOk;
}

tresult CPluginFactory::getClassInfo2(int32 index, PClassInfo2* info)
{
    if (!info || index < 0 || index >= countClasses())
        return kInvalidArgument;
    *info = m_classes[static_cast<size_t>(index)].info2;
    return kResultOk;
}

tresult CPluginFactory::getClassInfoUnicode(int32 index, PClassInfoW* info)
{
    if (!info || index < 0 || index >= countClasses())
        return kInvalidArgument;
    *info = m_classes[static_cast<size_t>(index)].infoW;
    return kResultOk;
}

tresult CPluginFactory::createInstance(FIDString cid, FIDString iid, void** obj)
{
    if (!obj)
        return kInvalidArgument;
    *obj = nullptr;
    const ClassEntry* entry = FindClass(cid);
    if (!entry || !iid)
        return kNoInterface;
    // Declared outside the try block so that the object outlives it for the query below.
    TPtr<FUnknown> instance;
    try {
        // Adopt takes over the reference the create function returns and adds none, so an object
        // that lacks the interface is released on return.
        instance = TPtr<FUnknown>::Adopt(entry->create(entry->context));
    } catch (const std::bad_alloc&) {
        return kOutOfMemory;
    } catch (...) { // nothing may escape into the host
        return kInternalError;
    }
    if (!instance)
        return kOutOfMemory;
    // The creation reference goes with `instance`; the caller keeps the one the query adds.
    const tresult result = instance->queryInterface(iid, obj);
    if (result != kResultOk)
        *obj = nullptr;
    // Whatever error the query gives, the host sees kNoInterface.
    return result == kResultOk ? kResultOk : kNoInterface;
}

tresult CPluginFactory::setHostContext(FUnknown* context)
{
    // Holds a reference to the context until another replaces it or the factory is destroyed.
    m_hostContext = TPtr<FUnknown>::Share(context);
    return kResultOk;
}

IPluginFactory* GetModuleFactory(BuildFactoryFunction build)
{
    const std::lock_guard lock(s_moduleFactoryMutex);
    // The pointer holds no reference, so the factory may already be on its way out. Its destructor
    // needs this same lock to clear the pointer, which keeps the object valid for this call; when
    // no reference can be added, a new factory is built.
    if (s_moduleFactory && s_moduleFactory->TryAddRef())
        return s_moduleFactory;
    try {
        // The reference that comes with the new factory passes to the caller; none is added here.
        s_moduleFactory = build ? build() : nullptr;
    } catch (...) { // called from the module's entry point: nothing may escape into the host
        s_moduleFactory = nullptr;
    }
    return s_moduleFactory;
}

} // namespace Orlo::VST3

/*
 * Declares the binary contract between a host and a plug-in module. The host resolves the entry
 * points by name, gets a factory, walks its classes by index and creates one by class id and
 * interface id. Virtual method order, field order and array sizes form a layout that separately
 * built binaries share, so changing one breaks the exchange.
 */
#pragma once

#include "formats/vst3/funknown.h"

// The module's entry points, the class factory and its records, the plug-in base and the byte
// stream through which state travels.
namespace Orlo::VST3 {

class IPluginBase : public FUnknown
{
public:
    using Base = FUnknown;
    static constexpr Uid iid = Uid::FromWords(0x22888DDB, 0x156E45AE, 0x8358B348, 0x08190625);

    // Paired with terminate: references taken from context are released there, not left to the
    // destructor.
    virtual tresult initialize(FUnknown* context) = 0;
    virtual tresult terminate() = 0;
};

struct PFactoryInfo
{
    // Bits combine with |: kLicenseCheck and kUnicode give 2 + 16 = 18. Bit 2 has no name here;
    // closing the gap would change the values after it.
    enum FactoryFlags : int32 {
        kNoFlags = 0,
        kClassesDiscardable = 1 << 0,
        kLicenseCheck = 1 << 1,
        kComponentNonDiscardable = 1 << 3,
        kUnicode = 1 << 4,
    };
    static constexpr int32 kURLSize = 256;
    static constexpr int32 kEmailSize = 128;
    static constexpr int32 kNameSize = 64;

    char8 vendor[kNameSize];
    char8 url[kURLSize];
    char8 email[kEmailSize];
    int32 flags;
};
// 64 + 256 + 128 bytes of text and 4 of flags, without padding.
static_assert(sizeof(PFactoryInfo) == 452);

struct PClassInfo
{
    enum ClassCardinality : int32 { kManyInstances = 0x7FFFFFFF };
    static constexpr int32 kCategorySize = 32;
    static constexpr int32 kNameSize = 64;

    TUID cid;
    int32 cardinality;
    char8 category[kCategorySize];
    char8 name[kNameSize];
};
// A 16-byte id, then 4 + 32 + 64.
static_assert(sizeof(PClassInfo) == 116);

struct PClassInfo2
{
    static constexpr int32 kVendorSize = 64;
    static constexpr int32 kVersionSize = 64;
    static constexpr int32 kSubCategoriesSize = 128;

    TUID cid;
    int32 cardinality;
    char8 category[PClassInfo::kCategorySize];
    char8 name[PClassInfo::kNameSize];
    uint32 classFlags;
    char8 subCategories[kSubCategoriesSize];
    char8 vendor[kVendorSize];
    char8 version[kVersionSize];
    char8 sdkVersion[kVersionSize];
};
// The first 116 bytes match PClassInfo; the rest adds 4 + 128 + 3 * 64 = 324.
static_assert(sizeof(PClassInfo2) == 440);

struct PClassInfoW
{
    TUID cid;
    int32 cardinality;
    char8 category[PClassInfo::kCategorySize];
    char16 name[PClassInfo::kNameSize];
    uint32 classFlags;
    char8 subCategories[PClassInfo2::kSubCategoriesSize];
    char16 vendor[PClassInfo2::kVendorSize];
    char16 version[PClassInfo2::kVersionSize];
    char16 sdkVersion[PClassInfo2::kVersionSize];
};
// The four char16 texts take 4 * 128 = 512 bytes and the other fields 184.
static_assert(sizeof(PClassInfoW) == 696);

class IPluginFactory : public FUnknown
{
public:
    using Base = FUnknown;
    static constexpr Uid iid = Uid::FromWords(0x7A4D811C, 0x52114A1F, 0xAED9D2EE, 0x0B43BF9F);

    virtual tresult getFactoryInfo(PFactoryInfo* info) = 0;
    virtual int32 countClasses() = 0;
    virtual tresult getClassInfo(int32 index, PClassInfo* info) = 0;
    // The parameter iid hides the class constant of that name: it selects the interface returned
    // in *obj, whose reference the caller must release.
    virtual tresult createInstance(FIDString cid, FIDString iid, void** obj) = 0;
};

// Extending by derivation keeps the inherited methods in their vtable slots, so this also serves
// callers that know only IPluginFactory.
class IPluginFactory2 : public IPluginFactory
{
public:
    using Base = IPluginFactory;
    static constexpr Uid iid = Uid::FromWords(0x0007B650, 0xF24B4C0B, 0xA464EDB9, 0xF00B2ABB);

    virtual tresult getClassInfo2(int32 index, PClassInfo2* info) = 0;
};

class IPluginFactory3 : public IPluginFactory2
{
public:
    using Base = IPluginFactory2;
    static constexpr Uid iid = Uid::FromWords(0x4555A2AB, 0xC1234E57, 0x9B122910, 0x36878931);

    virtual tresult getClassInfoUnicode(int32 index, PClassInfoW* info) = 0;
    virtual tresult setHostContext(FUnknown* context) = 0;
};

class IBStream : public FUnknown
{
public:
    using Base = FUnknown;
    static constexpr Uid iid = Uid::FromWords(0xC3BF6EA2, 0x30994752, 0x9B6BF990, 0x1EE33E9B);

    enum IStreamSeekMode : int32 { kIBSeekSet = 0, kIBSeekCur, kIBSeekEnd };

    // Fewer bytes than requested may arrive, so check numBytesRead as well as the result.
    virtual tresult read(void* buffer, int32 numBytes, int32* numBytesRead) = 0;
    virtual tresult write(void* buffer, int32 numBytes, int32* numBytesWritten) = 0;
    // mode carries an IStreamSeekMode value: pos -4 with kIBSeekEnd means four bytes before the
    // end.
    virtual tresult seek(int64 pos, int32 mode, int64* result) = 0;
    virtual tresult tell(int64* pos) = 0;
};

// The exported entry points of a module, as a host resolves them by name.
using GetFactoryProc = IPluginFactory* (*)();
using ModuleEntryProc = bool (*)(void* sharedLibraryHandle);
using ModuleExitProc = bool (*)();
inline constexpr const char8* kGetFactoryProcName = "GetPluginFactory";
inline constexpr const char8* kModuleEntryProcName = "ModuleEntry";
inline constexpr const char8* kModuleExitProcName = "ModuleExit";

// Where a bundle keeps its module on this platform, below the bundle folder.
inline constexpr const char8* kBundleModuleFolder = "Contents/x86_64-linux";

} // namespace Orlo::VST3

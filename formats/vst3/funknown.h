#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>

// Our own declarations of the VST 3 binary interface, laid out as hosts on Linux x86-64 expect
// them. Names follow the public interface so that host and plug-in code reads as documented.
// Nothing here may change size, order or alignment: every structure and result code is checked
// with static_assert.
namespace Orlo::VST3 {

using int8 = std::int8_t;
using uint8 = std::uint8_t;
using int16 = std::int16_t;
using uint16 = std::uint16_t;
using int32 = std::int32_t;
using uint32 = std::uint32_t;
using int64 = std::int64_t;
using uint64 = std::uint64_t;
using TBool = uint8;
using char8 = char;
using char16 = char16_t;
using TChar = char16;
using tresult = int32;
using FIDString = const char8*;
using TUID = char[16];
using String128 = TChar[128];
using CString = const char8*;

// Result codes as Linux hosts use them (not the COM values).
enum : tresult {
    kNoInterface = -1,
    kResultOk = 0,
    kResultTrue = kResultOk,
    kResultFalse = 1,
    kInvalidArgument = 2,
    kNotImplemented = 3,
    kInternalError = 4,
    kNotInitialized = 5,
    kOutOfMemory = 6,
};
static_assert(kNoInterface == -1 && kResultOk == 0 && kResultFalse == 1 && kInvalidArgument == 2 &&
              kNotImplemented == 3 && kInternalError == 4 && kNotInitialized == 5 &&
              kOutOfMemory == 6);

// A 16-byte identifier built from four 32-bit words. On Linux the interface is not COM-compatible:
// each word is stored most significant byte first.
struct Uid
{
    char8 bytes[16];

    static constexpr Uid FromWords(uint32 w1, uint32 w2, uint32 w3, uint32 w4)
    {
        Uid uid{};
        const uint32 words[4] = {w1, w2, w3, w4};
        for (int w = 0; w < 4; ++w)
            for (int b = 0; b < 4; ++b)
                uid.bytes[w * 4 + b] = static_cast<char8>((words[w] >> (24 - 8 * b)) & 0xFF);
        return uid;
    }
    // Compares with a raw identifier handed across the interface; null never matches.
    bool Equals(const char8* other) const { return other && std::memcmp(bytes, other, 16) == 0; }
    friend bool operator==(const Uid&, const Uid&) = default;
    void CopyTo(char8* target) const { std::memcpy(target, bytes, 16); }
};
static_assert(sizeof(Uid) == 16);

// The root of every interface. Each interface declares its identifier as `iid` and the interface
// it extends as `Base`, which the query helper of unknown_impl.h walks.
class FUnknown
{
public:
    static constexpr Uid iid = Uid::FromWords(0x00000000, 0x00000000, 0xC0000000, 0x00000046);

    virtual tresult queryInterface(const TUID iid, void** obj) = 0;
    virtual uint32 addRef() = 0;
    virtual uint32 release() = 0;

protected:
    // Objects are destroyed through release(), never deleted through an interface.
    ~FUnknown() = default;
};

// Holds one reference to an interface and releases it when it goes; empty when null.
template <class I> class TPtr
{
public:
    TPtr() = default;
    // Adopts a reference the caller already owns (what queryInterface and createInstance give).
    static TPtr Adopt(I* object)
    {
        TPtr ptr;
        ptr.m_object = object;
        return ptr;
    }
    // Shares a borrowed object: adds a reference of its own.
    static TPtr Share(I* object)
    {
        if (object)
            object->addRef();
        return Adopt(object);
    }
    // Asks another object for interface I; empty when it has none.
    template <class J> static TPtr Query(J* object)
    {
        void* result = nullptr;
        if (!object || object->queryInterface(I::iid.bytes, &result) != kResultOk)
            return {};
        return Adopt(static_cast<I*>(result));
    }
    TPtr(const TPtr& other) : m_object(other.m_object)
    {
        if (m_object)
            m_object->addRef();
    }
    TPtr(TPtr&& other) noexcept : m_object(other.m_object) { other.m_object = nullptr; }
    TPtr& operator=(TPtr other) noexcept
    {
        std::swap(m_object, other.m_object);
        return *this;
    }
    ~TPtr() { Reset(); }

    void Reset()
    {
        if (m_object)
            m_object->release();
        m_object = nullptr;
    }
    I* Get() const { return m_object; }
    I* operator->() const { return m_object; }
    explicit operator bool() const { return m_object != nullptr; }

private:
    I* m_object = nullptr;
};

} // namespace Orlo::VST3

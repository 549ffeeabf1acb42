#include "core/memory_share.h"

#include <cstring>
#include <utility>

#include "core/data_stream.h"
#include "core/message_log.h"

namespace Orlo::Core {

namespace {

std::atomic<uint64_t> g_defaultLimit{CMemoryShare::kDefaultLimit};

thread_local const std::shared_ptr<CMemoryShare>* t_threadShare = nullptr;

// What a nested object costs besides its values: its allocation and bookkeeping.
constexpr uint64_t kObjectBytes = 64;

class CByteCounter final : public virtual Serialization::IWriteDataStream
{
public:
    uint64_t GetBytes() const { return m_bytes; }

    bool WriteObject(const char*, const Serialization::ISerialize& object) override
    {
        m_bytes += kObjectBytes;
        return object.SerializeTo(*this);
    }
    bool WriteData(const char*, const void*, size_t size) override { return Add(size); }
    bool WriteString(const char*, const char* text) override { return Add(text ? std::strlen(text) + 1 : 0); }
    bool WriteDouble(const char*, const double&) override { return Add(sizeof(double)); }
    bool WriteFloat(const char*, const float&) override { return Add(sizeof(float)); }
    bool WriteInt64(const char*, const int64_t&) override { return Add(sizeof(int64_t)); }
    bool WriteInt(const char*, const int32_t&) override { return Add(sizeof(int32_t)); }
    bool WriteBool(const char*, const bool&) override { return Add(sizeof(bool)); }
    const Containers::IConstNamedAttributes* GetContext() const override { return nullptr; }

private:
    bool Add(uint64_t bytes)
    {
        m_bytes += bytes;
        return true;
    }

    uint64_t m_bytes = 0;
};

} // namespace

void CMemoryShare::SetDefaultLimit(uint64_t bytes)
{
    g_defaultLimit.store(bytes);
}

uint64_t CMemoryShare::GetDefaultLimit()
{
    return g_defaultLimit.load();
}

void CMemoryShare::Refuse(const char* what)
{
    m_refused.store(true);
    if (m_log && !m_told && std::this_thread::get_id() == m_thread) {
        m_told = true;
        const std::string text = std::string(what ? what : "") +
                                 ": refused, the skin's objects would take more than " +
                                 std::to_string(m_limit >> 20) + " MiB of memory";
        m_log->Log(0, text.c_str(), 0);
    }
}

bool CMemoryShare::Take(uint64_t bytes, const char* what)
{
    uint64_t used = m_used.load();
    do {
        if (bytes > m_limit || used > m_limit - bytes) {
            Refuse(what);
            return false;
        }
    } while (!m_used.compare_exchange_weak(used, used + bytes));
    return true;
}

bool CMemoryShare::Force(uint64_t bytes, const char* what)
{
    if (m_used.fetch_add(bytes) + bytes <= m_limit)
        return true;
    Refuse(what);
    return false;
}

void CMemoryShare::Give(uint64_t bytes)
{
    m_used.fetch_sub(bytes);
}

void CMemoryCharge::Open(std::shared_ptr<CMemoryShare> share, const char* what)
{
    if (m_share)
        m_share->Give(m_held);
    m_held = 0;
    m_share = std::move(share);
    m_what = what ? what : "";
}

bool CMemoryCharge::Take(uint64_t bytes)
{
    if (m_share && !m_share->Take(bytes, m_what.c_str()))
        return false;
    m_held += bytes;
    return true;
}

void CMemoryCharge::Give(uint64_t bytes)
{
    bytes = bytes < m_held ? bytes : m_held;
    if (m_share)
        m_share->Give(bytes);
    m_held -= bytes;
}

CMemoryShareScope::CMemoryShareScope(std::shared_ptr<CMemoryShare> share)
    : m_share(std::move(share)), m_previous(t_threadShare)
{
    t_threadShare = &m_share;
}

CMemoryShareScope::~CMemoryShareScope()
{
    t_threadShare = m_previous;
}

std::shared_ptr<CMemoryShare> GetThreadMemoryShare()
{
    return t_threadShare ? *t_threadShare : nullptr;
}

uint64_t CountStoredBytes(const Serialization::ISerialize& object)
{
    CByteCounter counter;
    object.SerializeTo(counter);
    return counter.GetBytes();
}

} // namespace Orlo::Core

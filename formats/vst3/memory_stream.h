#pragma once

#include <string>
#include <vector>

#include "formats/vst3/base_interfaces.h"
#include "formats/vst3/unknown_impl.h"

namespace Orlo::VST3 {

// A growable byte stream in memory: what hosts hand getState/setState. A write limit makes writes
// beyond it short (kResultFalse with the bytes that fitted): it bounds what a hosted plug-in's
// getState may make the host keep, also after a seek past it, and tests callers' handling of full
// streams. One thread at a time.
class CMemoryStream final : public TUnknownImpl<IBStream>
{
public:
    CMemoryStream() = default;
    explicit CMemoryStream(std::vector<char> bytes) : m_bytes(std::move(bytes)) {}

    const std::vector<char>& GetBytes() const { return m_bytes; }
    // Negative: no limit.
    void SetWriteLimit(int64 bytes) { m_writeLimit = bytes; }
    void Rewind() { m_position = 0; }

    // IBStream
    tresult read(void* buffer, int32 numBytes, int32* numBytesRead) override;
    tresult write(void* buffer, int32 numBytes, int32* numBytesWritten) override;
    tresult seek(int64 pos, int32 mode, int64* result) override;
    tresult tell(int64* pos) override;

private:
    ~CMemoryStream() override = default;

    std::vector<char> m_bytes;
    int64 m_position = 0;
    int64 m_writeLimit = -1;
};

} // namespace Orlo::VST3

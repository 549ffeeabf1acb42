/*
 * Implements a byte stream over a vector with one position shared by reading and writing. Seeking
 * may leave the position past the end; reads there return nothing, and a write that stores bytes
 * there first grows the vector, filling the gap with zeros.
 */
#include "formats/vst3/memory_stream.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace Orlo::VST3 {

tresult CMemoryStream::read(void* buffer, int32 numBytes, int32* numBytesRead)
{
    if (numBytesRead)
        *numBytesRead = 0;
    if (numBytes < 0 || (!buffer && numBytes > 0))
        return kInvalidArgument;
    // The position can lie past the end, so the difference is held at 0. A short or empty read
    // still answers kResultOk, so callers must look at numBytesRead.
    const int64 available = std::max<int64>(0, static_cast<int64>(m_bytes.size()) - m_position);
    const int32 count = static_cast<int32>(std::min<int64>(available, numBytes));
    if (count > 0)
        std::memcpy(buffer, m_bytes.data() + m_position, static_cast<size_t>(count));
    m_position += count;
    if (numBytesRead)
        *numBytesRead = count;
    return kResultOk;
}

tresult CMemoryStream::write(void* buffer, int32 numBytes, int32* numBytesWritten)
{
    if (numBytesWritten)
        *numBytesWritten = 0;
    if (numBytes < 0 || (!buffer && numBytes > 0))
        return kInvalidArgument;
    int64 count = numBytes;
    // With a limit of 100 and the position at 90, a write of 20 stores 10 and answers
    // kResultFalse. At position 120 the difference is -20, clamped to 0.
    if (m_writeLimit >= 0)
        count = std::clamp<int64>(m_writeLimit - m_position, 0, numBytes);
    const int64 end = m_position + count;
    try {
        // Only bytes written grow the stream: a seek far past the end, then a write that the
        // limit cuts to nothing, allocates nothing.
        if (count > 0 && end > static_cast<int64>(m_bytes.size()))
            m_bytes.resize(static_cast<size_t>(end));
    } catch (const std::bad_alloc&) {
        // Neither the position nor the contents have changed here, and numBytesWritten is already
        // 0.
        return kOutOfMemory;
    }
    if (count > 0)
        std::memcpy(m_bytes.data() + m_position, buffer, static_cast<size_t>(count));
    m_position = end;
    if (numBytesWritten)
        *numBytesWritten = static_cast<int32>(count);
    return count == numBytes ? kResultOk : kResultFalse;
}

tresult CMemoryStream::seek(int64 pos, int32 mode, int64* result)
{
    int64 base = 0;
    switch (mode) {
    case kIBSeekSet: base = 0; break;
    case kIBSeekCur: base = m_position; break;
    case kIBSeekEnd: base = static_cast<int64>(m_bytes.size()); break;
    default: return kInvalidArgument;
    }
    if (base + pos < 0)
        return kInvalidArgument;
    m_position = base + pos;
    if (result)
        *result = m_position;
    return kResultOk;
}

tresult CMemoryStream::tell(int64* pos)
{
    if (!pos)
        return kInvalidArgument;
    *pos = m_position;
    return kResultOk;
}

} // namespace Orlo::VST3

#pragma once

#include <memory>

#include "core/data_stream.h"

namespace tinyxml2 {
class XMLDocument;
} // namespace tinyxml2

// A record copied whole from the element of an XML view, whatever its keys, and written back
// into another XML view's element unchanged: for a record its reader could not make sense of,
// which is saved back as it was written.
namespace Orlo::Serialization {

// Copies share the record. One thread at a time.
class CXmlRecordCopy
{
public:
    // Copies the element stream reads (its attributes and children); false, holding none, when
    // stream is no XML view.
    bool CopyFrom(IReadDataStream& stream);
    // Writes the record into stream's element, after what it holds; false when none is held or
    // stream is no XML view.
    bool WriteTo(IWriteDataStream& stream) const;
    bool IsHeld() const { return m_record != nullptr; }
    void Reset() { m_record.reset(); }

private:
    std::shared_ptr<const tinyxml2::XMLDocument> m_record;
};

} // namespace Orlo::Serialization

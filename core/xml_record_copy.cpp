/*
 * Carries a record between XML documents through a private one, cloned on the way in and again on
 * the way out.
 */
#include "core/xml_record_copy.h"

#include <tinyxml2.h>

#include "core/xml_data_object.h"

namespace Orlo::Serialization {

bool CXmlRecordCopy::CopyFrom(IReadDataStream& stream)
{
    m_record.reset();
    const auto* view = dynamic_cast<const CXmlBaseDataObject*>(&stream);
    if (!view || !view->GetElement())
        return false;
    // A new document for each record, because copies of this object may share the old one and keep
    // it.
    auto record = std::make_shared<tinyxml2::XMLDocument>();
    // A tinyxml2 node belongs to the document that allocated it, hence the clone made for the
    // receiving document.
    record->InsertEndChild(view->GetElement()->DeepClone(record.get()));
    m_record = std::move(record);
    return true;
}

bool CXmlRecordCopy::WriteTo(IWriteDataStream& stream) const
{
    const auto* view = dynamic_cast<const CXmlBaseDataObject*>(&stream);
    tinyxml2::XMLElement* target = view ? view->GetElement() : nullptr;
    const tinyxml2::XMLElement* source = m_record ? m_record->RootElement() : nullptr;
    if (!target || !source)
        return false;
    // The target keeps its own tag; an attribute it already has is overwritten.
    for (const tinyxml2::XMLAttribute* attribute = source->FirstAttribute(); attribute; attribute = attribute->Next())
        target->SetAttribute(attribute->Name(), attribute->Value());
    for (const tinyxml2::XMLNode* child = source->FirstChild(); child; child = child->NextSibling())
        target->InsertEndChild(child->DeepClone(target->GetDocument()));
    return true;
}

} // namespace Orlo::Serialization

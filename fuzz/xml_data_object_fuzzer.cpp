// XML data object documents from files, states and the clipboard: parsed in every storage mode,
// complete and incremental, every value read by every typed read, nested objects walked, then
// printed, copied and parsed again.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <tinyxml2.h>

#include "core/xml_data_object.h"
#include "fuzz/fuzz_support.h"

using namespace Orlo::Serialization;

namespace {

// Reads every key of the object it is given with every typed read, then rewrites a few.
class CWalker final : public virtual IDeSerialize
{
public:
    explicit CWalker(int depth) : m_depth(depth) {}

    bool DeSerializeFrom(IReadDataStream& stream) override
    {
        auto* xml = dynamic_cast<CXmlBaseDataObject*>(&stream);
        if (!xml || !xml->GetElement())
            return false;
        // Names are copied before the first read, because ReadAll writes to the outermost object
        // and that may change the element being listed.
        std::vector<std::string> keys;
        const tinyxml2::XMLElement* element = xml->GetElement();
        for (const tinyxml2::XMLAttribute* a = element->FirstAttribute(); a; a = a->Next())
            keys.emplace_back(a->Name());
        for (const tinyxml2::XMLElement* c = element->FirstChildElement(); c; c = c->NextSiblingElement()) {
            // Typed element mode keeps the key in the child's name attribute, which may be absent
            // and then gives null; the other modes use the tag itself as the key.
            const char* name = xml->GetMode() == CXmlBaseDataObject::kTypedElementMode ? c->Attribute("name")
                                                                                       : c->Name();
            if (name)
                keys.emplace_back(name);
        }
        // An empty key and a key that is normally absent run the typed reads even on an object
        // without children or attributes.
        keys.emplace_back("");
        keys.emplace_back("missing key");
        for (const std::string& key : keys)
            ReadAll(stream, key.c_str());
        return true;
    }

private:
    void ReadAll(IReadDataStream& stream, const char* key)
    {
        double d;
        float f;
        int64_t i64;
        int32_t i32;
        bool b;
        stream.ReadDouble(key, &d);
        stream.ReadFloat(key, &f);
        stream.ReadInt64(key, &i64);
        stream.ReadInt(key, &i32);
        stream.ReadBool(key, &b);
        char* text = nullptr;
        if (stream.ReadString(key, &text))
            delete[] text;
        void* data = nullptr;
        size_t size = 0;
        if (stream.ReadData(key, &data, &size))
            ReleaseData(data);
        int intSize = 0;
        // The second overload counts in int. The pointer is reset because the block from the first
        // read has been released.
        data = nullptr;
        if (stream.ReadData(key, &data, &intSize))
            ReleaseData(data);
        size_t length = 0;
        // A call with a null buffer asks for the length alone. The limit of 4096 keeps a long
        // value from causing a large allocation here.
        if (stream.ReadDataBuffer(key, nullptr, &length) && length <= 4096) {
            std::vector<char> buffer(length);
            stream.ReadDataBuffer(key, buffer.data(), &length);
        }
        // Walkers run from depth 0 to depth 8; the one at 8 still reads its values but goes no
        // deeper, which bounds the work on deeply nested input.
        if (m_depth < 8) {
            CWalker nested(m_depth + 1);
            stream.ReadObject(key, nested);
        }
        auto* xml = dynamic_cast<CXmlBaseDataObject*>(&stream);
        // Writing is left to the outermost walker, so nested objects are read without being
        // changed by their own walker.
        if (xml && m_depth == 0) {
            xml->WriteDouble(key, d);
            xml->HasValue(key);
        }
    }

    int m_depth;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Orlo::Fuzz::CInput input(data, size);
    uint8_t flags = 0;
    const std::unique_ptr<CXmlDataObject> document = input.TakeDocument(flags);
    if (!document)
        return 0;
    CXmlDataObject& xml = *document;
    CWalker walker(0);
    walker.DeSerializeFrom(xml);
    char* printed = nullptr;
    if (xml.ToString(&printed)) {
        std::unique_ptr<char[]> owned(printed);
        // The same mode and incremental flag are used, so the text is parsed under the rules it
        // was printed with.
        CXmlDataObject again("Root", xml.GetMode(), xml.IsIncremental());
        again.Parse(owned.get());
    }
    CXmlDataObject copy(xml);
    // Clearing the copy while the source is still alive exercises their independence: both are
    // destroyed afterwards, the copy first.
    if (flags & 8)
        copy.Clear();
    return 0;
}

/*
 * Loads and saves serializable objects through script dictionaries. Number and bool reads take the
 * entry's native value where its type fits and otherwise parse its text; a missing or unsuitable
 * entry makes the read return false. Sub-objects recurse through a child stream over a nested
 * dictionary. When reading, the child shares the outermost stream's context and memory charges, so
 * ChargeTo has to be called before the reads it is meant to cover.
 */
#include "scripting/proxies/dictionary_streams.h"

#include <angelscript.h>
#include <scriptarray.h>
#include <scriptdictionary.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <locale>
#include <sstream>

#include "core/base64.h"
#include "core/named_attributes.h"
#include "scripting/libraries/script_memory.h"

namespace Orlo::AngelScriptEngine {

using namespace AngelScript;

namespace {

constexpr const char* kMetadataKey = "[@METADATA]";

// The text read as T with the classic locale; trailing characters are ignored.
template <class T> bool Parse(const std::string& text, T* value)
{
    // The classic locale keeps "1.5" readable whatever the global locale is. A number too large
    // for T fails, and a bool accepts 1 or 0 but not the word "true". The caller's value is
    // written only on success.
    std::istringstream stream(text);
    stream.imbue(std::locale::classic());
    T parsed{};
    stream >> parsed;
    if (stream.fail() || stream.bad())
        return false;
    *value = parsed;
    return true;
}

// The nested dictionary under key, with a reference the caller releases; null when there is none.
CScriptDictionary* NestedDictionary(const CScriptDictionary& dictionary, const char* key, int typeId)
{
    CScriptDictionary* nested = nullptr;
    if (key == nullptr || !dictionary.Exists(key) || !dictionary.Get(key, &nested, typeId))
        return nullptr;
    return nested;
}

} // namespace

CASDictionaryStreamBase::CASDictionaryStreamBase(asIScriptEngine* engine, CScriptDictionary* dictionary,
                                                 const CASDictionaryStreamBase* root)
    : m_engine(engine), m_dictionary(dictionary), m_root(root ? root : this),
      m_stringTypeId(engine ? engine->GetTypeIdByDecl("string") : -1),
      m_dictionaryTypeId(engine ? engine->GetTypeIdByDecl("dictionary@") : -1)
{
}

// Defined here because the header only forward-declares CNamedAttributes, and unique_ptr needs the
// full type to delete it.
CASDictionaryStreamBase::~CASDictionaryStreamBase() = default;

const Containers::IConstNamedAttributes* CASDictionaryStreamBase::GetRootContext() const
{
    if (m_root != this)
        return m_root->GetRootContext();
    // Built on the first call and kept, so later edits of the metadata are not seen. Without a
    // metadata entry nothing is kept, and the next call looks again.
    if (m_context || m_dictionary == nullptr)
        return m_context.get();
    CScriptDictionary* metadata = NestedDictionary(*m_dictionary, kMetadataKey, m_dictionaryTypeId);
    if (metadata == nullptr)
        return nullptr;
    auto context = std::make_unique<Containers::CNamedAttributes>();
    if (CScriptArray* keys = metadata->GetKeys()) {
        for (asUINT i = 0; i < keys->GetSize(); ++i) {
            const auto& key = *static_cast<const std::string*>(keys->At(i));
            std::string text;
            const bool found = metadata->GetTypeId(key) == m_stringTypeId && metadata->Get(key, &text, m_stringTypeId);
            ReleaseScriptString(text);
            if (found)
                context->SetValue(key.c_str(), text.c_str());
        }
        keys->Release();
    }
    metadata->Release();
    m_context = std::move(context);
    return m_context.get();
}

// One record serves the outermost stream and its nested ones, so a refusal deep inside also stops
// the reads further out.
struct CASDictionaryReadDataStream::SCharges
{
    CTemporaryScriptCharge* kept = nullptr;
    CTemporaryScriptCharge during;
    bool refused = false;
};

void CASDictionaryReadDataStream::ChargeTo(CTemporaryScriptCharge* kept)
{
    // Each call starts a new record without an earlier refusal; null turns charging off. Nested
    // streams copy the pointer when they are made, so a later call does not reach them.
    m_charges = kept != nullptr ? std::make_shared<SCharges>() : nullptr;
    if (m_charges)
        m_charges->kept = kept;
}

bool CASDictionaryReadDataStream::Charge(size_t bytes, bool kept) const
{
    if (!m_charges)
        return true;
    // For 100 bytes the reader keeps, 100 are taken from kept and another 100 from during; 100
    // bytes that only pass through are taken from during alone.
    SCharges& charges = *m_charges;
    if (charges.refused)
        return false;
    // What is handed over lives beside the reader's own copy until the reader has made it.
    if ((!kept || charges.kept->Take(bytes)) && charges.during.Take(bytes))
        return true;
    charges.refused = true;
    return false;
}

const std::string* CASDictionaryReadDataStream::StoredText(const char* name) const
{
    if (name == nullptr || m_dictionary == nullptr)
        return nullptr;
    const CScriptDictionary& dictionary = *m_dictionary;
    const CScriptDictionary::CIterator found = dictionary.find(name);
    if (found == dictionary.end() || found.GetTypeId() != m_stringTypeId)
        return nullptr;
    return static_cast<const std::string*>(found.GetAddressOfValue());
}

bool CASDictionaryReadDataStream::Text(const char* name, std::string& text) const
{
    // Parsed from a copy and the parser's copy of it, which count while the load lasts.
    const std::string* stored = StoredText(name);
    // A text of 9 characters counts as 2 * (9 + 1) = 20 bytes.
    if (stored == nullptr || !Charge(2 * (stored->size() + 1), false))
        return false;
    text = *stored;
    return true;
}

bool CASDictionaryReadDataStream::ReadObject(const char* name, Serialization::IDeSerialize& target)
{
    CScriptDictionary* nested =
        m_dictionary ? NestedDictionary(*m_dictionary, name, m_dictionaryTypeId) : nullptr;
    if (nested == nullptr)
        return false;
    bool result = false;
    {
        // Handing on m_root lets every depth find the outermost context. The block ends the stream
        // before the nested dictionary it borrows is released.
        CASDictionaryReadDataStream stream(m_engine, nested, m_root);
        stream.m_charges = m_charges;
        result = target.DeSerializeFrom(stream);
    }
    nested->Release();
    return result;
}

bool CASDictionaryReadDataStream::ReadData(const char* name, void** data, size_t* size)
{
    // The decoded length is charged before decoding, so a refused budget stops the read before the
    // block is made: "QUJD" charges 3 bytes.
    const std::string* text = StoredText(name);
    if (text == nullptr || !Serialization::IsBase64Data(text->c_str(), text->size()) ||
        !Charge(Serialization::Base64DecodedLength(text->c_str(), text->size()), true))
        return false;
    *data = Serialization::Base64DecodeData(text->c_str(), size);
    return true;
}

bool CASDictionaryReadDataStream::ReadData(const char* name, void** data, int* size)
{
    const std::string* text = StoredText(name);
    if (text == nullptr || !Serialization::IsBase64Data(text->c_str(), text->size()) ||
        !Charge(Serialization::Base64DecodedLength(text->c_str(), text->size()), true))
        return false;
    *data = Serialization::Base64DecodeData(text->c_str(), size);
    return true;
}

bool CASDictionaryReadDataStream::ReadString(const char* name, char** text)
{
    const std::string* value = StoredText(name);
    // The extra byte is the terminator: "abc" charges and allocates 4. The caller owns the array
    // and frees it with delete[].
    if (value == nullptr || !Charge(value->size() + 1, true))
        return false;
    *text = new char[value->size() + 1];
    std::memcpy(*text, value->c_str(), value->size() + 1);
    return true;
}

bool CASDictionaryReadDataStream::ReadDouble(const char* name, double* value)
{
    if (name == nullptr || m_dictionary == nullptr || !m_dictionary->Exists(name))
        return false;
    double number = 0;
    const int typeId = m_dictionary->GetTypeId(name);
    if (typeId != m_stringTypeId && m_dictionary->Get(name, number)) {
        *value = number;
        return true;
    }
    std::string text;
    return Text(name, text) && Parse(text, value);
}

bool CASDictionaryReadDataStream::ReadFloat(const char* name, float* value)
{
    double number = 0;
    // Texts come through here as well: "1e300" is read as a double and clamped to float's largest
    // value, about 3.4e38. Infinities and NaN pass unclamped.
    if (ReadDouble(name, &number)) {
        // A double past float's range saturates, as the integer reads do, instead of an undefined
        // conversion.
        constexpr double kLargest = std::numeric_limits<float>::max();
        *value = std::isfinite(number) ? static_cast<float>(std::clamp(number, -kLargest, kLargest))
                                       : static_cast<float>(number);
        return true;
    }
    std::string text;
    return Text(name, text) && Parse(text, value);
}

bool CASDictionaryReadDataStream::ReadInt64(const char* name, int64_t* value)
{
    if (name == nullptr || m_dictionary == nullptr || !m_dictionary->Exists(name))
        return false;
    const int typeId = m_dictionary->GetTypeId(name);
    // The add-on's own conversion of a double wraps past the int64 range: saturate instead.
    double real = 0;
    if (typeId == asTYPEID_DOUBLE && m_dictionary->Get(name, real)) {
        if (std::isnan(real))
            return false;
        // The int64 maximum has no exact double and would round up to 2^63, hence the >= test.
        // 1e19 becomes 9223372036854775807, and -2.7 is cut to -2.
        constexpr double kLimit = 9223372036854775808.0; // 2^63
        *value = real >= kLimit    ? std::numeric_limits<int64_t>::max()
                 : real <= -kLimit ? std::numeric_limits<int64_t>::min()
                                   : static_cast<int64_t>(real);
        return true;
    }
    asINT64 number = 0;
    if (typeId != m_stringTypeId && m_dictionary->Get(name, number)) {
        *value = number;
        return true;
    }
    // Unlike a double, a text out of range fails: "9223372036854775808" is not saturated. "42.9"
    // reads as 42, since parsing stops at the point.
    std::string text;
    long long parsed = 0;
    if (!Text(name, text) || !Parse(text, &parsed))
        return false;
    *value = parsed;
    return true;
}

bool CASDictionaryReadDataStream::ReadInt(const char* name, int32_t* value)
{
    int64_t number = 0;
    if (!ReadInt64(name, &number))
        return false;
    // A double of 1e30 arrives here saturated to the int64 maximum and is rejected, as is
    // 2147483648.
    if (number < std::numeric_limits<int32_t>::min() || number > std::numeric_limits<int32_t>::max())
        return false;
    *value = static_cast<int32_t>(number);
    return true;
}

bool CASDictionaryReadDataStream::ReadBool(const char* name, bool* value)
{
    if (name == nullptr || m_dictionary == nullptr || !m_dictionary->Exists(name))
        return false;
    bool flag = false;
    // Only a bool entry or a text will do: an int64 entry of 1 fails, because Text finds no string
    // there.
    if (m_dictionary->GetTypeId(name) == asTYPEID_BOOL && m_dictionary->Get(name, &flag, asTYPEID_BOOL)) {
        *value = flag;
        return true;
    }
    std::string text;
    return Text(name, text) && Parse(text, value);
}

bool CASDictionaryReadDataStream::ReadDataBuffer(const char* name, void* buffer, size_t* size)
{
    const std::string* text = StoredText(name);
    if (size == nullptr || text == nullptr || !Serialization::IsBase64Data(text->c_str(), text->size()))
        return false;
    // The size goes out before the buffer is looked at, so a caller can ask with a null buffer,
    // allocate, and call again. With 10 bytes stored and room for 4, *size becomes 10 and the read
    // fails.
    const size_t needed = Serialization::Base64DecodedLength(text->c_str(), text->size());
    const size_t capacity = *size;
    *size = needed;
    if (buffer == nullptr)
        return true;
    // The caller made the buffer for what it keeps.
    if (capacity < needed || !Charge(needed, true))
        return false;
    // The decoder is not told the capacity, so the check above is what keeps it inside the buffer.
    Serialization::Base64DecodeDataInto(buffer, text->c_str());
    return true;
}

bool CASDictionaryWriteDataStream::WriteObject(const char* name, const Serialization::ISerialize& object)
{
    if (name == nullptr || m_dictionary == nullptr || m_engine == nullptr)
        return false;
    CScriptDictionary* nested = CScriptDictionary::Create(m_engine);
    if (nested == nullptr)
        return false;
    bool result = false;
    {
        CASDictionaryWriteDataStream stream(m_engine, nested, nullptr);
        result = object.SerializeTo(stream);
    }
    // Stored only on success, so a failed object leaves no partial entry, and an older one under
    // the same name stays.
    if (result)
        m_dictionary->Set(name, &nested, m_dictionaryTypeId);
    // The dictionary took its own reference in Set; this gives up the one from Create.
    nested->Release();
    return result;
}

bool CASDictionaryWriteDataStream::WriteData(const char* name, const void* data, size_t size)
{
    std::unique_ptr<char[]> text(Serialization::Base64EncodeData(data, size));
    return WriteString(name, text ? text.get() : "");
}

bool CASDictionaryWriteDataStream::WriteString(const char* name, const char* text)
{
    if (name == nullptr || m_dictionary == nullptr)
        return false;
    // A null text is stored as an empty one, so it reads back as "" and not as a missing entry.
    std::string value = text ? text : "";
    m_dictionary->Set(name, &value, m_stringTypeId);
    return true;
}

bool CASDictionaryWriteDataStream::WriteDouble(const char* name, const double& value)
{
    if (name == nullptr || m_dictionary == nullptr)
        return false;
    m_dictionary->Set(name, value);
    return true;
}

bool CASDictionaryWriteDataStream::WriteFloat(const char* name, const float& value)
{
    // Widening is exact: 0.1f is stored as about 0.10000000149, and ReadFloat narrows it back to
    // the same float.
    return WriteDouble(name, static_cast<double>(value));
}

bool CASDictionaryWriteDataStream::WriteInt64(const char* name, const int64_t& value)
{
    if (name == nullptr || m_dictionary == nullptr)
        return false;
    // The cast picks the integer overload of Set; where int64_t and asINT64 are different types,
    // the plain value could be ambiguous between the integer and double forms.
    m_dictionary->Set(name, static_cast<asINT64>(value));
    return true;
}

bool CASDictionaryWriteDataStream::WriteInt(const char* name, const int32_t& value)
{
    return WriteInt64(name, static_cast<int64_t>(value));
}

bool CASDictionaryWriteDataStream::WriteBool(const char* name, const bool& value)
{
    if (name == nullptr || m_dictionary == nullptr)
        return false;
    bool flag = value;
    // Kept under the bool type id because ReadBool refuses numbers; stored as an int64 it could
    // not be read back.
    m_dictionary->Set(name, &flag, asTYPEID_BOOL);
    return true;
}

} // namespace Orlo::AngelScriptEngine

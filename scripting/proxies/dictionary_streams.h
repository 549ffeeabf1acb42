#pragma once

#include <memory>
#include <string>

#include "core/data_stream.h"

namespace AngelScript {
class asIScriptEngine;
class CScriptDictionary;
} // namespace AngelScript

namespace Orlo::Containers {
class CNamedAttributes;
} // namespace Orlo::Containers

namespace Orlo::AngelScriptEngine {
class CTemporaryScriptCharge;
} // namespace Orlo::AngelScriptEngine

// Named-value streams over a script dictionary: every value is an entry under its name (texts
// and base64 data blocks as "string", numbers as double or int64, bools, sub-objects as nested
// "dictionary@"). The entry "[@METADATA]" of the outermost dictionary, a dictionary of strings,
// is the streams' context.
namespace Orlo::AngelScriptEngine {

// What both streams share: the dictionary, the type ids and the context of the outermost one.
class CASDictionaryStreamBase
{
public:
    CASDictionaryStreamBase(AngelScript::asIScriptEngine* engine, AngelScript::CScriptDictionary* dictionary,
                            const CASDictionaryStreamBase* root);
    ~CASDictionaryStreamBase();
    CASDictionaryStreamBase(const CASDictionaryStreamBase&) = delete;
    CASDictionaryStreamBase& operator=(const CASDictionaryStreamBase&) = delete;

    const Containers::IConstNamedAttributes* GetRootContext() const;

protected:
    AngelScript::asIScriptEngine* m_engine;
    AngelScript::CScriptDictionary* m_dictionary; // the caller's reference
    mutable std::unique_ptr<Containers::CNamedAttributes> m_context;
    const CASDictionaryStreamBase* m_root;
    int m_stringTypeId;
    int m_dictionaryTypeId;
};

class CASDictionaryReadDataStream final : public CASDictionaryStreamBase,
                                          public virtual Serialization::IReadDataStream
{
public:
    CASDictionaryReadDataStream(AngelScript::asIScriptEngine* engine,
                                AngelScript::CScriptDictionary* dictionary,
                                const CASDictionaryStreamBase* root = nullptr)
        : CASDictionaryStreamBase(engine, dictionary, root)
    {
    }

    bool IsIncremental() const override { return false; }
    bool ReadObject(const char* name, Serialization::IDeSerialize& target) override;
    bool ReadData(const char* name, void** data, size_t* size) override;
    bool ReadData(const char* name, void** data, int* size) override;
    bool ReadString(const char* name, char** text) override;
    bool ReadDouble(const char* name, double* value) override;
    bool ReadFloat(const char* name, float* value) override;
    bool ReadInt64(const char* name, int64_t* value) override;
    // A value outside the int range fails rather than wrapping.
    bool ReadInt(const char* name, int32_t* value) override;
    bool ReadBool(const char* name, bool* value) override;
    bool ReadDataBuffer(const char* name, void* buffer, size_t* size) override;
    const Containers::IConstNamedAttributes* GetContext() const override { return GetRootContext(); }

    // What the reads hand over (texts, data) is charged to the budget of the run before it is
    // made: the copy the reader keeps to kept (borrowed; the caller holds it while the reader
    // holds what it read), the copies made on the way while the outermost stream lives. Once the
    // budget refuses, the run is aborted and no further read of this load succeeds. Without it
    // nothing is charged.
    void ChargeTo(CTemporaryScriptCharge* kept);

private:
    struct SCharges;
    // The text stored under name, not copied; null when there is none.
    const std::string* StoredText(const char* name) const;
    bool Text(const char* name, std::string& text) const;
    // Room for bytes the reader keeps (kept too) or that live only while the load does.
    bool Charge(size_t bytes, bool kept) const;

    std::shared_ptr<SCharges> m_charges; // shared with the nested streams
};

class CASDictionaryWriteDataStream final : public CASDictionaryStreamBase,
                                           public virtual Serialization::IWriteDataStream
{
public:
    CASDictionaryWriteDataStream(AngelScript::asIScriptEngine* engine,
                                 AngelScript::CScriptDictionary* dictionary,
                                 const CASDictionaryStreamBase* root = nullptr)
        : CASDictionaryStreamBase(engine, dictionary, root)
    {
    }

    bool WriteObject(const char* name, const Serialization::ISerialize& object) override;
    bool WriteData(const char* name, const void* data, size_t size) override;
    bool WriteString(const char* name, const char* text) override;
    bool WriteDouble(const char* name, const double& value) override;
    bool WriteFloat(const char* name, const float& value) override;
    bool WriteInt64(const char* name, const int64_t& value) override;
    bool WriteInt(const char* name, const int32_t& value) override;
    bool WriteBool(const char* name, const bool& value) override;
    const Containers::IConstNamedAttributes* GetContext() const override { return GetRootContext(); }
};

} // namespace Orlo::AngelScriptEngine

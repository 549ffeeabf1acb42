#pragma once

namespace Orlo::Containers {
class IConstNamedAttributes;
} // namespace Orlo::Containers

namespace Orlo::Runtime {
class INamedObjectsFactory;
} // namespace Orlo::Runtime

namespace Orlo::DataModel {

class IConstObjectInfo;

// The context attribute that names the purpose of a save or load, and the purposes the
// framework itself uses (skin actions may name others).
constexpr const char* kApplicativeContext = "ApplicativeContext";
constexpr const char* kPresetContext = "Preset";
constexpr const char* kInitContext = "Init";
constexpr const char* kUndoContext = "Undo";

// Decides which model objects are written and read back in a save or load, from the purpose in
// the stream's context and the object's metadata ("persistent", "persistence_context",
// "locked", "lock_context"). The context may be null: no particular purpose.
class IDataModelPersistencyPolicy
{
public:
    // Whether a metadata attribute is written; false only for a "locked" whose lock applies.
    virtual bool MaySaveAttribute(const Containers::IConstNamedAttributes* context,
                                  const Runtime::INamedObjectsFactory* metadata, const char* name) const = 0;
    // The same answer as MaySaveAttribute, so loading a preset never unlocks a locked object.
    virtual bool MayLoadAttribute(const Containers::IConstNamedAttributes* context,
                                  const Runtime::INamedObjectsFactory* metadata, const char* name) const = 0;
    virtual bool ShouldSave(const Containers::IConstNamedAttributes* context,
                            const IConstObjectInfo* description) const = 0;
    // Like ShouldSave, and a locked object is not loaded where its lock applies.
    virtual bool ShouldLoad(const Containers::IConstNamedAttributes* context,
                            const IConstObjectInfo* description) const = 0;
    virtual ~IDataModelPersistencyPolicy() = default;
};

// The policy. Stateless: one process-wide instance serves every thread; the metadata it reads
// belongs to the caller's thread.
//
// A context list is a text of words separated by ';', taken as it stands (no blanks trimmed).
// A leading '-' inverts it (every context except those listed), a leading '+' is skipped, and
// an empty list matches no context. A number attribute holding NaN counts as absent.
class CDataModelPersistencyPolicy final : public virtual IDataModelPersistencyPolicy
{
public:
    // The process-wide instance, created on first use.
    static IDataModelPersistencyPolicy& GetDefault();

    // Whether the "ApplicativeContext" of context matches list. With no current context only an
    // inverted list matches.
    static bool ContextMatches(const Containers::IConstNamedAttributes* context, const char* list);
    // True without a current context or without "persistence_context"; otherwise its match.
    static bool PersistenceApplies(const Containers::IConstNamedAttributes* context,
                                   const Runtime::INamedObjectsFactory* metadata);
    // False without a current context; otherwise the match of "lock_context" ("Preset" when absent).
    static bool LockApplies(const Containers::IConstNamedAttributes* context,
                            const Runtime::INamedObjectsFactory* metadata);

    // IDataModelPersistencyPolicy
    bool MaySaveAttribute(const Containers::IConstNamedAttributes* context,
                          const Runtime::INamedObjectsFactory* metadata, const char* name) const override;
    bool MayLoadAttribute(const Containers::IConstNamedAttributes* context,
                          const Runtime::INamedObjectsFactory* metadata, const char* name) const override;
    bool ShouldSave(const Containers::IConstNamedAttributes* context,
                    const IConstObjectInfo* description) const override;
    bool ShouldLoad(const Containers::IConstNamedAttributes* context,
                    const IConstObjectInfo* description) const override;
};

} // namespace Orlo::DataModel

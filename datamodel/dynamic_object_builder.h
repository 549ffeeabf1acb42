#pragma once

#include <memory>
#include <type_traits>

#include "core/dynamic_object.h"
#include "core/type_info.h"
#include "datamodel/custom_property_capture.h"
#include "datamodel/function_captures.h"
#include "datamodel/model_value_serializers.h"
#include "datamodel/param_capture.h"
#include "datamodel/string_capture.h"

namespace Orlo::DataModel {

// Makes the dynamic object through which generic code (skins, scripts, actions, state saving)
// reaches a model object: the object under its value interfaces, its parts (value-changed event,
// capture, description) and its value serializers, each found by interface id. A writable
// object also answers every read-only id. With ownership 1 the dynamic object deletes the model
// object; it always owns the serializers, loaders and savers it got here. extraCount is the
// number of children the caller adds afterwards (it sizes the table). The result is owned by
// the caller; null for a null object. A small value object, kept by its owner (the skin model).
class CDynamicObjectBuilder
{
public:
    // policy goes to the content serializers of groups (borrowed; null: no policy).
    // callbackFactory (borrowed, may be null) makes the post-create callbacks of each writable
    // custom property's reader and file loader; delayLoadOption goes to their delay-load handlers.
    explicit CDynamicObjectBuilder(const IDataModelPersistencyPolicy* policy = nullptr,
                                   ICustomPropertyCallBackFactory* callbackFactory = nullptr,
                                   int delayLoadOption = 0);

    const IDataModelPersistencyPolicy* GetPolicy() const { return m_policy; }

    Runtime::CDynamicObject* BuildConstCaptureParam(Objects::IConstCaptureParam* object, int ownership,
                                                    int extraCount = 0) const;
    Runtime::CDynamicObject* BuildCaptureParam(Objects::ICaptureParam* object, int ownership,
                                               int extraCount = 0) const;
    Runtime::CDynamicObject* BuildConstCaptureString(Objects::IConstCaptureString* object, int ownership,
                                                     int extraCount = 0) const;
    Runtime::CDynamicObject* BuildCaptureString(Objects::ICaptureString* object, int ownership,
                                                int extraCount = 0) const;
    Runtime::CDynamicObject* BuildConstCaptureCurve(Objects::IConstCaptureCurve* object, int ownership,
                                                    int extraCount = 0) const;
    Runtime::CDynamicObject* BuildCaptureCurve(Objects::ICaptureCurve* object, int ownership,
                                               int extraCount = 0) const;
    Runtime::CDynamicObject* BuildConstCaptureSurface(Objects::IConstCaptureSurface* object, int ownership,
                                                      int extraCount = 0) const;
    Runtime::CDynamicObject* BuildCaptureSurface(Objects::ICaptureSurface* object, int ownership,
                                                 int extraCount = 0) const;
    // Read-only custom properties offer a file saver, writable ones a file loader.
    Runtime::CDynamicObject* BuildConstCaptureCustomProperty(Objects::IConstCaptureCustomProperty* object,
                                                             int ownership, int extraCount = 0) const;
    Runtime::CDynamicObject* BuildCaptureCustomProperty(Objects::ICaptureCustomProperty* object,
                                                        int ownership, int extraCount = 0) const;
    Runtime::CDynamicObject* BuildConstObjectsGroup(IConstObjectsGroup* group, int ownership,
                                                    int extraCount = 0) const;
    Runtime::CDynamicObject* BuildObjectsGroup(IObjectsGroup* group, int ownership, int extraCount = 0) const;

    // Actions and collections belong to the skin subsystems; these are templates so that their
    // interfaces need to be complete only where they are built.
    template <class A = Objects::IConstAction>
    Runtime::CDynamicObject* BuildConstAction(std::type_identity_t<A>* action, int ownership,
                                              int extraCount = 0) const
    {
        return BuildSingle<A>(action, ownership, extraCount);
    }
    template <class C = IConstCollection>
    Runtime::CDynamicObject* BuildConstCollection(std::type_identity_t<C>* collection, int ownership,
                                                  int extraCount = 0) const
    {
        return BuildSingle<C>(collection, ownership, extraCount);
    }
    template <class C = ICollection, class CC = IConstCollection>
    Runtime::CDynamicObject* BuildCollection(std::type_identity_t<C>* collection, int ownership,
                                             int extraCount = 0) const
    {
        if (!collection)
            return nullptr;
        auto object = std::make_unique<Runtime::CDynamicObject>(2 + extraCount);
        object->AddInterface<CC>(static_cast<CC*>(collection), 0);
        object->AddInterface<C>(collection, ownership);
        return object.release();
    }

private:
    template <class I> static Runtime::CDynamicObject* BuildSingle(I* item, int ownership, int extraCount)
    {
        if (!item)
            return nullptr;
        auto object = std::make_unique<Runtime::CDynamicObject>(1 + extraCount);
        object->AddInterface<I>(item, ownership);
        return object.release();
    }

    const IDataModelPersistencyPolicy* m_policy;
    ICustomPropertyCallBackFactory* m_callbackFactory;
    int m_delayLoadOption;
};

} // namespace Orlo::DataModel

#pragma once

#include "core/command.h"

namespace Orlo::DataModel::Objects {

class IConstCustomPropertyInfo;
class IDynamicPropertyValue;

// Prepares a stored custom property value for the property it is bound to (what that means
// belongs to the maker: loading referenced files, handing a hosted plug-in its context).
class ICustomPropertyInit : public virtual Core::TIConnect<const IConstCustomPropertyInfo>,
                            public virtual Core::TIArgCommand<IDynamicPropertyValue*>
{
};

class ICustomPropertyInitFactory
{
public:
    // A new command owned by the caller, or null.
    virtual ICustomPropertyInit* CreatePropertyInit() = 0;
    virtual ~ICustomPropertyInitFactory() = default;
};

} // namespace Orlo::DataModel::Objects

/*
 * Gives the curve and surface model objects their starting function: a given one goes to the
 * holder with its ownership flag, a missing one becomes an owned identity clone for the curve,
 * while the surface leaves the holder as it was built.
 */
#include "datamodel/function_captures.h"

#include "core/text_utilities.h"
#include "math/library_functions.h"

namespace Orlo::DataModel::Objects {

CCaptureCurve::CCaptureCurve(const Math::IFunction* function, bool owned)
{
    if (function)
        GetHolder().SetValue(function, owned ? 1 : 0);
    else
        GetHolder().SetValue(Math::GetIdentityFunction().Clone(), 1);
}

char* CCaptureCurve::GetValueText() const
{
    return CoreUtilities::DuplicateString(GetInfo().GetName());
}

void CCaptureCurve::SetValueText(const char*) {}

CCaptureSurface::CCaptureSurface(const Math::IBinaryFunction* function, bool owned)
{
    if (function)
        GetHolder().SetValue(function, owned ? 1 : 0);
}

char* CCaptureSurface::GetValueText() const
{
    return CoreUtilities::DuplicateString(GetInfo().GetName());
}

void CCaptureSurface::SetValueText(const char*) {}

} // namespace Orlo::DataModel::Objects

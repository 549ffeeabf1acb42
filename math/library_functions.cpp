/*
 * Makes the one-variable library functions available as objects in two ways. Registration lets a
 * stored class id be turned back into a new object that its holder owns, while the accessors hand
 * out one constant instance per function for borrowing. The two lists are separate, so adding a
 * function to one does not add it to the other.
 */
#include "math/library_functions.h"

#include "core/object_registry.h"

namespace Orlo::Math {

namespace Library = FunctionsLibrary;

// The function's address is the template argument, so each line registers a distinct class even
// though all share one wrapper template.
ORLO_REGISTER_FACTORY(TFunction<&Library::Abs>, IFunction);
ORLO_REGISTER_FACTORY(TFunction<&Library::Ceil>, IFunction);
ORLO_REGISTER_FACTORY(TFunction<&Library::Cos>, IFunction);
ORLO_REGISTER_FACTORY(TFunction<&Library::Cosh>, IFunction);
ORLO_REGISTER_FACTORY(TFunction<&Library::Exp>, IFunction);
ORLO_REGISTER_FACTORY(TFunction<&Library::Floor>, IFunction);
ORLO_REGISTER_FACTORY(TFunction<&Library::FromdB>, IFunction);
// Also the default target of CFunctionProxy: a proxy that was never re-targeted saves this class
// as its "value", so reading it back depends on this entry.
ORLO_REGISTER_FACTORY(TFunction<&Library::Identity>, IFunction);
ORLO_REGISTER_FACTORY(TFunction<&Library::Log>, IFunction);
ORLO_REGISTER_FACTORY(TFunction<&Library::Negate>, IFunction);
ORLO_REGISTER_FACTORY(TFunction<&Library::NormExp1>, IFunction);
ORLO_REGISTER_FACTORY(TFunction<&Library::NormExp2>, IFunction);
ORLO_REGISTER_FACTORY(TFunction<&Library::NormExp3>, IFunction);
ORLO_REGISTER_FACTORY(TFunction<&Library::NormExp>, IFunction);
ORLO_REGISTER_FACTORY(TFunction<&Library::NormLog1>, IFunction);
ORLO_REGISTER_FACTORY(TFunction<&Library::NormLog2>, IFunction);
ORLO_REGISTER_FACTORY(TFunction<&Library::NormLog3>, IFunction);
ORLO_REGISTER_FACTORY(TFunction<&Library::NormLog>, IFunction);
ORLO_REGISTER_FACTORY(TFunction<&Library::NormSymSquare>, IFunction);
ORLO_REGISTER_FACTORY(TFunction<&Library::NormSymSquareRoot>, IFunction);
ORLO_REGISTER_FACTORY(TFunction<&Library::Not>, IFunction);
ORLO_REGISTER_FACTORY(TFunction<&Library::Round>, IFunction);
ORLO_REGISTER_FACTORY(TFunction<&Library::SignedSquare>, IFunction);
ORLO_REGISTER_FACTORY(TFunction<&Library::SignedSquareRoot>, IFunction);
ORLO_REGISTER_FACTORY(TFunction<&Library::Sin>, IFunction);
ORLO_REGISTER_FACTORY(TFunction<&Library::Sinh>, IFunction);
ORLO_REGISTER_FACTORY(TFunction<&Library::Square>, IFunction);
ORLO_REGISTER_FACTORY(TFunction<&Library::SquareRoot>, IFunction);
ORLO_REGISTER_FACTORY(TFunction<&Library::Tan>, IFunction);
ORLO_REGISTER_FACTORY(TFunction<&Library::Tanh>, IFunction);
ORLO_REGISTER_FACTORY(TFunction<&Library::TodB>, IFunction);

// Pasting builds the accessor's name: Abs gives GetAbsFunction, returning a
// TFunction<&Library::Abs>. The instance is a local static, built on the first call, so code that
// runs during static initialisation of another source can already use it, and concurrent first
// calls still build just one. Holders must take the reference with ownership 0, as SetTarget does,
// because deleting a static object is undefined.
#define ORLO_SHARED_FUNCTION(name)                                                                           \
    const IFunction& Get##name##Function()                                                                   \
    {                                                                                                        \
        static const TFunction<&Library::name> instance{};                                                   \
        return instance;                                                                                     \
    }

// FromdB, NormSymSquare, NormSymSquareRoot, SignedSquare and SignedSquareRoot are registered above
// but have no entry in this list.
ORLO_SHARED_FUNCTION(Abs)
ORLO_SHARED_FUNCTION(Ceil)
ORLO_SHARED_FUNCTION(Cos)
ORLO_SHARED_FUNCTION(Cosh)
ORLO_SHARED_FUNCTION(Exp)
ORLO_SHARED_FUNCTION(Floor)
ORLO_SHARED_FUNCTION(Identity)
ORLO_SHARED_FUNCTION(Log)
ORLO_SHARED_FUNCTION(Negate)
ORLO_SHARED_FUNCTION(NormExp)
ORLO_SHARED_FUNCTION(NormExp1)
ORLO_SHARED_FUNCTION(NormExp2)
ORLO_SHARED_FUNCTION(NormExp3)
ORLO_SHARED_FUNCTION(NormLog)
ORLO_SHARED_FUNCTION(NormLog1)
ORLO_SHARED_FUNCTION(NormLog2)
ORLO_SHARED_FUNCTION(NormLog3)
ORLO_SHARED_FUNCTION(Not)
ORLO_SHARED_FUNCTION(Round)
ORLO_SHARED_FUNCTION(Sin)
ORLO_SHARED_FUNCTION(Sinh)
ORLO_SHARED_FUNCTION(Square)
ORLO_SHARED_FUNCTION(SquareRoot)
ORLO_SHARED_FUNCTION(Tan)
ORLO_SHARED_FUNCTION(Tanh)
ORLO_SHARED_FUNCTION(TodB)

#undef ORLO_SHARED_FUNCTION

} // namespace Orlo::Math

/*
 * Makes the library's two-variable functions available in two ways: registered as classes that can
 * be created as IBinaryFunction objects, and, for most of them, as shared constant instances
 * behind getter functions. The objects hold no data, so one shared instance can serve all callers
 * at once.
 */
#include "math/binary_functions.h"

#include "core/object_registry.h"

namespace Orlo::Math {

namespace Library = FunctionsLibrary;

// A function can be listed here only if the header gives it a class id: the id template has no
// general definition, so a missing specialization stops the build.
ORLO_REGISTER_FACTORY(TBinaryFunction<&Library::Average>, IBinaryFunction);
ORLO_REGISTER_FACTORY(TBinaryFunction<&Library::Max>, IBinaryFunction);
ORLO_REGISTER_FACTORY(TBinaryFunction<&Library::Min>, IBinaryFunction);
ORLO_REGISTER_FACTORY(TBinaryFunction<&Library::Sum>, IBinaryFunction);
ORLO_REGISTER_FACTORY(TBinaryFunction<&Library::Difference>, IBinaryFunction);
ORLO_REGISTER_FACTORY(TBinaryFunction<&Library::Product>, IBinaryFunction);
ORLO_REGISTER_FACTORY(TBinaryFunction<&Library::Power>, IBinaryFunction);
ORLO_REGISTER_FACTORY(TBinaryFunction<&Library::Division>, IBinaryFunction);
// Module and Modulo are two separate classes with different ids, not two spellings of one; data
// saved under one id does not name the other.
ORLO_REGISTER_FACTORY(TBinaryFunction<&Library::Module>, IBinaryFunction);
ORLO_REGISTER_FACTORY(TBinaryFunction<&Library::Distance>, IBinaryFunction);
ORLO_REGISTER_FACTORY(TBinaryFunction<&Library::Equality>, IBinaryFunction);
ORLO_REGISTER_FACTORY(TBinaryFunction<&Library::NotEqual>, IBinaryFunction);
ORLO_REGISTER_FACTORY(TBinaryFunction<&Library::LowerThan>, IBinaryFunction);
ORLO_REGISTER_FACTORY(TBinaryFunction<&Library::LowerThanEqual>, IBinaryFunction);
ORLO_REGISTER_FACTORY(TBinaryFunction<&Library::GreaterThan>, IBinaryFunction);
ORLO_REGISTER_FACTORY(TBinaryFunction<&Library::GreaterThanEqual>, IBinaryFunction);
ORLO_REGISTER_FACTORY(TBinaryFunction<&Library::And>, IBinaryFunction);
ORLO_REGISTER_FACTORY(TBinaryFunction<&Library::Or>, IBinaryFunction);
ORLO_REGISTER_FACTORY(TBinaryFunction<&Library::Modulo>, IBinaryFunction);
ORLO_REGISTER_FACTORY(TBinaryFunction<&Library::X>, IBinaryFunction);
ORLO_REGISTER_FACTORY(TBinaryFunction<&Library::Y>, IBinaryFunction);
ORLO_REGISTER_FACTORY(TBinaryFunction<&Library::BitValue>, IBinaryFunction);

// The name is pasted into the getter and also selects the library function, so And yields
// GetAndFunction over Library::And. The local static is built on the first call, which C++ makes
// thread-safe, and so the getters also work from other files' static initializers.
#define ORLO_SHARED_BINARY_FUNCTION(name)                                                                    \
    const IBinaryFunction& Get##name##Function()                                                             \
    {                                                                                                        \
        static const TBinaryFunction<&Library::name> instance{};                                             \
        return instance;                                                                                     \
    }

// An entry added here also needs its declaration in the header, where the getters are written out
// by hand.
ORLO_SHARED_BINARY_FUNCTION(And)
ORLO_SHARED_BINARY_FUNCTION(Average)
ORLO_SHARED_BINARY_FUNCTION(BitValue)
ORLO_SHARED_BINARY_FUNCTION(Difference)
ORLO_SHARED_BINARY_FUNCTION(Division)
ORLO_SHARED_BINARY_FUNCTION(Equality)
ORLO_SHARED_BINARY_FUNCTION(GreaterThan)
ORLO_SHARED_BINARY_FUNCTION(GreaterThanEqual)
ORLO_SHARED_BINARY_FUNCTION(LowerThan)
ORLO_SHARED_BINARY_FUNCTION(LowerThanEqual)
ORLO_SHARED_BINARY_FUNCTION(Max)
ORLO_SHARED_BINARY_FUNCTION(Min)
ORLO_SHARED_BINARY_FUNCTION(Modulo)
ORLO_SHARED_BINARY_FUNCTION(NotEqual)
ORLO_SHARED_BINARY_FUNCTION(Or)
ORLO_SHARED_BINARY_FUNCTION(Power)
ORLO_SHARED_BINARY_FUNCTION(Product)
ORLO_SHARED_BINARY_FUNCTION(Sum)
ORLO_SHARED_BINARY_FUNCTION(X)
ORLO_SHARED_BINARY_FUNCTION(Y)

#undef ORLO_SHARED_BINARY_FUNCTION

} // namespace Orlo::Math

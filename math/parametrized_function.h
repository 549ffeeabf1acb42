#pragma once

#include <memory>
#include <vector>

#include "core/collections.h"
#include "core/string_hash.h"
#include "math/function.h"
#include "math/function_proxies.h"

// A function tree built from a formula whose open names are set later: a lone unknown name is a
// scalar parameter (a constant in the tree), an unknown name called with one argument a function
// parameter (a CFunctionProxy), with two arguments a binary function parameter (a
// CBinaryFunctionProxy). The owner sets parameters by name and evaluates GetFunction() without
// rebuilding. Not serialisable. One thread at a time: setting parameters must not overlap an
// evaluation.
namespace Orlo::Math {

// The constant class that stands for a scalar parameter in a tree of kind T.
template <class T> struct TParameterConstant;

template <> struct TParameterConstant<IConstant>
{
    using Type = CConstant;
};

template <> struct TParameterConstant<IFunction>
{
    using Type = CConstantFunction;
};

template <> struct TParameterConstant<IBinaryFunction>
{
    using Type = CConstantBinaryFunction;
};

// T is IConstant, IFunction or IBinaryFunction.
template <class T> class TIParametrizedFunction
{
public:
    // The built function, still owned by the parametrized function; null when none was set.
    virtual T* GetFunction() const = 0;
    // Sets every constant recorded under name. False for a null or unknown name.
    virtual bool SetParameter(const char* name, double value) = 0;
    // Re-targets every proxy recorded under name to one clone of function; the caller keeps
    // function. False for a null or unknown name.
    virtual bool SetFunctionParameter(const char* name, const IFunction& function) = 0;
    virtual bool SetBinaryFunctionParameter(const char* name, const IBinaryFunction& function) = 0;
    // New iterators over the names of each kind of parameter, each name once, in the maps' order
    // (not the formula's). The caller deletes them; they must not outlive this object.
    virtual Containers::IConstValueIterator<const char*>* CreateParametersIterator() const = 0;
    virtual Containers::IConstValueIterator<const char*>* CreateFunctionParametersIterator() const = 0;
    virtual Containers::IConstValueIterator<const char*>* CreateBinaryFunctionParametersIterator() const = 0;
    virtual ~TIParametrizedFunction() = default;
};

} // namespace Orlo::Math

// The only implementation. The lists point, without owning, at placeholders that the function tree
// owns; they stay valid as long as the function is not replaced, so builders set it once.
template <class T> class TParametrizedFunction final : public Orlo::Math::TIParametrizedFunction<T>
{
public:
    using CConstantType = typename Orlo::Math::TParameterConstant<T>::Type;

    TParametrizedFunction() = default;
    TParametrizedFunction(const TParametrizedFunction&) = delete;
    TParametrizedFunction& operator=(const TParametrizedFunction&) = delete;

    // Takes function over, deleting the one held before (unless it is the very same).
    virtual void SetFunction(T* function);

    // Record one placeholder more under name, after the ones recorded before. A null or empty
    // name records nothing and returns false; the placeholder stays with the caller's tree.
    bool AddParameter(const char* name, CConstantType* constant);
    bool AddFunctionParameter(const char* name, Orlo::Math::CFunctionProxy* proxy);
    bool AddBinaryFunctionParameter(const char* name, Orlo::Math::CBinaryFunctionProxy* proxy);

    // TIParametrizedFunction
    T* GetFunction() const override { return m_function.get(); }
    bool SetParameter(const char* name, double value) override;
    bool SetFunctionParameter(const char* name, const Orlo::Math::IFunction& function) override;
    bool SetBinaryFunctionParameter(const char* name, const Orlo::Math::IBinaryFunction& function) override;
    Orlo::Containers::IConstValueIterator<const char*>* CreateParametersIterator() const override;
    Orlo::Containers::IConstValueIterator<const char*>* CreateFunctionParametersIterator() const override;
    Orlo::Containers::IConstValueIterator<const char*>*
    CreateBinaryFunctionParametersIterator() const override;

private:
    template <class P> using TPlaceholders = Orlo::CoreUtilities::TStringKeyedMap<std::vector<P*>>;

    template <class P> static bool Add(TPlaceholders<P>& map, const char* name, P* placeholder);
    template <class P> static const std::vector<P*>* Find(const TPlaceholders<P>& map, const char* name);
    // Gives every proxy of the list one clone of function; false for no list.
    template <class P, class F> static bool Retarget(const std::vector<P*>* proxies, const F& function);
    template <class P>
    static Orlo::Containers::IConstValueIterator<const char*>*
    CreateNamesIterator(const TPlaceholders<P>& map);

    // Declared before the function, so that the tree is deleted before the lists that point
    // into it.
    TPlaceholders<CConstantType> m_parameters;
    TPlaceholders<Orlo::Math::CFunctionProxy> m_functionParameters;
    TPlaceholders<Orlo::Math::CBinaryFunctionProxy> m_binaryFunctionParameters;
    std::unique_ptr<T> m_function;
};

extern template class TParametrizedFunction<Orlo::Math::IConstant>;
extern template class TParametrizedFunction<Orlo::Math::IFunction>;
extern template class TParametrizedFunction<Orlo::Math::IBinaryFunction>;

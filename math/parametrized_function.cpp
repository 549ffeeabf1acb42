/*
 * Keeps, for each open name of a formula, the list of tree nodes standing for it, so a value or
 * function set by name reaches all its occurrences without rebuilding the tree. A builder hands
 * over the tree and records its placeholders; the setters then look up a list and change those
 * nodes in place. Scalars, one-argument and two-argument functions have separate maps, so one name
 * may appear in each of them independently.
 */
#include "math/parametrized_function.h"

#include <utility>

using Orlo::Math::CBinaryFunctionProxy;
using Orlo::Math::CFunctionProxy;
using Orlo::Math::IBinaryFunction;
using Orlo::Math::IFunction;

template <class T> void TParametrizedFunction<T>::SetFunction(T* function)
{
    // Handing back the function it holds changes nothing: reset would delete it while keeping it.
    if (function != m_function.get())
        m_function.reset(function);
}

template <class T>
template <class P>
bool TParametrizedFunction<T>::Add(TPlaceholders<P>& map, const char* name, P* placeholder)
{
    // Refused before the map is touched, so a failed call leaves no empty list behind.
    if (!name || !*name || !placeholder)
        return false;
    auto found = map.Find(name);
    if (found == map.end())
        found = map.Insert(name, std::vector<P*>()).first;
    found->second.push_back(placeholder);
    return true;
}

template <class T>
template <class P>
const std::vector<P*>* TParametrizedFunction<T>::Find(const TPlaceholders<P>& map, const char* name)
{
    // An empty list counts as unknown, which Retarget relies on: a clone made for no proxies would
    // have no owner.
    auto found = map.Find(name);
    if (found == map.end() || found->second.empty())
        return nullptr;
    return &found->second;
}

template <class T>
template <class P>
Orlo::Containers::IConstValueIterator<const char*>*
TParametrizedFunction<T>::CreateNamesIterator(const TPlaceholders<P>& map)
{
    return Orlo::Containers::NewRangeValueIterator<const char*>(
        map.begin(), map.end(), [](const auto& entry) -> const char* { return entry.first; });
}

template <class T> bool TParametrizedFunction<T>::AddParameter(const char* name, CConstantType* constant)
{
    return Add(m_parameters, name, constant);
}

template <class T>
bool TParametrizedFunction<T>::AddFunctionParameter(const char* name, CFunctionProxy* proxy)
{
    return Add(m_functionParameters, name, proxy);
}

template <class T>
bool TParametrizedFunction<T>::AddBinaryFunctionParameter(const char* name, CBinaryFunctionProxy* proxy)
{
    return Add(m_binaryFunctionParameters, name, proxy);
}

template <class T> bool TParametrizedFunction<T>::SetParameter(const char* name, double value)
{
    // With a formula such as a + a * x, two constants are recorded under a, and setting a to 2
    // writes 2 into both.
    const auto* constants = Find(m_parameters, name);
    if (!constants)
        return false;
    for (CConstantType* constant : *constants)
        constant->SetValue(value);
    return true;
}

template <class T>
template <class P, class F>
bool TParametrizedFunction<T>::Retarget(const std::vector<P*>* proxies, const F& function)
{
    if (!proxies)
        return false;
    // One clone for all occurrences: the first proxy owns it (deleting its previous one), the
    // others borrow it, and all of them die together with the tree.
    const F* clone = function.Clone();
    // Add only appends, so the same first proxy is the owner on every call. Until the loop ends,
    // later proxies may still point at the clone the first has just deleted, so nothing may
    // evaluate the tree in between.
    bool owner = true;
    for (P* proxy : *proxies) {
        proxy->SetTarget(clone, owner ? 1 : 0);
        owner = false;
    }
    return true;
}

template <class T>
bool TParametrizedFunction<T>::SetFunctionParameter(const char* name, const IFunction& function)
{
    return Retarget(Find(m_functionParameters, name), function);
}

template <class T>
bool TParametrizedFunction<T>::SetBinaryFunctionParameter(const char* name, const IBinaryFunction& function)
{
    return Retarget(Find(m_binaryFunctionParameters, name), function);
}

template <class T>
Orlo::Containers::IConstValueIterator<const char*>* TParametrizedFunction<T>::CreateParametersIterator() const
{
    return CreateNamesIterator(m_parameters);
}

template <class T>
Orlo::Containers::IConstValueIterator<const char*>*
TParametrizedFunction<T>::CreateFunctionParametersIterator() const
{
    return CreateNamesIterator(m_functionParameters);
}

template <class T>
Orlo::Containers::IConstValueIterator<const char*>*
TParametrizedFunction<T>::CreateBinaryFunctionParametersIterator() const
{
    return CreateNamesIterator(m_binaryFunctionParameters);
}

// The member templates are defined only here and the header declares these instantiations extern,
// so another T needs a line in both places and its own TParameterConstant.
template class TParametrizedFunction<Orlo::Math::IConstant>;
template class TParametrizedFunction<Orlo::Math::IFunction>;
template class TParametrizedFunction<Orlo::Math::IBinaryFunction>;

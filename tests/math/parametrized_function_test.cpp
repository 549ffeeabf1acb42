/*
 * Tests a function tree whose constants and inner functions can be set by name after it is built.
 * The tree owns its nodes, while the parametrized object also keeps raw pointers to the named
 * ones, so a node is registered first and then handed over through SetFunction. Setting a name
 * reaches each node registered under it. The tests follow who owns and deletes the shared clones,
 * what unset proxies evaluate to, and how unknown or empty names are refused.
 */
#include "math/parametrized_function.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

#include "math/binary_functions.h"
#include "math/combinations.h"
#include "math/library_functions.h"

namespace {

using Orlo::Math::CBinaryFunctionProxy;
using Orlo::Math::CConstantFunction;
using Orlo::Math::CFunctionProxy;
using Orlo::Math::CFunctionsCombination;
using Orlo::Math::IFunction;

// 2x, counting how many of its objects were destroyed.
class CCountingFunction final : public virtual IFunction
{
public:
    // The counter is held by reference and passed on to each clone, so it must outlive the
    // prototype and all clones made from it.
    explicit CCountingFunction(int& destroyed) : m_destroyed(destroyed) {}
    ~CCountingFunction() override { ++m_destroyed; }

    double Evaluate(double x) const override { return 2 * x; }
    IFunction* Clone() const override { return new CCountingFunction(m_destroyed); }
    const char* GetTypeId() const override { return "{test-counting-function}"; }
    bool SerializeTo(Orlo::Serialization::IWriteDataStream&) const override { return true; }
    bool DeSerializeFrom(Orlo::Serialization::IReadDataStream&) override { return true; }

private:
    int& m_destroyed;
};

// Takes ownership of the iterator and deletes it on return. A set would silently swallow a
// repeated name, so the result of insert is checked to report one.
std::set<std::string> Names(Orlo::Containers::IConstValueIterator<const char*>* iterator)
{
    std::unique_ptr<Orlo::Containers::IConstValueIterator<const char*>> owned(iterator);
    std::set<std::string> names;
    for (owned->First(); !owned->IsDone(); owned->Next())
        EXPECT_TRUE(names.insert(owned->GetValue()).second) << "listed twice: " << owned->GetValue();
    return names;
}

// f(x) + f(x), as a builder records it: two proxies under one name, owned by the tree.
struct ProxiesFixture
{
    ProxiesFixture()
    {
        auto first = std::make_unique<CFunctionProxy>();
        auto second = std::make_unique<CFunctionProxy>();
        // Raw copies are taken before release() below empties the unique_ptrs; the tests use them
        // to look inside the tree without owning the proxies.
        firstProxy = first.get();
        secondProxy = second.get();
        parametrized.AddFunctionParameter("f", firstProxy);
        parametrized.AddFunctionParameter("f", secondProxy);
        // From here the combination owns both proxies and the cloned sum, and the parametrized
        // object owns the combination.
        parametrized.SetFunction(new CFunctionsCombination(first.release(), second.release(),
                                                           Orlo::Math::GetSumFunction().Clone(), 1));
    }

    TParametrizedFunction<IFunction> parametrized;
    CFunctionProxy* firstProxy = nullptr;
    CFunctionProxy* secondProxy = nullptr;
};

TEST(ParametrizedFunction, OccurrencesOfAFunctionParameterShareOneCloneDeletedOnce)
{
    // The nested scopes fix the order of destruction: the count is 1 after the clone is replaced,
    // 2 once the fixture is gone and 3 once the prototype is gone.
    int destroyed = 0;
    {
        CCountingFunction prototype(destroyed);
        {
            ProxiesFixture f;
            EXPECT_TRUE(f.parametrized.SetFunctionParameter("f", prototype));
            EXPECT_EQ(&f.firstProxy->GetTarget(), &f.secondProxy->GetTarget());
            EXPECT_NE(&f.firstProxy->GetTarget(), &prototype); // the caller keeps its function
            // Both proxies point at one clone, so just one of them may own it; with two owners it
            // would be deleted twice.
            EXPECT_TRUE(f.firstProxy->OwnsTarget());
            EXPECT_FALSE(f.secondProxy->OwnsTarget());
            // Each proxy gives 2 * 3 = 6, and the tree adds them up to 12.
            EXPECT_EQ(f.parametrized.GetFunction()->Evaluate(3), 12);

            // A second setting replaces the shared clone, which goes at once.
            EXPECT_TRUE(f.parametrized.SetFunctionParameter("f", prototype));
            EXPECT_EQ(destroyed, 1);
            EXPECT_EQ(&f.firstProxy->GetTarget(), &f.secondProxy->GetTarget());
            EXPECT_EQ(f.parametrized.GetFunction()->Evaluate(1), 4);
        }
        EXPECT_EQ(destroyed, 2);
    }
    EXPECT_EQ(destroyed, 3);
}

TEST(ParametrizedFunction, HandingBackItsOwnFunctionKeepsIt)
{
    ProxiesFixture f;
    IFunction* function = f.parametrized.GetFunction();
    // Deleting the old function before storing the new one would leave a dangling pointer here, as
    // both are the same object.
    f.parametrized.SetFunction(function);
    ASSERT_EQ(f.parametrized.GetFunction(), function);
    // The name must still reach the proxies after the self-assignment: 3 * 3 + 3 * 3 = 18.
    EXPECT_TRUE(f.parametrized.SetFunctionParameter("f", Orlo::Math::GetSquareFunction()));
    EXPECT_EQ(f.parametrized.GetFunction()->Evaluate(3), 18);
}

TEST(ParametrizedFunction, UnsetProxiesEvaluateAsTheirDefaults)
{
    ProxiesFixture f;
    // A proxy without a target passes x through: 0.25 + 0.25 = 0.5.
    EXPECT_EQ(f.parametrized.GetFunction()->Evaluate(0.25), 0.5); // identity twice

    CBinaryFunctionProxy binary;
    EXPECT_EQ(binary.Evaluate(1, 2), 1.5); // the average
}

TEST(ParametrizedFunction, SetsEveryConstantOfAName)
{
    TParametrizedFunction<IFunction> parametrized;
    auto a1 = std::make_unique<CConstantFunction>();
    auto a2 = std::make_unique<CConstantFunction>();
    auto b = std::make_unique<CConstantFunction>();
    // Remembered because a2 is released into the tree below; reading it later shows that the
    // second constant named "a" was set too.
    auto* a2Raw = a2.get();
    EXPECT_TRUE(parametrized.AddParameter("a", a1.get()));
    EXPECT_TRUE(parametrized.AddParameter("a", a2.get()));
    EXPECT_TRUE(parametrized.AddParameter("b", b.get()));
    // A null or empty name is refused, and b remains registered under "b" alone.
    EXPECT_FALSE(parametrized.AddParameter(nullptr, b.get()));
    EXPECT_FALSE(parametrized.AddParameter("", b.get()));
    auto* inner =
        new CFunctionsCombination(a1.release(), a2.release(), Orlo::Math::GetProductFunction().Clone(), 1);
    // Builds a * a + b. The outer combination owns the inner one, so deleting the root frees the
    // whole tree.
    parametrized.SetFunction(
        new CFunctionsCombination(inner, b.release(), Orlo::Math::GetSumFunction().Clone(), 1));

    // "a" was registered twice but must be listed once.
    EXPECT_EQ(Names(parametrized.CreateParametersIterator()), (std::set<std::string>{"a", "b"}));
    EXPECT_TRUE(Names(parametrized.CreateFunctionParametersIterator()).empty());
    EXPECT_TRUE(Names(parametrized.CreateBinaryFunctionParametersIterator()).empty());

    EXPECT_TRUE(parametrized.SetParameter("a", 3));
    EXPECT_TRUE(parametrized.SetParameter("b", 1));
    EXPECT_EQ(a2Raw->GetValue(), 3);
    // 3 * 3 + 1 = 10; had only one of the two constants been set, the product would differ.
    EXPECT_EQ(parametrized.GetFunction()->Evaluate(0), 10);

    EXPECT_FALSE(parametrized.SetParameter("c", 1));
    EXPECT_FALSE(parametrized.SetParameter(nullptr, 1));
    // "a" names constants here, not a function, so the function setter finds nothing under it. The
    // evaluation below confirms that none of the refused calls changed the tree.
    EXPECT_FALSE(parametrized.SetFunctionParameter("a", Orlo::Math::GetSinFunction()));
    EXPECT_EQ(parametrized.GetFunction()->Evaluate(0), 10);
}

TEST(ParametrizedFunction, EmptyHasNoFunctionAndNoNames)
{
    // Instantiated with IConstant to show that the template also serves a type other than
    // IFunction.
    TParametrizedFunction<Orlo::Math::IConstant> parametrized;
    EXPECT_EQ(parametrized.GetFunction(), nullptr);
    EXPECT_TRUE(Names(parametrized.CreateParametersIterator()).empty());
    // With nothing registered, setting a name returns false and needs no function to be present.
    EXPECT_FALSE(parametrized.SetParameter("a", 1));
    EXPECT_FALSE(parametrized.SetBinaryFunctionParameter("a", Orlo::Math::GetMaxFunction()));
}

} // namespace

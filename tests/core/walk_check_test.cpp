/*
 * Checks that an iterator notices when entries were added to or removed from its container after
 * the walk began. The death test runs a table of small walks that start an iterator, change the
 * container and touch the iterator again, expecting the process to stop with a message naming the
 * container. The second test covers what stays allowed: calling First again after a change, and
 * replacing a value in mid-walk.
 */
#include "core/walk_check.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "core/named_attributes.h"
#include "core/object_dictionary.h"

namespace {

using Orlo::Containers::CNamedAttributes;
using Orlo::Containers::IConstValueIterator;
using Orlo::Containers::IIterator;
using Orlo::Runtime::CDynamicObject;
using Orlo::Runtime::CDynamicObjectsDictionary;
using Orlo::Runtime::IDynamicObject;

void FillWalked(CDynamicObjectsDictionary& dictionary)
{
    for (const char* id : {"a", "b", "c"})
        dictionary.Add(id, new CDynamicObject, 1);
}

void FillWalked(CNamedAttributes& attributes)
{
    for (const char* name : {"a", "b", "c"})
        attributes.SetValue(name, "1");
}

// One row of the death test: what labels a failure, and report is a pattern searched for in the
// error output, so part of the message is enough.
struct SChangedWalk
{
    const char* what;
    std::function<void()> walk;
    const char* report;
};

} // namespace

TEST(WalkCheckDeathTest, AnIteratorUsedAfterItsContainerChangedStopsTheProgramNamingIt)
{
    if (!Orlo::Containers::kCheckWalks)
        GTEST_SKIP() << "walks are checked in the sanitizer trees only";
    // In this style the child process runs the test binary afresh instead of going on from a bare
    // fork, which is unreliable once other threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const SChangedWalk walks[] = {
        {"objects, Next after an add",
         [] {
             // The name given here has to turn up in the report; the next row passes none and
             // expects "objects dictionary".
             CDynamicObjectsDictionary group("objects group");
             FillWalked(group);
             std::unique_ptr<IIterator<IDynamicObject>> objects(group.CreateObjectsIterator());
             objects->First();
             group.Add("d", new CDynamicObject, 1);
             objects->Next();
         },
         "the objects group changed while an iterator over it was in use"},
        {"const objects, GetValue after the current entry went",
         [] {
             CDynamicObjectsDictionary dictionary;
             FillWalked(dictionary);
             std::unique_ptr<Orlo::Containers::IConstIterator<IDynamicObject>> objects(
                 dictionary.CreateConstObjectsIterator());
             objects->First();
             std::unique_ptr<IConstValueIterator<const char*>> names(dictionary.CreateNamesIterator());
             names->First();
             // The names walk finds the key of the first entry, where the objects iterator is
             // expected to stand too. The key is copied first, so that Remove does not work from a
             // pointer tied to the entry it takes out.
             dictionary.Remove(std::string(names->GetValue()).c_str());
             objects->GetValue();
         },
         "the objects dictionary changed"},
        {"names, IsDone after a clear",
         [] {
             CDynamicObjectsDictionary dictionary("metadata items");
             FillWalked(dictionary);
             std::unique_ptr<IConstValueIterator<const char*>> names(dictionary.CreateNamesIterator());
             names->First();
             dictionary.Clear();
             // Even asking whether the walk is over counts as using the iterator.
             names->IsDone();
         },
         "the metadata items changed"},
        {"attribute values, GetValue after a remove",
         [] {
             CNamedAttributes attributes;
             FillWalked(attributes);
             std::unique_ptr<IConstValueIterator<const char*>> values(attributes.CreateValuesIterator());
             values->First();
             // The report is due for a removal anywhere in the container, not just of the entry
             // the iterator stands on.
             attributes.Remove("b");
             values->GetValue();
         },
         "the named attributes changed"},
    };
    for (const SChangedWalk& changed : walks) {
        SCOPED_TRACE(changed.what);
        // The walk runs in the child process only, so its death leaves this loop free to try the
        // next row.
        EXPECT_DEATH(changed.walk(), changed.report);
    }
}

TEST(WalkCheck, AWalkStartedAgainOrLeftAfterAChangeGoesOn)
{
    CDynamicObjectsDictionary dictionary;
    FillWalked(dictionary);
    std::unique_ptr<IConstValueIterator<const char*>> names(dictionary.CreateNamesIterator());
    names->First();
    dictionary.Remove("a");
    dictionary.Add("d", new CDynamicObject, 1);
    int count = 0;
    // First takes the container as it now is: three entries, less "a", plus "d", gives 3.
    for (names->First(); !names->IsDone(); names->Next())
        ++count;
    EXPECT_EQ(count, 3);

    // Replacing the value of a name already there changes no entry.
    CNamedAttributes attributes;
    FillWalked(attributes);
    std::unique_ptr<IConstValueIterator<const char*>> values(attributes.CreateValuesIterator());
    count = 0;
    // "a" is set again in each round while the iterator is in use. Were that treated as a changed
    // entry, a checked build would stop here.
    for (values->First(); !values->IsDone(); values->Next(), ++count)
        attributes.SetValue("a", "2");
    EXPECT_EQ(count, 3);
}

/*
 * Checks the parts of drag and drop without windows or a real pointer: the lists that find a
 * source at a point, the choice of an operation, a source with its providers, and a target with
 * its receivers. Data travels through an in-memory clipboard: a provider saves a type into it and
 * a receiver loads it from there. A drop passes through hovering, the drop itself and a final
 * step, and only that last step loads data. Operations are bits: 1 copies, 2 moves and 4 links.
 */
#include "gui/drag_drop.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "gui/native_events.h"

using namespace Orlo;
using namespace Orlo::GUI;
using Core::C2DPoint;

namespace {

// A mouse event whose modifiers are given rather than read from the keyboard.
class CModifiers final : public IMouseEvent
{
public:
    explicit CModifiers(bool control = false, bool alt = false) : m_control(control), m_alt(alt) {}
    // There is no native event behind it, so the code under test has to rely on the modifier
    // queries.
    INativeEvent* GetNativeEvent() const override { return nullptr; }
    C2DPoint GetPosition() const override { return {}; }
    // Kind 3 stands for Control and kind 0 for Alt.
    bool IsModifierDown(int kind) const override { return (kind == 3 && m_control) || (kind == 0 && m_alt); }
    bool IsButtonDown(int) const override { return false; }
    bool IsAnyButtonDown() const override { return false; }

private:
    bool m_control;
    bool m_alt;
};

// Accepts one x coordinate and also each negative one, so a test can let sources overlap or make
// them all accept.
class CSpotSource final : public CDragDropSourceBase
{
public:
    explicit CSpotSource(int x) : m_x(x) {}
    bool AcceptsDragAt(const C2DPoint& point) override { return point.x == m_x || point.x < 0; }

private:
    int m_x;
};

// Owns the type names. The iterators hand out pointers into these strings, so the object must
// outlive them.
class CTypes
{
public:
    explicit CTypes(std::vector<std::string> types) : m_types(std::move(types)) {}
    TypesIterator* Create()
    {
        return Containers::NewRangeValueIterator<const char*>(m_types.begin(), m_types.end(),
                                                              [](const std::string& s) { return s.c_str(); });
    }

private:
    std::vector<std::string> m_types;
};

class CTextProvider final : public IClipboardDataProvider
{
public:
    CTextProvider(std::vector<std::string> types, std::string text) : m_types(std::move(types)), m_text(std::move(text))
    {
    }
    TypesIterator* CreateTypesIterator() override { return m_types.Create(); }
    bool SaveDataForType(System::IClipboard& clipboard, const char* type) override
    {
        // Stores the same text under whichever type is asked for, so the content tells which
        // provider was used.
        return clipboard.SetData(m_text.data(), int(m_text.size()), type);
    }

private:
    CTypes m_types;
    std::string m_text;
};

class CReceiver final : public IClipboardDataReceiver
{
public:
    // The flag decides what LoadData answers, which lets a receiver claim a type and then refuse
    // its data.
    CReceiver(const char* type, bool loads) : m_types({type}), m_type(type), m_loads(loads) {}
    TypesIterator* CreateTypesIterator() override { return m_types.Create(); }
    bool CanLoadData(System::IClipboard& clipboard) override { return clipboard.IsFormatAvailable(m_type.c_str()); }
    bool LoadData(System::IClipboard& clipboard) override
    {
        std::unique_ptr<Core::IConstBuffer> data(clipboard.GetData(m_type.c_str()));
        // Counts attempts, including those that are refused or find no data.
        ++loads;
        return m_loads && data;
    }
    int loads = 0;

private:
    CTypes m_types;
    std::string m_type;
    bool m_loads;
};

// Deletes the iterator it is given and returns copies of the names.
std::vector<std::string> Types(TypesIterator* created)
{
    std::unique_ptr<TypesIterator> it(created);
    std::vector<std::string> out;
    for (it->First(); !it->IsDone(); it->Next())
        out.push_back(it->GetValue());
    return out;
}

} // namespace

TEST(DragDropTest, ListsFindTheLastAppendedThatAcceptsAndEraseTheFirstEntry)
{
    CDragDropLists lists;
    CSpotSource a(1), b(1), c(2);
    lists.AppendSource(&a);
    // A null is kept as an entry and passed over by the search. It counts below: five appended
    // less one erased makes four.
    lists.AppendSource(nullptr);
    lists.AppendSource(&b);
    lists.AppendSource(&c);
    // Both a and b accept this point; b was appended later and wins.
    EXPECT_EQ(lists.FindSourceAt({1, 0}), &b);
    EXPECT_EQ(lists.FindSourceAt({2, 0}), &c);
    EXPECT_EQ(lists.FindSourceAt({3, 0}), nullptr);
    lists.AppendSource(&a); // listed twice
    EXPECT_EQ(lists.FindSourceAt({1, 0}), &a);
    EXPECT_TRUE(lists.EraseSource(&a));
    EXPECT_EQ(lists.FindSourceAt({1, 0}), &a); // the later entry stays
    EXPECT_EQ(lists.GetSourceCount(), 4u);
    EXPECT_FALSE(lists.EraseTarget(nullptr));
    EXPECT_EQ(lists.FindSourceAt({-1, 0}), &a); // every entry accepts: the last one wins
}

TEST(DragDropTest, OperationsFollowModifiersAndAllowedSets)
{
    struct Case
    {
        bool control, alt;
        int operations, chosen;
    };
    // Control asks for a copy, Alt for a link and no key for a move. If that operation is not
    // allowed, one that is gets chosen: Control with only 2 allowed still moves. With both keys
    // down and 5 allowed, the copy wins, and an empty set gives 0.
    const Case cases[] = {
        {true, false, 3, 1}, {false, false, 3, 2}, {false, false, 4, 4}, {false, true, 7, 4},
        {true, false, 2, 2}, {false, true, 1, 1},  {false, false, 0, 0}, {true, true, 5, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ChooseOperation(CModifiers(c.control, c.alt), c.operations), c.chosen) << c.operations;
}

TEST(DragDropTest, SourceOffersTheFirstProviderOfEachTypeAndRunsMovesOnlyWhenAllowed)
{
    CDragDropSourceBase source;
    CTextProvider first({"text", "private"}, "one"), second({"text", "files"}, "two"), none({}, "");
    EXPECT_TRUE(source.AddDataProvider(first));
    EXPECT_TRUE(source.AddDataProvider(second));
    // A provider that offers no types is refused.
    EXPECT_FALSE(source.AddDataProvider(none));
    // The types of all providers are merged: "text" appears once, and the names come out sorted.
    EXPECT_EQ(Types(source.CreateTypesIterator()), (std::vector<std::string>{"files", "private", "text"}));
    EXPECT_TRUE(source.AcceptsDragAt({5, 5}));
    source.SetEnabled(false);
    EXPECT_FALSE(source.AcceptsDragAt({5, 5}));
    source.SetEnabled(true);
    EXPECT_TRUE(source.SupportsType("files"));
    EXPECT_FALSE(source.SupportsType("image"));

    System::CClipboard clipboard;
    EXPECT_TRUE(source.SaveDataForType(clipboard, "text"));
    std::unique_ptr<Core::IConstBuffer> data(clipboard.GetData("text"));
    ASSERT_TRUE(data);
    EXPECT_EQ(std::string(static_cast<const char*>(data->GetBuffer()), size_t(data->GetSize())), "one");
    EXPECT_FALSE(source.SaveDataForType(clipboard, "image"));

    int moved = 0, draggingChanges = 0;
    auto move = Core::MakeCommand([&] { ++moved; });
    auto dragging = Core::MakeCommand([&] { ++draggingChanges; });
    source.AddMoveCommand(move.get());
    source.AddMoveCommand(nullptr);
    source.GetDraggingChangedEvent().Connect(dragging.get());
    // Without a call to SetAllowedOperations a source allows copy and move, 1 + 2.
    EXPECT_EQ(source.BeginDrag({0, 0}, CModifiers()), 3);
    EXPECT_TRUE(source.IsDragging());
    EXPECT_FALSE(source.GiveFeedback(2));
    // Feedback during the drag records the operation the target would perform; EndDrag sets it
    // back to 0.
    EXPECT_EQ(source.GetOperation(), 2);
    source.EndDrag(2);
    // The drag ended as a move, so the move command ran once. The null added beside it is
    // harmless.
    EXPECT_EQ(moved, 1);
    EXPECT_FALSE(source.IsDragging());
    EXPECT_EQ(source.GetOperation(), 0);
    // One change when the drag began and one when it ended.
    EXPECT_EQ(draggingChanges, 2);

    source.SetAllowedOperations(kDragDropCopy);
    source.BeginDrag({0, 0}, CModifiers());
    source.EndDrag(2);
    EXPECT_EQ(moved, 1); // move not allowed: no move command
    // The command is destroyed before the source, so it is taken off the event while both still
    // exist.
    source.GetDraggingChangedEvent().Disconnect(dragging.get());
}

TEST(DragDropTest, TargetHoversWhileItCanLoadAndLoadsOnFinish)
{
    CDragDropTargetBase target;
    CReceiver text("text", true), files("files", false);
    target.AddDataReceiver(text, kDragDropCopy | kDragDropMove);
    target.AddDataReceiver(files, kDragDropLink);
    EXPECT_EQ(Types(target.CreateTypesIterator()), (std::vector<std::string>{"files", "text"}));

    System::CClipboard clipboard;
    clipboard.SetData("x", 1, "image");
    // The 7 says that the drag source allows all three operations; the receivers narrow it down.
    EXPECT_EQ(target.OnDragEnter(clipboard, CModifiers(), 7), 0); // nobody can load images
    EXPECT_FALSE(target.IsHovering());

    clipboard.SetData("hello", 5, "text");
    // The text receiver takes copy or move, and with no key held move is chosen. Hovering begins
    // here although OnDragEnter had refused, because the clipboard now holds a type that can be
    // loaded.
    EXPECT_EQ(target.OnDragOver(clipboard, CModifiers(), 7), 2);
    EXPECT_TRUE(target.IsHovering());
    EXPECT_EQ(target.OnDragOver(clipboard, CModifiers(true), 7), 1);
    EXPECT_EQ(target.OnDrop(clipboard, CModifiers(true), 7), 1);
    EXPECT_EQ(text.loads, 0); // the drop itself loads nothing

    int dropped = 0;
    auto onDropped = Core::MakeCommand([&] { ++dropped; });
    target.GetDroppedEvent().Connect(onDropped.get());
    // This is the finishing step: it loads through the receiver, raises the dropped event and ends
    // the hovering.
    EXPECT_EQ(target.UpdateOperation(clipboard, CModifiers(true), 7), 1);
    EXPECT_EQ(text.loads, 1);
    EXPECT_EQ(dropped, 1);
    EXPECT_FALSE(target.IsHovering());
    EXPECT_EQ(target.GetOperation(), 0);

    // Receivers that all refuse the data: nothing performed.
    System::CClipboard onlyFiles;
    onlyFiles.SetData("f", 1, "files");
    // Only the link receiver can load this type, so the answer is 4 even without Alt.
    EXPECT_EQ(target.OnDragEnter(onlyFiles, CModifiers(), 7), 4);
    // The receiver was built to refuse its data, so the operation promised while hovering turns
    // into 0.
    EXPECT_EQ(target.UpdateOperation(onlyFiles, CModifiers(), 7), 0);
    EXPECT_FALSE(target.IsHovering());
    EXPECT_EQ(target.GetOperation(), 0);
    target.GetDroppedEvent().Disconnect(onDropped.get());
}

TEST(DragDropTest, DropStepsMoveTheSlotBetweenTargets)
{
    CDragDropTargetBase first, second;
    CReceiver a("text", true), b("text", true);
    first.AddDataReceiver(a, kDragDropCopy);
    second.AddDataReceiver(b, kDragDropCopy);
    System::CClipboard clipboard;
    clipboard.SetData("t", 1, "text");
    CModifiers event;
    // Remembers the current target between the steps, which update it themselves.
    IDragDropTarget* slot = nullptr;

    EXPECT_EQ(CDragDropLists::OverTarget(slot, &first, clipboard, event, 1), 1);
    EXPECT_EQ(slot, &first);
    EXPECT_TRUE(first.IsHovering());
    // Moving to another target first leaves the old one, so at most one of them hovers.
    EXPECT_EQ(CDragDropLists::OverTarget(slot, &second, clipboard, event, 1), 1);
    EXPECT_FALSE(first.IsHovering()); // left
    EXPECT_TRUE(second.IsHovering());
    EXPECT_EQ(CDragDropLists::DropOnTarget(slot, &second, clipboard, event, 1), 1);
    // The drop keeps the target in the slot because the finishing step still needs it.
    EXPECT_EQ(slot, &second);
    EXPECT_EQ(CDragDropLists::FinishDrop(slot, &second, clipboard, event, 1), 1);
    EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(b.loads, 1);
    EXPECT_EQ(a.loads, 0);

    // With no target under the pointer and an empty slot, nothing is performed.
    EXPECT_EQ(CDragDropLists::DropOnTarget(slot, nullptr, clipboard, event, 1), 0);
    CDragDropLists::OverTarget(slot, &first, clipboard, event, 1);
    // A drag that leaves without a drop clears the slot and ends the hovering.
    CDragDropLists::LeaveTarget(slot);
    EXPECT_EQ(slot, nullptr);
    EXPECT_FALSE(first.IsHovering());
}

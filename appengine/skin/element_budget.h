#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace Orlo::AppEngine {

// How many elements the documents of one installed skin may hand to their handlers: its own, its
// nested skins', its collection items' and its worker models', counted after INCLUDE, REPEAT,
// definitions and templates (the directives themselves are free, but for their formulas and
// lists), each element with its formulas and lists by their length and each collection item with
// what making it costs (kCollectionItemCost). Each pass counts on its own
// (the first only reads identifiers, the second builds), so a skin of n elements takes n of each;
// a pass that makes a build-time script engine takes kScriptEngineCost more.
// Every element costs the host's GUI thread time (a text control a fifth of a millisecond), so
// this bounds how long a load may hold it. The text of the elements is held to a budget too,
// counted per pass as they are: every attribute value handed to a handler, after its variables
// and template parameters are substituted, and every included document's bytes. One variable of
// megabytes named in every element of a skin took gigabytes, and so did a large text a repeat
// copied or a large file included many times. What a nested skin or an item held comes back when it
// goes, so reloading them spends nothing; each load of the whole skin starts a new budget, whose
// limits the caller may lower by what loads before it spent (GetSpent).
// Shared ownership; any thread.
class CSkinElementBudget
{
public:
    enum EPass
    {
        kFirstPass = 0,
        kSecondPass = 1
    };
    static constexpr int64_t kDefaultLimit = 10000;
    // What a pass's build-time script engine costs, in elements: making one takes as long as
    // building a few dozen controls, and every pass of a nested skin makes its own.
    static constexpr int64_t kScriptEngineCost = 25;
    // Work that grows with an element's text rather than with the elements: a formula is parsed
    // and evaluated in time growing with its bytes, and each entry of a ';' list is looked up,
    // linked or replayed on its own. An element takes one more for each kFormulaBytesPerElement
    // bytes of a formula and each kListEntriesPerElement entries of a list past its first
    // (GetSizeCost).
    static constexpr int64_t kFormulaBytesPerElement = 32;
    static constexpr int64_t kListEntriesPerElement = 8;
    // What one collection item costs besides its elements: a model, a parser, a factory and a log
    // of its own, made and taken apart for every item (nested collections' items included), take
    // about as long as five text controls.
    static constexpr int64_t kCollectionItemCost = 5;
    static constexpr int64_t kDefaultTextLimit = int64_t(64) << 20;
    // Folder entries the walks of the skin's file menus may read in all: one bound for the whole
    // skin, not one per menu (a thousand menus over one folder of thousands of files each read and
    // listed it whole, past 2 GB before the editor opened). What a menu's last scan read is held
    // until its next scan or its end.
    static constexpr int64_t kDefaultWalkLimit = 100000;

    explicit CSkinElementBudget(int64_t limit = GetDefaultLimit(), int64_t textLimit = GetDefaultTextLimit())
        : m_limit(limit), m_textLimit(textLimit)
    {
    }
    CSkinElementBudget(const CSkinElementBudget&) = delete;
    CSkinElementBudget& operator=(const CSkinElementBudget&) = delete;

    // The limit of budgets made from now on (process-wide; tests lower it).
    static void SetDefaultLimit(int64_t limit);
    static int64_t GetDefaultLimit();
    static void SetDefaultTextLimit(int64_t bytes);
    static int64_t GetDefaultTextLimit();
    static void SetDefaultWalkLimit(int64_t entries);
    static int64_t GetDefaultWalkLimit();

    // count elements more in pass; false, with nothing taken, past the limit.
    bool Take(EPass pass, int64_t count = 1);
    void GiveBack(EPass pass, int64_t count);
    // What a removed collection item holds while it waits for deletion: out of the limits at once,
    // so a list emptied and filled in one turn builds its new items, but still counted with the
    // rest against twice them, so removals without end in one turn are refused.
    void Retire(EPass pass, int64_t count, int64_t textBytes);
    void GiveBackRetired(EPass pass, int64_t count, int64_t textBytes);
    int64_t GetRetired(EPass pass) const { return m_retired[pass].load(); }
    int64_t GetLimit() const { return m_limit; }
    int64_t GetUsed(EPass pass) const { return m_used[pass].load(); }
    // bytes of text more in pass; false, with nothing taken, past the text limit.
    bool TakeText(EPass pass, int64_t bytes);
    void GiveBackText(EPass pass, int64_t bytes);
    // What pass may still make (never below 0).
    int64_t GetTextRoom(EPass pass) const;
    // What the budget's passes took in all, what was given back included (the larger pass).
    int64_t GetSpent() const;
    int64_t GetTextSpent() const;
    // Marks text refused (a substitution that would have gone past the room).
    void RefuseText()
    {
        m_refused.store(true);
        m_textRefused.store(true);
    }
    // True once an element or text was refused.
    bool WasRefused() const { return m_refused.load(); }
    // The error a refusal logs.
    std::string RefusalText(const char* element) const;
    // The walk entries the file menus may still read (never below 0), those they hold, and a scan
    // that stopped at the bound (told once by the whole skin's load).
    int64_t GetWalkRoom() const;
    void TakeWalkEntries(int64_t count) { m_walkUsed.fetch_add(count); }
    void GiveBackWalkEntries(int64_t count) { m_walkUsed.fetch_sub(count); }
    void RefuseWalk() { m_walkRefused.store(true); }
    bool WasWalkRefused() const { return m_walkRefused.load(); }
    std::string WalkRefusalText(const char* element) const;
    // While the whole skin loads, its load tells a refusal once; its nested skins leave it to it.
    void SetWholeSkinLoading(bool loading) { m_wholeSkinLoading.store(loading); }
    bool IsWholeSkinLoading() const { return m_wholeSkinLoading.load(); }

private:
    const int64_t m_limit;
    const int64_t m_textLimit;
    const int64_t m_walkLimit = GetDefaultWalkLimit();
    std::atomic<int64_t> m_walkUsed{0};
    std::atomic<bool> m_walkRefused{false};
    std::atomic<int64_t> m_used[2] = {0, 0};
    std::atomic<int64_t> m_text[2] = {0, 0};
    std::atomic<int64_t> m_retired[2] = {0, 0};
    std::atomic<int64_t> m_retiredText[2] = {0, 0};
    std::atomic<int64_t> m_spent[2] = {0, 0};
    std::atomic<int64_t> m_textSpent[2] = {0, 0};
    std::atomic<bool> m_refused{false};
    std::atomic<bool> m_textRefused{false};
    std::atomic<bool> m_wholeSkinLoading{false};
};

// What one holder of built elements (a skin's load, a nested skin, a collection item) took of a
// budget; it gives that back when it goes or opens another. Its owner's thread.
class CSkinElementAccount
{
public:
    CSkinElementAccount() = default;
    CSkinElementAccount(const CSkinElementAccount&) = delete;
    CSkinElementAccount& operator=(const CSkinElementAccount&) = delete;
    ~CSkinElementAccount() { Close(); }

    // Gives back what it held and takes from budget from now on (null: no limit).
    void Open(std::shared_ptr<CSkinElementBudget> budget);
    // Gives back what it held; the budget stays.
    void Release();
    // Gives back what it held of one pass (before that pass runs again).
    void Release(CSkinElementBudget::EPass pass);
    // Gives back what it held and drops the budget.
    void Close();
    // Its item was removed and waits for deletion (see CSkinElementBudget::Retire): what it holds
    // leaves the limits, and it takes nothing more.
    void Retire();
    // True when budget has room for count elements more (then counted here), or there is no budget.
    bool Take(CSkinElementBudget::EPass pass, int64_t count = 1);
    // The same for bytes of text.
    bool TakeText(CSkinElementBudget::EPass pass, int64_t bytes);
    const std::shared_ptr<CSkinElementBudget>& GetBudget() const { return m_budget; }

private:
    std::shared_ptr<CSkinElementBudget> m_budget;
    int64_t m_held[2] = {0, 0};
    int64_t m_heldText[2] = {0, 0};
    bool m_retired = false;
};

} // namespace Orlo::AppEngine

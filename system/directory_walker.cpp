/*
 * Lists the entries of one folder, live or as a sorted snapshot, and bounds walks over many
 * folders. CSortedDirectoryWalker runs a CDirectoryWalker to its end inside First, sorts what it
 * copied and then steps through that copy. A CTreeWalkLimit handed to several sorted walkers adds
 * up their entries, so one bound covers a whole tree. It also remembers device and node pairs, by
 * which a caller skips what it has met before.
 */
#include "system/directory_walker.h"

#include "core/output_budget.h"
#include "system/platform/file_system.h"

#include <cstring>
#include <string>

namespace Orlo::System {

CDirectoryWalker::CDirectoryWalker(const char* folder)
    : m_folder(folder), m_listing(std::make_unique<Platform::CFolderListing>())
{
}

CDirectoryWalker::~CDirectoryWalker() = default;

bool CDirectoryWalker::IsFolder() const
{
    return m_listing->IsOpen() && m_listing->IsFolder();
}

bool CDirectoryWalker::IsLink() const
{
    return m_listing->IsOpen() && m_listing->IsLink();
}

bool CDirectoryWalker::IsDone() const
{
    return !m_listing->IsOpen();
}

void CDirectoryWalker::Reset()
{
    m_listing->Close();
}

void CDirectoryWalker::First()
{
    m_listing->Open(m_folder.GetString());
}

void CDirectoryWalker::Next()
{
    m_listing->Next();
}

const char* CDirectoryWalker::GetValue() const
{
    return m_listing->GetName();
}

int CompareBaseNames(const char* a, const char* b)
{
    a = a != nullptr ? a : "";
    b = b != nullptr ? b : "";
    const char* dotA = std::strrchr(a, '.');
    const char* dotB = std::strrchr(b, '.');
    if (dotA == nullptr || dotB == nullptr)
        return std::strcmp(a, b);
    const size_t baseA = size_t(dotA - a);
    const size_t baseB = size_t(dotB - b);
    // The bases are compared over their shared length first: "b.txt" and "b2.txt" have bases of 1
    // and 2 bytes, so one byte is compared, it matches, and the lengths then give -1.
    const int order = std::memcmp(a, b, baseA < baseB ? baseA : baseB);
    if (order != 0)
        return order;
    return baseA < baseB ? -1 : (baseA > baseB ? 1 : 0);
}

// m_entries is declared before m_current, so the list already exists when its end() is taken;
// end() stands for a walk not begun or finished.
CSortedDirectoryWalker::CSortedDirectoryWalker(const char* folder, int sortMode, CTreeWalkLimit* limit)
    : m_current(m_entries.end()), m_folder(folder), m_sortMode(sortMode), m_limit(limit)
{
}

bool CSortedDirectoryWalker::IsFolder() const
{
    return m_current != m_entries.end() && m_current->isFolder;
}

bool CSortedDirectoryWalker::IsLink() const
{
    return m_current != m_entries.end() && m_current->isLink;
}

bool CSortedDirectoryWalker::IsDone() const
{
    return m_current == m_entries.end();
}

void CSortedDirectoryWalker::Reset()
{
    m_current = m_entries.end();
}

void CSortedDirectoryWalker::First()
{
    // Clearing the list invalidates m_current, which gets a usable value again at the end of this
    // method.
    m_entries.clear();
    CDirectoryWalker walker(m_folder.GetString());
    // The done test comes before Count, so the end of the folder costs no count; the entry that
    // passes the bound is counted but not stored.
    for (walker.First(); !walker.IsDone() && (!m_limit || m_limit->Count()); walker.Next())
        m_entries.push_back({Core::CCharString(walker.GetValue()), walker.IsFolder(), walker.IsLink()});
    // A list's sort is a stable merge sort: equal names keep their listing order.
    if (m_sortMode == 1) {
        m_entries.sort([](const SEntry& a, const SEntry& b) {
            return CompareBaseNames(a.name.GetString(), b.name.GetString()) < 0;
        });
    } else {
        m_entries.sort([](const SEntry& a, const SEntry& b) {
            return std::strcmp(a.name.GetString(), b.name.GetString()) < 0;
        });
    }
    // For an empty list begin() equals end(), so a folder that gave no entries leaves the walk
    // done.
    m_current = m_entries.begin();
}

void CSortedDirectoryWalker::Next()
{
    if (m_current != m_entries.end())
        ++m_current;
}

const char* CSortedDirectoryWalker::GetValue() const
{
    return m_current != m_entries.end() ? m_current->name.GetString() : "";
}

bool GetFolderStamp(const char* folder, SFolderStamp& stamp)
{
    // Cleared first, so a failure leaves settled false whatever the caller passed in.
    stamp = SFolderStamp{};
    if (!Platform::GetFolderTimes(folder, stamp.device, stamp.node, stamp.modified, stamp.changed))
        return false;
    // Some file systems keep times to two seconds: another change within that of the last one
    // may leave the time as it is.
    constexpr int64_t kClockStepNs = int64_t(3) * 1000000000;
    // A folder modified 2 seconds ago is not settled, one modified 4 seconds ago is; a
    // modification time in the future is not settled either.
    stamp.settled = stamp.modified < Platform::GetWallClockNs() - kClockStepNs;
    return true;
}

CTreeWalkLimit::CTreeWalkLimit(const char* walkName, size_t maxEntries)
    : m_walkName(walkName != nullptr ? walkName : ""), m_maxEntries(maxEntries)
{
}

bool CTreeWalkLimit::Enter(const char* folder)
{
    std::pair<uint64_t, uint64_t> id;
    return Platform::GetFolderIdentity(folder, id.first, id.second) && m_entered.insert(id).second;
}

bool CTreeWalkLimit::TakeFile(const char* path)
{
    std::pair<uint64_t, uint64_t> id;
    return Platform::GetRegularFileIdentity(path, id.first, id.second) && m_taken.insert(id).second;
}

std::vector<bool> CTreeWalkLimit::TakeFiles(const std::vector<std::pair<std::string, bool>>& files)
{
    std::vector<bool> taken(files.size(), false);
    // The outer loop makes two passes, but results keep their input index. If "a" links to "b" and
    // both are listed, "b" is taken first and "a" then meets the same identity and stays false.
    for (const bool links : {false, true})
        for (size_t i = 0; i < files.size(); ++i)
            if (files[i].second == links)
                taken[i] = TakeFile(files[i].first.c_str());
    return taken;
}

bool CTreeWalkLimit::Count()
{
    if (m_reached)
        return false;
    // With a bound of 3, the fourth call raises m_count to 4, sets m_reached and warns; later
    // calls return at the top, so the count stops there.
    if (++m_count <= m_maxEntries)
        return true;
    m_reached = true;
    if (!m_walkName.empty())
        CoreUtilities::WarnOutput(nullptr, CoreUtilities::ShortenQuoted(m_walkName) +
                                               ": the walk stopped after " + std::to_string(m_maxEntries) +
                                               " entries");
    return false;
}

} // namespace Orlo::System

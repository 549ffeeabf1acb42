/*
 * Gives scripts a `file` and a `filesystem` type whose disk access is checked against the folders
 * their engine may use. A script call lands in a small free function here, which finds the
 * CScriptFileAccess in the active context's engine user data and asks its two gates, the engine's
 * own and then the skin's. Reads and writes of an open file go to the AngelScript file add-on;
 * strings read are charged to the memory budget, writes to the folder quota. Outside a running
 * script no engine is found, so paths are refused unless the switch that allows any file is on.
 */
#include "scripting/libraries/file_access.h"

#include "scripting/libraries/engine_host.h"
#include "scripting/libraries/script_memory.h"
#include "system/directory_walker.h"

#include <datetime.h>
#include <scriptarray.h>
#include <scriptfile.h>
#include <scriptstdstring.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>

#include <sys/stat.h>

namespace Orlo::AngelScriptEngine {

namespace fs = std::filesystem;

bool IsAnyScriptFileAllowed()
{
    return System::IsAnyFileAllowed();
}

void SetAnyScriptFileAllowed(bool allowed)
{
    System::SetAnyFileAllowed(allowed);
}

// User data is an untyped pointer, and the cast back from void* adjusts nothing. What is stored
// under kEngineWrapperData must therefore have been converted to IScriptEngineHost* first, not be
// a pointer to a derived class with other bases.
IScriptEngineHost* GetEngineHost(asIScriptEngine* engine)
{
    return engine != nullptr ? static_cast<IScriptEngineHost*>(engine->GetUserData(kEngineWrapperData))
                             : nullptr;
}

IScriptEngineHost* GetActiveEngineHost()
{
    asIScriptContext* context = asGetActiveContext();
    return context != nullptr ? GetEngineHost(context->GetEngine()) : nullptr;
}

namespace {

// The same rule as for the host: the pointer stored under kFileAccessData must be a
// CScriptFileAccess*. Null, for no engine or nothing stored, means no gate, which callers must
// handle.
const CScriptFileAccess* GetFileAccess(asIScriptEngine* engine)
{
    return engine != nullptr ? static_cast<CScriptFileAccess*>(engine->GetUserData(kFileAccessData))
                             : nullptr;
}

const CScriptFileAccess* GetActiveFileAccess()
{
    asIScriptContext* context = asGetActiveContext();
    return GetFileAccess(context != nullptr ? context->GetEngine() : nullptr);
}

} // namespace

// An empty string means the engine has no file access object, so callers should test for it before
// they build a path from the result.
std::string GetScriptTempFolder(asIScriptEngine* engine)
{
    const CScriptFileAccess* access = GetFileAccess(engine);
    return access != nullptr ? access->GetGate().GetTempFolder() : std::string();
}

std::shared_ptr<CoreUtilities::COutputBudget> GetScriptOutput(asIScriptEngine* engine)
{
    const CScriptFileAccess* access = GetFileAccess(engine);
    return access != nullptr ? access->GetGate().GetOutput() : nullptr;
}

CScriptFileAccess::CScriptFileAccess()
{
    Reset();
}

// The pointer is kept as given and used by the later calls, so the skin's gate must stay alive
// until another one, or null, is set here. The quota is shared in the same step, so that the two
// gates do not count separately.
void CScriptFileAccess::SetSkinGate(const System::CFileGate* gate)
{
    m_skinGate = gate;
    m_gate.ShareQuota(gate);
}

// Clears the engine's own gate only; a skin gate set earlier stays in use.
void CScriptFileAccess::Reset()
{
    m_gate.Clear();
}

// One consenting gate is enough. The own gate is asked first, and the skin's only if that one
// refuses. Reach, ReachInPlace, MakeFolder, Remove and Move follow the same pattern.
bool CScriptFileAccess::IsAllowed(const char* path, System::EFileAccess access) const
{
    return m_gate.IsAllowed(path, access) || (m_skinGate != nullptr && m_skinGate->IsAllowed(path, access));
}

bool CScriptFileAccess::Reach(const char* path, System::EFileAccess access, System::CGatedPath& reached) const
{
    return m_gate.Reach(path, access, reached) ||
           (m_skinGate != nullptr && m_skinGate->Reach(path, access, reached));
}

// With `create` false the caller wants a file that already exists; FileOpen passes that for modes
// beginning with 'r'.
bool CScriptFileAccess::ReachInPlace(const char* path, bool create, System::CGatedPath& reached) const
{
    return m_gate.ReachInPlace(path, create, reached) ||
           (m_skinGate != nullptr && m_skinGate->ReachInPlace(path, create, reached));
}

// The switch is looked at first, so with it on neither the gates nor the log are touched. A
// refusal is reported through the engine's host if there is one, and returns false either way; a
// null engine ends there too.
bool CheckScriptFileAccess(asIScriptEngine* engine, const std::string& path, System::EFileAccess access)
{
    if (IsAnyScriptFileAllowed())
        return true;
    const CScriptFileAccess* files = GetFileAccess(engine);
    if (files != nullptr && files->IsAllowed(path.c_str(), access))
        return true;
    if (IScriptEngineHost* host = GetEngineHost(engine))
        host->ReportMessage(1, ("Warning: script file access refused, '" + path +
                                "' lies outside the folders scripts may use")
                                   .c_str());
    return false;
}

bool CheckScriptFileAccess(const std::string& path, System::EFileAccess access)
{
    asIScriptContext* context = asGetActiveContext();
    return CheckScriptFileAccess(context != nullptr ? context->GetEngine() : nullptr, path, access);
}

namespace {

// Opens what a script names through its engine's gate; every path when the developer's switch is
// on, even for an engine without a gate.
template <class ReachFunction>
bool ReachThroughGate(const std::string& path, System::EFileAccess access, ReachFunction reach)
{
    // The check comes first because it is what reports a refusal to the user. `reach` then does
    // the real work through the gate and can still fail by itself, in which case no refusal is
    // logged.
    if (!CheckScriptFileAccess(path, access))
        return false;
    // Gives `reach` an object to call when the engine has no file access of its own. The check
    // above lets such an engine through only while the switch is on. It is shared by all calls,
    // which is why `reach` gets it as const.
    static const CScriptFileAccess s_noGate;
    const CScriptFileAccess* files = GetActiveFileAccess();
    return reach(files != nullptr ? *files : s_noGate);
}

} // namespace

bool ReachScriptFile(const std::string& path, System::EFileAccess access, System::CGatedPath& reached)
{
    return ReachThroughGate(path, access, [&](const CScriptFileAccess& files) {
        return files.Reach(path.c_str(), access, reached);
    });
}

bool CScriptFileAccess::MakeFolder(const char* path) const
{
    return m_gate.MakeFolder(path) || (m_skinGate != nullptr && m_skinGate->MakeFolder(path));
}

bool CScriptFileAccess::Remove(const char* path, bool folder) const
{
    return m_gate.Remove(path, folder) || (m_skinGate != nullptr && m_skinGate->Remove(path, folder));
}

// Unlike the path checks this needs the consent of both gates: only a byte count is known here,
// not the path, so it cannot be told whose folders the file lies in.
bool CScriptFileAccess::CheckWriteRoom(uint64_t bytes) const
{
    return m_gate.CheckWriteRoom(bytes, "a script's file") &&
           (m_skinGate == nullptr || m_skinGate->CheckWriteRoom(bytes, "a script's file"));
}

// Both names go to the same gate in one call, so a move is never split with one gate answering for
// the source and the other for the target.
bool CScriptFileAccess::Move(const char* from, const char* to) const
{
    return m_gate.Move(from, to) || (m_skinGate != nullptr && m_skinGate->Move(from, to));
}

// The file add-on with a checked open.

namespace {

// The reference the new object starts with belongs to the script engine, which gives it back
// through FileRelease.
CScriptFile* FileFactory()
{
    return new CScriptFile();
}
void FileAddRef(CScriptFile* file)
{
    file->AddRef();
}
void FileRelease(CScriptFile* file)
{
    file->Release();
}
int FileOpen(CScriptFile* file, const std::string& name, const std::string& mode)
{
    // The file opened is the one the gate checked, not whatever the name points to by now; one
    // written is opened in place by the gate, so no link put at its name leads elsewhere.
    System::CGatedPath reached;
    // Any of 'w', 'a' or '+' makes it a write: "r" is reached for reading, "r+" for writing
    // without creating, "w" and "a" for writing with creating. An empty mode counts as a read, so
    // mode[0] is looked at only when there is a first character.
    const bool write = mode.find_first_of("wa+") != std::string::npos;
    const bool reachedFile =
        write ? ReachThroughGate(name, System::EFileAccess::kWrite,
                                 [&](const CScriptFileAccess& files) {
                                     return files.ReachInPlace(name.c_str(), mode[0] != 'r', reached);
                                 })
              : ReachScriptFile(name, System::EFileAccess::kRead, reached);
    if (!reachedFile)
        return -1;
    // Opens the path the gate handed out, not `name`, and does so while `reached` is still alive,
    // since it goes away when this function returns.
    return file->Open(reached.GetPath(), mode);
}
int FileClose(CScriptFile* file)
{
    return file->Close();
}
int FileGetSize(const CScriptFile* file)
{
    return file->GetSize();
}
bool FileIsEOF(const CScriptFile* file)
{
    return file->IsEOF();
}
// What a file gives goes through the memory budget like any script string, charged before it is
// read: the file is read in pieces into the charged text, so a large file never lands in memory
// uncharged first. A length past the end of the file is not allocated first.
const asUINT kReadPiece = 64 << 10;
std::string FileReadString(CScriptFile* file, asUINT length)
{
    const int size = file->GetSize();
    const int position = file->GetPos();
    // Cuts the length to what is left in the file: at position 90 of 100 bytes, a request for 4096
    // becomes 10. The tests for negative values keep the add-on's -1 for a file that is not open
    // out of the subtraction.
    if (size >= 0 && position >= 0 && position <= size)
        length = std::min<asUINT>(length, asUINT(size - position));
    std::string text;
    if (!ReserveStdString(text, length))
        return text;
    // A length of 150000 is read as 65536, 65536 and 18928 bytes, so at most one piece is held
    // besides the charged text. An empty piece means nothing more can be read; then, or when the
    // budget refuses, the text read so far is returned.
    while (text.size() < length) {
        const std::string piece =
            file->ReadString(std::min<asUINT>(length - asUINT(text.size()), kReadPiece));
        if (piece.empty() || !ReserveStdString(text, text.size() + piece.size()))
            break;
        text += piece;
    }
    return text;
}
// Up to and with the first new-line character, or to the end of the file.
std::string FileReadLine(CScriptFile* file)
{
    std::string text;
    for (;;) {
        // Reads ahead a whole piece and looks for the line's end in it, since the add-on's own
        // line read would build the full line before it could be charged.
        const std::string piece = file->ReadString(kReadPiece);
        const size_t end = piece.find('\n');
        const size_t taken = end == std::string::npos ? piece.size() : end + 1;
        // Gives back what was read beyond the line. From "ab\ncdef" the line takes 3 characters
        // and the position moves back by 4, to the 'c'. Without this the next read would skip the
        // rest of the piece.
        if (taken < piece.size())
            file->MovePos(-int(piece.size() - taken));
        // Nothing taken means an empty piece, the end of the file: `taken` is at least 1 whenever
        // a new-line was found, so an empty line still returns "\n" and differs from the end,
        // which returns "".
        if (taken == 0 || !ReserveStdString(text, text.size() + taken))
            break;
        text.append(piece, 0, taken);
        // A piece shorter than asked for was the last one. A full piece without a new-line is the
        // middle of a long line, so the loop goes on and appends the next.
        if (end != std::string::npos || piece.size() < kReadPiece)
            break;
    }
    return text;
}
// Numbers are returned by value and take no string memory, so this and the three reads below go to
// the add-on without a budget charge.
asINT64 FileReadInt(CScriptFile* file, asUINT bytes)
{
    return file->ReadInt(bytes);
}
asQWORD FileReadUInt(CScriptFile* file, asUINT bytes)
{
    return file->ReadUInt(bytes);
}
float FileReadFloat(CScriptFile* file)
{
    return file->ReadFloat();
}
double FileReadDouble(CScriptFile* file)
{
    return file->ReadDouble();
}
// A file written in place grows the folders it lies in: what is written counts against their
// quota (an overwrite too, which errs on the safe side).
// A write past the end grows the file by the gap it leaves as well (sparse on disk, not in size).
bool HasWriteRoom(const CScriptFile* file, size_t bytes)
{
    const CScriptFileAccess* files = GetActiveFileAccess();
    // Without a file access object there is no quota to count against, so the write goes ahead.
    if (files == nullptr)
        return true;
    const int size = file->GetSize();
    const int position = file->GetPos();
    // With a size of 100 and a position of 500, writing 20 bytes asks for room for 420. At or
    // before the end the gap is 0, and so it is when the size is unknown (-1).
    const size_t gap = size >= 0 && position > size ? size_t(position - size) : 0;
    return files->CheckWriteRoom(bytes + gap);
}
int FileWriteString(CScriptFile* file, const std::string& text)
{
    // Without room nothing is written at all, not even a part, and the script gets -1. The other
    // write functions do the same.
    return HasWriteRoom(file, text.size()) ? file->WriteString(text) : -1;
}
int FileWriteInt(CScriptFile* file, asINT64 value, asUINT bytes)
{
    return HasWriteRoom(file, bytes) ? file->WriteInt(value, bytes) : -1;
}
int FileWriteUInt(CScriptFile* file, asQWORD value, asUINT bytes)
{
    return HasWriteRoom(file, bytes) ? file->WriteUInt(value, bytes) : -1;
}
int FileWriteFloat(CScriptFile* file, float value)
{
    return HasWriteRoom(file, sizeof value) ? file->WriteFloat(value) : -1;
}
int FileWriteDouble(CScriptFile* file, double value)
{
    return HasWriteRoom(file, sizeof value) ? file->WriteDouble(value) : -1;
}
int FileGetPos(const CScriptFile* file)
{
    return file->GetPos();
}
// Moving past the end costs nothing yet; HasWriteRoom counts the gap when something is written
// there.
int FileSetPos(CScriptFile* file, int position)
{
    return file->SetPos(position);
}
int FileMovePos(CScriptFile* file, int delta)
{
    return file->MovePos(delta);
}

} // namespace

// The type must come first, as everything after it is registered on it by name, and `string` must
// already be known to the engine. Each declaration has to be kept in step by hand with its C++
// function, whose first parameter is the object: "readString(uint)" stands for
// FileReadString(CScriptFile*, asUINT).
void RegisterCheckedScriptFile(asIScriptEngine* engine)
{
    engine->RegisterObjectType("file", 0, asOBJ_REF);
    RegisterFactory(engine, "file", "file @f()", ORLO_SCRIPT_FN(FileFactory));
    RegisterBehaviour(engine, "file", asBEHAVE_ADDREF, "void f()", ORLO_SCRIPT_OBJ_FIRST(FileAddRef));
    RegisterBehaviour(engine, "file", asBEHAVE_RELEASE, "void f()", ORLO_SCRIPT_OBJ_FIRST(FileRelease));
    RegisterMethod(engine, "file", "int open(const string &in, const string &in)",
                   ORLO_SCRIPT_OBJ_FIRST(FileOpen));
    RegisterMethod(engine, "file", "int close()", ORLO_SCRIPT_OBJ_FIRST(FileClose));
    RegisterMethod(engine, "file", "int getSize() const", ORLO_SCRIPT_OBJ_FIRST(FileGetSize));
    RegisterMethod(engine, "file", "bool isEndOfFile() const", ORLO_SCRIPT_OBJ_FIRST(FileIsEOF));
    RegisterMethod(engine, "file", "string readString(uint)", ORLO_SCRIPT_OBJ_FIRST(FileReadString));
    RegisterMethod(engine, "file", "string readLine()", ORLO_SCRIPT_OBJ_FIRST(FileReadLine));
    RegisterMethod(engine, "file", "int64 readInt(uint)", ORLO_SCRIPT_OBJ_FIRST(FileReadInt));
    RegisterMethod(engine, "file", "uint64 readUInt(uint)", ORLO_SCRIPT_OBJ_FIRST(FileReadUInt));
    RegisterMethod(engine, "file", "float readFloat()", ORLO_SCRIPT_OBJ_FIRST(FileReadFloat));
    RegisterMethod(engine, "file", "double readDouble()", ORLO_SCRIPT_OBJ_FIRST(FileReadDouble));
    RegisterMethod(engine, "file", "int writeString(const string &in)",
                   ORLO_SCRIPT_OBJ_FIRST(FileWriteString));
    RegisterMethod(engine, "file", "int writeInt(int64, uint)", ORLO_SCRIPT_OBJ_FIRST(FileWriteInt));
    RegisterMethod(engine, "file", "int writeUInt(uint64, uint)", ORLO_SCRIPT_OBJ_FIRST(FileWriteUInt));
    RegisterMethod(engine, "file", "int writeFloat(float)", ORLO_SCRIPT_OBJ_FIRST(FileWriteFloat));
    RegisterMethod(engine, "file", "int writeDouble(double)", ORLO_SCRIPT_OBJ_FIRST(FileWriteDouble));
    RegisterMethod(engine, "file", "int getPos() const", ORLO_SCRIPT_OBJ_FIRST(FileGetPos));
    RegisterMethod(engine, "file", "int setPos(int)", ORLO_SCRIPT_OBJ_FIRST(FileSetPos));
    RegisterMethod(engine, "file", "int movePos(int)", ORLO_SCRIPT_OBJ_FIRST(FileMovePos));
    // Scripts read and write the add-on's own field through its offset; it sets the byte order the
    // add-on uses for binary numbers.
    engine->RegisterObjectProperty("file", "bool mostSignificantByteFirst",
                                   asOFFSET(CScriptFile, mostSignificantByteFirst));
}

// The filesystem add-on: paths are relative to the object's current folder, which starts at the
// process's.

namespace {

// A file system object with a current folder of its own: changing it never changes the process's
// folder, so objects do not disturb each other. The current folder only completes relative paths
// and grants nothing; what is built from it is checked again at each use.
class CCheckedFileSystem
{
public:
    CCheckedFileSystem()
    {
        // The error code keeps a failure from throwing into the script engine. The folder is then
        // empty, and "a" becomes "/a".
        std::error_code error;
        m_current = fs::current_path(error).string();
    }
    void AddRef() { ++m_refCount; }
    void Release()
    {
        // The object deletes itself with the last reference, so it must come from `new`, as in
        // FileSystemFactory, and not be touched after this.
        if (--m_refCount == 0)
            delete this;
    }

    std::string Full(const std::string& path) const
    {
        // With "/data" as current folder, "a.txt" gives "/data/a.txt", "" gives "/data/" and
        // "/tmp/x" stays as it is. Parts such as ".." are left in for the gate to judge. The
        // result is never empty, which lets Reach use "" for a refusal.
        return path.empty() || path[0] != '/' ? m_current + "/" + path : path;
    }
    // The full path of a script's path, or "" when it may not be reached.
    std::string Reach(const std::string& path, System::EFileAccess access = System::EFileAccess::kRead) const
    {
        std::string full = Full(path);
        // Only checks the path and opens nothing, so it serves queries. Functions that change the
        // disk finish through ReachThroughGate.
        return CheckScriptFileAccess(full, access) ? full : std::string();
    }

    // Has no slash at its end, except for the root itself; FileSystemChangeCurrentPath keeps it
    // so.
    std::string m_current;

private:
    // Starts at 1 for the reference the factory hands out.
    int m_refCount = 1;
};

CCheckedFileSystem* FileSystemFactory()
{
    return new CCheckedFileSystem();
}
void FileSystemAddRef(CCheckedFileSystem* system)
{
    system->AddRef();
}
void FileSystemRelease(CCheckedFileSystem* system)
{
    system->Release();
}
bool FileSystemChangeCurrentPath(CCheckedFileSystem* system, const std::string& path)
{
    const std::string full = system->Reach(path);
    std::error_code error;
    if (full.empty() || !fs::is_directory(full, error))
        return false;
    // Tidies the text only, without looking at the disk: "/data/a/../b/" becomes "/data/b/", and
    // the loop below takes off the last slash. The size test keeps "/" from becoming empty.
    system->m_current = fs::path(full).lexically_normal().string();
    while (system->m_current.size() > 1 && system->m_current.back() == '/')
        system->m_current.pop_back();
    return true;
}
std::string FileSystemGetCurrentPath(CCheckedFileSystem* system)
{
    return system->m_current;
}
bool FileSystemIsDir(CCheckedFileSystem* system, const std::string& path)
{
    const std::string full = system->Reach(path);
    std::error_code error;
    // A refused path and a missing one both give false; the refusal also leaves a warning in the
    // log.
    return !full.empty() && fs::is_directory(full, error);
}
bool FileSystemIsLink(CCheckedFileSystem* system, const std::string& path)
{
    const std::string full = system->Reach(path);
    std::error_code error;
    // Looks at the entry itself and does not follow it, so a link whose target is gone still
    // counts as a link.
    return !full.empty() && fs::is_symlink(full, error);
}
asINT64 FileSystemGetSize(CCheckedFileSystem* system, const std::string& path)
{
    const std::string full = system->Reach(path);
    std::error_code error;
    if (full.empty())
        return -1;
    const auto size = fs::file_size(full, error);
    // A folder has no file size and ends here as an error, so it gives -1 like a missing or
    // refused path.
    return error ? -1 : static_cast<asINT64>(size);
}
// Folders are made, and entries removed and moved, through the gate's folder descriptors, so no
// link swapped in after the check leads outside.
int FileSystemMakeDir(CCheckedFileSystem* system, const std::string& path)
{
    // Takes Full and not Reach, because ReachThroughGate makes the check itself; with both, a
    // refusal would be reported twice.
    const std::string full = system->Full(path);
    return ReachThroughGate(full, System::EFileAccess::kWrite,
                            [&](const CScriptFileAccess& files) { return files.MakeFolder(full.c_str()); })
               ? 0
               : -1;
}
int RemoveEntry(CCheckedFileSystem* system, const std::string& path, bool folder)
{
    const std::string full = system->Full(path);
    return ReachThroughGate(
               full, System::EFileAccess::kWrite,
               [&](const CScriptFileAccess& files) { return files.Remove(full.c_str(), folder); })
               ? 0
               : -1;
}
int FileSystemRemoveDir(CCheckedFileSystem* system, const std::string& path)
{
    return RemoveEntry(system, path, true);
}
int FileSystemDeleteFile(CCheckedFileSystem* system, const std::string& path)
{
    return RemoveEntry(system, path, false);
}
int FileSystemCopyFile(CCheckedFileSystem* system, const std::string& source, const std::string& target)
{
    System::CGatedPath from;
    System::CGatedPath to;
    // The source is reached first, so a refused source never gets as far as preparing a target.
    if (!ReachScriptFile(system->Full(source), System::EFileAccess::kRead, from) ||
        !ReachScriptFile(system->Full(target), System::EFileAccess::kWrite, to))
        return -1;
    // The room is checked before the first byte: a sparse source of a few blocks can name any
    // size, and the copy is staged in memory-backed space.
    std::error_code error;
    const uint64_t size = fs::file_size(from.GetPath(), error);
    if (error || !to.HasRoomFor(size))
        return -1;
    // Commit runs only after the whole copy succeeded, so a copy broken off halfway is not
    // committed. Without overwrite_existing, copy_file would fail if a file already stood at the
    // target's path.
    return fs::copy_file(from.GetPath(), to.GetPath(), fs::copy_options::overwrite_existing, error) &&
                   to.Commit()
               ? 0
               : -1;
}
int FileSystemMove(CCheckedFileSystem* system, const std::string& source, const std::string& target)
{
    // The source needs write access, since a move takes it away from its folder. An empty `from`
    // stops the move before the target is checked.
    const std::string from = system->Reach(source, System::EFileAccess::kWrite);
    const std::string to = system->Full(target);
    return !from.empty() && ReachThroughGate(to, System::EFileAccess::kWrite,
                                             [&](const CScriptFileAccess& files) {
                                                 return files.Move(from.c_str(), to.c_str());
                                             })
               ? 0
               : -1;
}
CScriptArray* ListEntries(CCheckedFileSystem* system, bool folders)
{
    asIScriptContext* context = asGetActiveContext();
    if (context == nullptr)
        return nullptr;
    asITypeInfo* type = context->GetEngine()->GetTypeInfoByDecl("array<string>");
    CScriptArray* array = CScriptArray::Create(type);
    // A refused folder gives an empty array and not null, so a script can loop over the result
    // without a test.
    if (array == nullptr || !CheckScriptFileAccess(system->m_current))
        return array;
    // Links are not listed (neither as files nor as folders), and a huge folder ends the listing.
    System::CTreeWalkLimit limit("script file system");
    std::error_code error;
    // Count stands in the loop's condition, so entries skipped below use up the limit too. A read
    // error ends the listing and keeps the names found so far.
    for (fs::directory_iterator it(system->m_current, error), end; !error && it != end && limit.Count();
         it.increment(error)) {
        std::error_code kindError;
        const fs::file_type type = it->symlink_status(kindError).type();
        // The comparison picks the kind: with `folders` true it skips what is not a folder, with
        // false it skips folders. getFiles therefore also lists entries such as pipes and sockets.
        if (kindError || type == fs::file_type::symlink || (type == fs::file_type::directory) != folders)
            continue;
        // Only the bare name is listed; the script passes it back as a path relative to the
        // current folder.
        std::string name = it->path().filename().string();
        array->InsertLast(&name);
        // Refused by the memory budget: the run is ending.
        if (IsScriptMemoryRefused())
            break;
    }
    return array;
}
CScriptArray* FileSystemGetDirs(CCheckedFileSystem* system)
{
    return ListEntries(system, true);
}
CScriptArray* FileSystemGetFiles(CCheckedFileSystem* system)
{
    return ListEntries(system, false);
}
CDateTime DateTimeOf(CCheckedFileSystem* system, const std::string& path, bool created)
{
    const std::string full = system->Reach(path);
    struct stat info;
    if (full.empty() || ::stat(full.c_str(), &info) != 0) {
        // The exception takes effect in the script once this function has returned, so a value
        // must still be returned; the script does not get to use it.
        RaiseScriptException("Failed to get file information");
        return CDateTime();
    }
    const std::time_t time = created ? info.st_ctime : info.st_mtime;
    std::tm parts;
    ::localtime_r(&time, &parts);
    // struct tm counts years from 1900 and months from 0, so tm_year 124 with tm_mon 0 is January
    // 2024. The time is in the machine's local zone.
    return CDateTime(static_cast<asUINT>(parts.tm_year + 1900), static_cast<asUINT>(parts.tm_mon + 1),
                     static_cast<asUINT>(parts.tm_mday), static_cast<asUINT>(parts.tm_hour),
                     static_cast<asUINT>(parts.tm_min), static_cast<asUINT>(parts.tm_sec));
}
CDateTime FileSystemGetCreateDateTime(CCheckedFileSystem* system, const std::string& path)
{
    return DateTimeOf(system, path, true);
}
CDateTime FileSystemGetModifyDateTime(CCheckedFileSystem* system, const std::string& path)
{
    return DateTimeOf(system, path, false);
}

} // namespace

// `string`, `array` and `datetime` must be registered before this, as the declarations name them
// and the engine refuses unknown types.
void RegisterCheckedScriptFileSystem(asIScriptEngine* engine)
{
    const char* type = "filesystem";
    engine->RegisterObjectType(type, 0, asOBJ_REF);
    RegisterFactory(engine, type, "filesystem @f()", ORLO_SCRIPT_FN(FileSystemFactory));
    RegisterBehaviour(engine, type, asBEHAVE_ADDREF, "void f()", ORLO_SCRIPT_OBJ_FIRST(FileSystemAddRef));
    RegisterBehaviour(engine, type, asBEHAVE_RELEASE, "void f()", ORLO_SCRIPT_OBJ_FIRST(FileSystemRelease));
    RegisterMethod(engine, type, "bool changeCurrentPath(const string &in)",
                   ORLO_SCRIPT_OBJ_FIRST(FileSystemChangeCurrentPath));
    RegisterMethod(engine, type, "string getCurrentPath() const",
                   ORLO_SCRIPT_OBJ_FIRST(FileSystemGetCurrentPath));
    RegisterMethod(engine, type, "array<string> @getDirs()", ORLO_SCRIPT_OBJ_FIRST(FileSystemGetDirs));
    RegisterMethod(engine, type, "array<string> @getFiles()", ORLO_SCRIPT_OBJ_FIRST(FileSystemGetFiles));
    RegisterMethod(engine, type, "bool isDir(const string &in)", ORLO_SCRIPT_OBJ_FIRST(FileSystemIsDir));
    RegisterMethod(engine, type, "bool isLink(const string &in)", ORLO_SCRIPT_OBJ_FIRST(FileSystemIsLink));
    RegisterMethod(engine, type, "int64 getSize(const string &in)", ORLO_SCRIPT_OBJ_FIRST(FileSystemGetSize));
    RegisterMethod(engine, type, "int makeDir(const string &in)", ORLO_SCRIPT_OBJ_FIRST(FileSystemMakeDir));
    RegisterMethod(engine, type, "int removeDir(const string &in)",
                   ORLO_SCRIPT_OBJ_FIRST(FileSystemRemoveDir));
    RegisterMethod(engine, type, "int deleteFile(const string &in)",
                   ORLO_SCRIPT_OBJ_FIRST(FileSystemDeleteFile));
    RegisterMethod(engine, type, "int copyFile(const string &in, const string &in)",
                   ORLO_SCRIPT_OBJ_FIRST(FileSystemCopyFile));
    RegisterMethod(engine, type, "int move(const string &in, const string &in)",
                   ORLO_SCRIPT_OBJ_FIRST(FileSystemMove));
    RegisterMethod(engine, type, "datetime getCreateDateTime(const string &in)",
                   ORLO_SCRIPT_OBJ_FIRST(FileSystemGetCreateDateTime));
    RegisterMethod(engine, type, "datetime getModifyDateTime(const string &in)",
                   ORLO_SCRIPT_OBJ_FIRST(FileSystemGetModifyDateTime));
}

} // namespace Orlo::AngelScriptEngine

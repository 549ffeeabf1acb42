// The growth check: every element kind and action type the registries hold (the skin_run seeds made
// from them, tests/data/fuzz/skin_run), each attribute its handler reads grown. The kind's seed is
// loaded once with a recorder on the attribute readers (appengine/skin/attribute_readers.h), which
// learns the names the handler asks for and how it reads them, so a new attribute joins by itself.
// Then each attribute of the kind's element outside the collection is set to what grows: a text to
// 1 MiB (and 64 KiB when that fails), a list of 1,024 objects of the place, of 1,024 long ids, of
// one id 1,024 times and of 1 MiB of short ids; a number to 0, -1, +-1e15, 1e300, 2^31, 2^53, NaN and infinity. In the
// collection's item every text (1 MiB in all) or every number is set at once. Each variant runs in
// a child process as skin_run runs a skin (fuzz/skin_run.h, one round of each step: load, ticks,
// actions, paint, the user's input with its menus and boxes, counts, state), and fails when:
// - a step takes more than the step limit of processor time (the child is stopped there), the
//   child passes the memory limit (stopped at once), or it ends by a crash or a sanitizer's report;
// - the size halved takes less than a third of the processor time or memory (the half is run
//   when the full size costs anything noticeable; a step that looks grown is measured twice more
//   at both sizes and judged by its least times, since a busy machine only adds time);
// - the host holds more at the run's end than the skin's share says it holds, beyond what the
//   kind's own seed holds outside it and a few times the attribute's bytes.
// Besides the attributes it grows products, the costs no single attribute shows: each kind's
// element repeated beside itself 1,000 and 4,000 times, alone and driven (the copies' links and
// triggers written again for each, so one value or one event fans out to all, and the skin's timer
// every millisecond), and nested shapes on the seeds' common model (groups holding a group twice,
// multi-links in layers, chained sequences, alone and on the skin's own gesture, curves made of
// curves, collections in items, a column of texts, a script's sort, its copy of groups holding a
// group twice, its objects in a ring held at the unload and its functions of many call sites for
// the JIT, an SVG picture of many shapes, auto-height texts of a long text, exposure patterns
// beginning with '*'). A product's steps may take the work clock's load limit (its build's factor
// included); a run the clock cut within it, the skin stopped, passes and is told as such; a nested
// shape that passes is told with its costs.
// Variants that fail today are held back (fuzz/skin_growth_held.txt): skipped, or with
// --check-held run and told apart (those that pass now are to leave the list).
//
//   skin_growth [options] <corpus folder>
//     --kinds N       N kinds drawn by the seed (default: all)
//     --per-kind N    N variants of each kind drawn by the seed (default: all)
//     --seed S        the draw's seed (default: the time, printed)
//     --shard I/N     the I-th of N equal parts of the kinds (parallel runs)
//     --only KINDS    those kinds, by commas (their seeds' names without "kind_" or "action_")
//     --attribute A   only the variants of that attribute (or the nested shape of that name)
//     --step-limit S  seconds a step may take (default 4)
//     --held FILE     the variants held back, skipped
//     --check-held    run the held variants too, told apart
//     --no-products   only the attributes
//     --products-only only the products
#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "appengine/model/skin_model.h"
#include "appengine/skin/attribute_readers.h"
#include "appengine/ui/skin_widget.h"
#include "core/memory_share.h"
#include "core/work_clock.h"
#include "fuzz/skin_run.h"
#include "fuzz/skin_run_seeds.h"
#include "fuzz/skin_sandbox.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORLO_GROWTH_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define ORLO_GROWTH_ASAN 1
#endif
#ifdef ORLO_GROWTH_ASAN
// The sanitizer's allocator's count of the bytes in use (g++ ships no header for it).
extern "C" size_t __sanitizer_get_current_allocated_bytes();

// Freed memory waits in a small quarantine: the peaks measured are what the skin holds.
extern "C" const char* __asan_default_options()
{
    return "quarantine_size_mb=16";
}
#endif

using namespace Orlo;

namespace {

// The choice byte of every run: 4 ticks, the user's input, boxes answered in turn, no reload.
constexpr uint8_t kRunFlags = 8 | 0x60;
// The files of the folder the skins' menus and scans walk.
constexpr int kPlainFiles = 4000;
// Past this a child is stopped: its peak is far beyond any skin's share.
constexpr double kMemoryLimitMb = 1536;
// What counts as a cost worth a doubling check: a step's seconds and a run's peak in MB.
constexpr double kNoticeableSeconds = 0.5;
constexpr double kNoticeableMb = 48;

double Now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// ---- Attributes the kind's handler reads

enum class EShape
{
    kText,
    kNumber,
};

struct SAttribute
{
    std::string name;
    EShape shape;
};

// Records what the handlers of the kind's own elements (id "k" outside, "<item>.k" inside) ask.
class CRecorder final : public AppEngine::IAttributeReadRecorder
{
public:
    explicit CRecorder(std::string kind, bool action) : m_kind(std::move(kind)), m_action(action) {}

    void OnAttributeRead(const char* element, const Containers::IConstNamedAttributes& attributes,
                         const char* name, AppEngine::EAttributeRead how) override
    {
        const std::string_view id = attributes.GetValue("id") ? attributes.GetValue("id") : "";
        if (id != "k" && !(id.size() > 2 && id.substr(id.size() - 2) == ".k"))
            return;
        if (m_action) {
            const char* type = attributes.GetValue("type");
            if (std::string_view(element) != "ACTION" || !type || m_kind != type)
                return;
        } else if (m_kind != element) {
            return;
        }
        auto& seen = reads[name];
        seen.insert(how);
    }

    std::map<std::string, std::set<AppEngine::EAttributeRead>> reads;

private:
    std::string m_kind;
    bool m_action;
};

// ---- Children

struct SLine
{
    double at;
    std::string text;
};

struct SChildResult
{
    std::vector<SLine> lines;
    bool finished = false; // exited 0 after its last line
    std::string stopped;   // why the parent stopped it
    double peakMb = 0;     // the child's peak resident memory past its start
};

double ReadStatusMb(pid_t pid, const char* field)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field, 0) == 0)
            return std::atof(line.c_str() + std::strlen(field)) / 1024.0;
    return 0;
}

// The processor time a process has taken, from its status.
double ProcessCpuSeconds(pid_t pid)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(file)), {});
    const std::size_t end = stat.rfind(')');
    if (end == std::string::npos)
        return 0;
    std::istringstream fields(stat.substr(end + 2));
    std::string field;
    unsigned long long user = 0, system = 0;
    // After the name: state, then fields 4 to 13, then utime and stime.
    for (int i = 3; i <= 13 && fields >> field; ++i) {
    }
    fields >> user >> system;
    return double(user + system) / double(::sysconf(_SC_CLK_TCK));
}

// Runs body in a child that writes lines to out; each line is stamped as it arrives. The child is
// stopped when it takes more than limit seconds of processor time after a line, is silent for ten
// times as long on the clock (a busy machine), or passes the memory limit.
template <class Body> SChildResult RunChild(double limit, Body body)
{
    SChildResult result;
    int ends[2];
    if (::pipe(ends) != 0)
        std::abort();
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(ends[0]);
        if (!std::getenv("ORLO_GROWTH_VERBOSE")) {
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 2);
        }
        FILE* out = ::fdopen(ends[1], "w");
        std::setvbuf(out, nullptr, _IOLBF, 0);
        body(out);
        std::fclose(out);
        ::_exit(0);
    }
    ::close(ends[1]);
    const double startMb = ReadStatusMb(child, "VmRSS:");
    std::string pending;
    double last = Now();
    double lastCpu = 0;
    char buffer[4096];
    pollfd reading{ends[0], POLLIN, 0};
    for (;;) {
        const int ready = ::poll(&reading, 1, 50);
        const double now = Now();
        result.peakMb = std::max(result.peakMb, ReadStatusMb(child, "VmRSS:") - startMb);
        if (result.peakMb > kMemoryLimitMb) {
            result.stopped = "memory";
            break;
        }
        if (ready <= 0) {
            if (ProcessCpuSeconds(child) - lastCpu > limit || now - last > 10 * limit) {
                result.stopped = "time";
                break;
            }
            continue;
        }
        const ssize_t got = ::read(ends[0], buffer, sizeof buffer);
        if (got <= 0)
            break;
        pending.append(buffer, std::size_t(got));
        for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
            result.lines.push_back({now, pending.substr(0, end)});
            pending.erase(0, end + 1);
            last = now;
            lastCpu = ProcessCpuSeconds(child);
        }
    }
    if (!result.stopped.empty())
        ::kill(child, SIGKILL);
    ::close(ends[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    Fuzz::CSkinSandbox::RemoveStale();
    result.finished = result.stopped.empty() && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return result;
}

// ---- The kinds and their seeds

struct SKind
{
    std::string name;      // the element name or action type
    std::string seedName;  // its file in the corpus
    bool action = false;
    std::string seed;      // the choice byte and the document
    std::vector<SAttribute> attributes; // what its handler reads
    std::vector<SAttribute> grown;      // what is grown of them
};

std::string ReadFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

// The attributes the kind's handler reads while its seed loads, in a child.
bool Discover(SKind& kind)
{
    const SChildResult result = RunChild(30, [&](FILE* out) {
        Fuzz::SetUpSkinRunProcess();
        const std::string path = Fuzz::CSkinSandbox::Get().PrepareSkin(kind.seed.substr(1));
        CRecorder recorder(kind.name, kind.action);
        AppEngine::SetAttributeReadRecorder(&recorder);
        {
            AppEngine::CGUISkinWidget skin;
            skin.SetShowMessages(false);
            skin.SetUserDataFolder(Fuzz::CSkinSandbox::Get().GetUserFolder().c_str());
            skin.LoadFile(path.c_str(), 1.0);
            AppEngine::SetAttributeReadRecorder(nullptr);
            skin.UnloadSkin();
        }
        for (const auto& [name, hows] : recorder.reads) {
            const bool number = hows.count(AppEngine::EAttributeRead::kNumber) != 0;
            const bool text = hows.count(AppEngine::EAttributeRead::kText) != 0;
            if (number || text)
                std::fprintf(out, "%c %s\n", number ? 'n' : 't', name.c_str());
        }
        std::fprintf(out, "done\n");
    });
    if (result.lines.empty() || result.lines.back().text != "done")
        return false;
    for (const SLine& line : result.lines)
        if (line.text.size() > 2 && line.text[1] == ' ')
            kind.attributes.push_back(
                {line.text.substr(2), line.text[0] == 'n' ? EShape::kNumber : EShape::kText});
    return true;
}

// ---- Variants

struct SValue
{
    std::string label; // as reported
    std::string text;
    std::string half;  // the same at half the size (empty: not a size)
};

constexpr const char* kTextMiB = "text 1 MiB";

// Words that also make a formula: a formula attribute grows as much as a label.
std::string Filler(std::size_t bytes)
{
    static constexpr std::string_view kWords = "x * 0.5 + y - x / 2 + ";
    std::string text;
    text.reserve(bytes + 1);
    while (text.size() + kWords.size() < bytes)
        text += kWords;
    return text + std::string(bytes - text.size(), '1');
}

std::string Joined(std::size_t count, const std::function<std::string(std::size_t)>& entry)
{
    std::string text;
    for (std::size_t i = 0; i < count; ++i)
        text += (i ? ";" : "") + entry(i);
    return text;
}

// The objects every place of a seed holds (fuzz/skin_run_seeds.cpp), and the element itself.
const char* const kPlaceObjects[] = {"p",  "q",  "s",     "s2",    "c",     "cw", "sf", "sw",
                                     "pr", "pr2", "clr.r", "clr.g", "clr.b", "t",  "k"};

// written: the attribute's value in the seed (empty when it is not written there). share: how
// many attributes take the value at once, each with its part of the bytes.
std::vector<SValue> ValuesOf(const SAttribute& attribute, const std::string& prefix, const std::string& written,
                             std::size_t share = 1)
{
    std::vector<SValue> values;
    if (attribute.shape == EShape::kNumber) {
        for (const char* number : {"0", "-1", "1e15", "-1e15", "1e300", "2147483648", "9007199254740992",
                                   "nan", "inf"})
            values.push_back({number, number, ""});
        return values;
    }
    share = std::max<std::size_t>(share, 1);
    values.push_back({share > 1 ? "text 1 MiB in all" : kTextMiB, Filler((1 << 20) / share),
                      Filler((512 << 10) / share)});
    if (attribute.name == "id")
        return values;
    auto objects = [&](std::size_t count) {
        return Joined(count, [&](std::size_t i) {
            return prefix + kPlaceObjects[i % std::size(kPlaceObjects)];
        });
    };
    auto longIds = [](std::size_t count) {
        return Joined(count, [](std::size_t i) { return "long" + std::string(1000, 'x') + std::to_string(i); });
    };
    const std::string first = written.empty() ? prefix + "p" : written.substr(0, written.find_first_of(";,"));
    auto repeated = [&](std::size_t count) { return Joined(count, [&](std::size_t) { return first; }); };
    values.push_back({"list of 1,024 objects", objects(1024), objects(512)});
    values.push_back({share > 1 ? "lists of 1,024 long ids in all" : "list of 1,024 long ids",
                      longIds(std::max<std::size_t>(1024 / share, 2)), longIds(std::max<std::size_t>(512 / share, 1))});
    values.push_back({"one id 1,024 times", repeated(1024), repeated(512)});
    // A list a walk that measures the whole text at each entry takes the square of.
    auto shortIds = [](std::size_t count) {
        return Joined(count, [](std::size_t i) { return "i" + std::to_string(i); });
    };
    values.push_back({"list of 1 MiB of short ids", shortIds(131072 / share), shortIds(65536 / share)});
    return values;
}

struct SVariant
{
    const SKind* kind;
    std::string attribute;
    bool inItem;
    SValue value;
    // A product's document at its size or at half of it (empty: the attribute is set).
    std::function<std::string(bool half)> make = {};
    // Of a product: the elements it makes (each may hold some memory no share counts).
    std::size_t elements = 0;
    std::string Name() const
    {
        return kind->name + " " + attribute + " (" + (inItem ? "in an item" : "outside") + ") = " + value.label;
    }
    // The line of the held list.
    std::string Key() const
    {
        return kind->name + " " + attribute + " " + (inItem ? "item" : "outside") + " " + value.label;
    }
};

// Where the element's start tag is: "<KIND id='k'" or "<ACTION type='KIND' id='k'", or in an item.
std::size_t FindElement(const std::string& document, const SKind& kind, bool inItem)
{
    const std::string id = inItem ? "id='$item_id$.k'" : "id='k'";
    const std::string open = kind.action ? "<ACTION type='" + kind.name + "' " + id : "<" + kind.name + " " + id;
    const std::size_t at = document.find(open);
    return at == std::string::npos ? at : at + open.size();
}

// Where the value of the attribute of the element whose id ends at idEnd is written: the
// element's attributes, name='value' or name="value" pairs, up to "/>" or ">". False when absent.
bool FindValue(const std::string& document, std::size_t idEnd, const std::string& name, std::size_t& begin,
               std::size_t& end)
{
    std::size_t at = idEnd;
    for (;;) {
        while (at < document.size() && document[at] == ' ')
            ++at;
        if (at >= document.size() || document[at] == '/' || document[at] == '>')
            return false;
        const std::size_t equals = document.find('=', at);
        if (equals == std::string::npos || equals + 1 >= document.size())
            return false;
        const char quote = document[equals + 1];
        const std::size_t close = document.find(quote, equals + 2);
        if (close == std::string::npos)
            return false;
        if (equals - at == name.size() && document.compare(at, equals - at, name) == 0) {
            begin = equals + 2;
            end = close;
            return true;
        }
        at = close + 1;
    }
}

std::string WrittenValue(const std::string& document, std::size_t idEnd, const std::string& name)
{
    std::size_t begin = 0, end = 0;
    return FindValue(document, idEnd, name, begin, end) ? document.substr(begin, end - begin) : "";
}

std::string WithAttribute(const std::string& document, std::size_t idEnd, const std::string& name,
                          const std::string& value)
{
    std::size_t begin = 0, end = 0;
    if (FindValue(document, idEnd, name, begin, end))
        return document.substr(0, begin) + value + document.substr(end);
    return document.substr(0, idEnd) + " " + name + "='" + value + "'" + document.substr(idEnd);
}

// Every number or text the handler reads at once (a count with its bound, a size with its
// position; in a collection's item).
constexpr const char* kEveryNumber = "every number";
constexpr const char* kEveryText = "every text";

std::string MakeDocument(const SVariant& variant, bool half)
{
    if (variant.make)
        return variant.make(half);
    std::string document = variant.kind->seed.substr(1);
    const std::size_t idEnd = FindElement(document, *variant.kind, variant.inItem);
    const std::string& value = half ? variant.value.half : variant.value.text;
    const bool numbers = variant.attribute == kEveryNumber;
    if (!numbers && variant.attribute != kEveryText)
        return WithAttribute(document, idEnd, variant.attribute, value);
    for (const SAttribute& attribute : variant.kind->grown)
        if ((attribute.shape == EShape::kNumber) == numbers && attribute.name != "id")
            document = WithAttribute(document, idEnd, attribute.name, value);
    return document;
}

// The prefix of the place's objects in the kind's item: the model item's own, or the model's item
// of the UI item's index.
std::string ItemPrefix(const SKind& kind)
{
    const std::string document = kind.seed.substr(1);
    const std::size_t at = FindElement(document, kind, true);
    const std::size_t end = document.find('>', at);
    return document.substr(at, end - at).find("col[$item_index$].") != std::string::npos ? "col[$item_index$]."
                                                                                        : "$item_id$.";
}

// ---- Products: what no single attribute grows

// The kind's element outside the collection, whole: from its '<' to the end of its empty tag or
// its closing tag. False when the seed has none.
bool ElementSpan(const std::string& document, const SKind& kind, std::size_t& begin, std::size_t& end)
{
    const std::size_t idEnd = FindElement(document, kind, false);
    if (idEnd == std::string::npos)
        return false;
    const std::string name = kind.action ? "ACTION" : kind.name;
    begin = document.rfind('<', idEnd);
    std::size_t at = idEnd;
    for (char quote = 0; at < document.size(); ++at) {
        const char c = document[at];
        if (quote)
            quote = c == quote ? 0 : quote;
        else if (c == '\'' || c == '"')
            quote = c;
        else if (c == '>')
            break;
    }
    if (at >= document.size())
        return false;
    if (document[at - 1] == '/') {
        end = at + 1;
        return true;
    }
    int depth = 1;
    for (std::size_t next = at; depth > 0;) {
        const std::size_t open = document.find("<" + name + " ", next);
        const std::size_t close = document.find("</" + name + ">", next);
        if (close == std::string::npos)
            return false;
        if (open != std::string::npos && open < close) {
            ++depth;
            next = open + 1;
        } else {
            --depth;
            next = close + name.size() + 3;
            end = next;
        }
    }
    return true;
}

// The elements of the seed's last MODEL section (links, groups, triggers naming the item's
// element), each written again for the copy of the index: "[1].k" becomes "kr$index$" and each
// id gets the index, so one event or one value fans out to every copy.
std::string FanOutLines(const std::string& document)
{
    const std::size_t section = document.rfind("<MODEL>");
    const std::size_t sectionEnd = document.rfind("</MODEL>");
    if (section == std::string::npos || sectionEnd == std::string::npos || sectionEnd < section)
        return "";
    std::string lines;
    for (std::size_t at = section + 7; at < sectionEnd;) {
        const std::size_t close = document.find("/>", at);
        if (close == std::string::npos || close > sectionEnd)
            break;
        std::string line = document.substr(at, close + 2 - at);
        at = close + 2;
        for (const std::string from : {"ucol[1].k", "col[1].k"})
            for (std::size_t found; (found = line.find(from)) != std::string::npos;)
                line.replace(found, from.size(), "kr$index$");
        if (line.find("kr$index$") == std::string::npos)
            continue;
        const std::size_t id = line.find(" id='");
        if (id != std::string::npos)
            line.insert(line.find('\'', id + 5), "_r$index$");
        lines += line;
    }
    return lines;
}

// The kind's element and count copies of it beside it (ids "kr0".."krN"); driven: the copies'
// links and triggers too, and the skin's timer every millisecond.
std::string RepeatedDocument(const SKind& kind, int count, bool driven)
{
    std::string document = kind.seed.substr(1);
    std::size_t begin = 0, end = 0;
    if (!ElementSpan(document, kind, begin, end))
        return document;
    std::string copy = document.substr(begin, end - begin);
    const std::size_t id = copy.find("id='k'");
    copy.replace(id, 6, "id='kr$index$'");
    document.insert(end, "<REPEAT count='" + std::to_string(count) + "'>" + copy + "</REPEAT>");
    if (driven) {
        const std::string lines = FanOutLines(document);
        const std::size_t last = document.rfind("</MODEL>");
        if (!lines.empty() && last != std::string::npos)
            document.insert(last, "<REPEAT count='" + std::to_string(count) + "'>" + lines + "</REPEAT>");
        const std::string timer = "<TIMER id='t' refresh_time_ms='20'/>";
        const std::size_t at = document.find(timer);
        if (at != std::string::npos)
            document.replace(at, timer.size(), "<TIMER id='t' refresh_time_ms='1'/>");
    }
    return document;
}

// A document of the seeds' model with more model content and more widgets.
std::string WithContent(const std::string& base, const std::string& model, const std::string& view)
{
    std::string document = base;
    const std::size_t modelEnd = document.find("</MODEL>");
    document.insert(modelEnd, model);
    const std::size_t column = document.find("<COLUMN>");
    if (column != std::string::npos)
        document.insert(column + 8, view);
    return document;
}

struct SNested
{
    std::string name;
    int size;
    std::function<std::string(int size)> make; // the added model and view, at a size
};

// A script of the seeds' common model and the call the skin's timer makes into it each tick.
std::string ScriptOnTick(const std::string& base, const std::string& script, const std::string& call)
{
    return WithContent(
        base, "<SCRIPT script='" + script + "'/><ACTION_TRIGGER event_id='t.elapsed' script='" + call + "'/>",
        "");
}

// Shapes whose cost is a product of two sizes or grows with a depth: each grown at its size and
// at half of it (the doubling check tells the product from a line).
std::vector<SNested> NestedShapes(const std::string& base)
{
    std::vector<SNested> shapes;
    // Groups holding the group below twice.
    shapes.push_back({"groups holding a group twice, depth", 24, [base](int depth) {
        std::string model = "<GROUP id='g0' object_ids='p;q'/>";
        for (int i = 1; i <= depth; ++i)
            model += "<GROUP id='g" + std::to_string(i) + "' object_ids='g" + std::to_string(i - 1) + ";g" +
                     std::to_string(i - 1) + "' persistent='true'/>";
        return WithContent(base, model + "<PARAM_LINK from='p' to='g" + std::to_string(depth) + "'/>", "");
    }});
    // Multi-links in layers: each parameter of a layer writes every parameter of the next.
    shapes.push_back({"parameter multi-links in 4 layers, parameters a layer", 64, [base](int width) {
        std::string model;
        for (int layer = 0; layer < 5; ++layer)
            for (int i = 0; i < width; ++i)
                model += "<PARAM id='m" + std::to_string(layer) + "_" + std::to_string(i) + "' max='10'/>";
        for (int layer = 0; layer < 4; ++layer)
            for (int i = 0; i < width; ++i) {
                std::string to;
                for (int j = 0; j < width; ++j)
                    to += (j ? ";m" : "m") + std::to_string(layer + 1) + "_" + std::to_string(j);
                model += "<PARAM_MULTI_LINK id='ml" + std::to_string(layer) + "_" + std::to_string(i) + "' from='m" +
                         std::to_string(layer) + "_" + std::to_string(i) + "' to='" + to + "'/>";
            }
        return WithContent(base, model + "<PARAM_LINK from='p' to='m0_0'/>", "");
    }});
    // Sequences each running the next.
    shapes.push_back({"sequences chained", 2000, [base](int count) {
        std::string model;
        for (int i = 0; i < count; ++i)
            model += "<ACTION type='Sequence' id='sq" + std::to_string(i) + "' action_ids='" +
                     (i + 1 < count ? "sq" + std::to_string(i + 1) : std::string("p.EndCapture")) + "'/>";
        return WithContent(base, model + "<ACTION_TRIGGER event_id='t.elapsed' action_id='sq0'/>", "");
    }});
    // Curves made of curves: each layer the product of the one below with itself, drawn.
    shapes.push_back({"curves of curves, layers", 16, [base](int layers) {
        std::string model = "<CURVE id='cv0'/><CURVE_LINK from='c' to='cv0'/>";
        for (int i = 1; i <= layers; ++i)
            model += "<CURVE id='cv" + std::to_string(i) + "'/><CURVE_MULTI_LINK id='cm" + std::to_string(i) +
                     "' from='cv" + std::to_string(i - 1) + ";cv" + std::to_string(i - 1) + "' to='cv" +
                     std::to_string(i) + "' mux_function='*'/>";
        return WithContent(base, model,
                           "<CURVE_GRAPH curve_id='cv" + std::to_string(layers) + "' width='400' height='40'/>");
    }});
    // Collections in the items of a collection whose count follows a value.
    shapes.push_back({"collections in items, items each", 64, [base](int count) {
        const std::string n = std::to_string(count);
        const std::string model = "<PARAM id='nc' max='" + n + "' default='" + n + "'/><COLLECTION id='outer' count='" +
                                  n + "' max_count='" + n + "'><PARAM id='$item_id$.v' max='10'/><COLLECTION id='$item_id$.in' count='" +
                                  n + "' max_count='" + n + "'><PARAM id='$item_id$.w' max='10'/></COLLECTION></COLLECTION>"
                                  "<PARAM_LINK from='q' to='nc'/>";
        return WithContent(base, model, "");
    }});
    // Texts of 512 bytes in one column: each placed lays the column out.
    shapes.push_back({"texts of 512 bytes in a column", 8000, [base](int count) {
        return WithContent(base, "", "<REPEAT count='" + std::to_string(count) + "'><TEXT value='" +
                                         std::string(512, 'w') + "'/></REPEAT>");
    }});
    // Sequences chained on the skin's own gesture: its begin runs whole, the skin's actions on it
    // run on the clock.
    shapes.push_back(
        {"sequences chained on the skin's own gesture", 2000, [base](int count) {
             std::string model;
             for (int i = 0; i < count; ++i)
                 model += "<ACTION type='Sequence' id='sq" + std::to_string(i) + "' action_ids='" +
                          (i + 1 < count ? "sq" + std::to_string(i + 1) : std::string("q.EndCapture")) +
                          "'/>";
             return WithContent(base,
                                model +
                                    "<ACTION_TRIGGER event_id='p.capturing.value_changed' action_id='sq0'/>"
                                    "<ACTION_TRIGGER event_id='t.elapsed' action_id='p.BeginCapture'/>",
                                "");
         }});
    // One sort of a script's array.
    shapes.push_back({"a script's sortAsc, elements", 4'000'000, [base](int count) {
                          return ScriptOnTick(
                              base,
                              "array&lt;int&gt; sorted; void sortMany() { if (sorted.length() != 0) return; "
                              "sorted.resize(" +
                                  std::to_string(count) +
                                  "); for (uint i = 0; sorted.length() > i; i++) sorted[i] = "
                                  "int((i * 2654435761) % 1000003); sorted.sortAsc(); }",
                              "sortMany();");
                      }});
    // A script's copy between groups holding the group below twice: each group walked once.
    shapes.push_back(
        {"a script's copy of groups holding a group twice, depth", 24, [base](int depth) {
             std::string model = "<STRING id='cs' exposed='true'/><STRING id='ct' exposed='true'/>"
                                 "<GROUP id='cg0' object_ids='cs' object_aliases='v' exposed='true'/>"
                                 "<GROUP id='ch0' object_ids='ct' object_aliases='v' exposed='true'/>";
             for (int i = 1; i <= depth; ++i) {
                 const std::string below = std::to_string(i - 1), n = std::to_string(i);
                 model += "<GROUP id='cg" + n + "' object_ids='cg" + below + ";cg" + below +
                          "' object_aliases='l;r' exposed='true'/><GROUP id='ch" + n + "' object_ids='ch" +
                          below + ";ch" + below + "' object_aliases='l;r' exposed='true'/>";
             }
             const std::string top = std::to_string(depth);
             return WithContent(base,
                                model +
                                    "<ACTION_TRIGGER event_id='t.elapsed' script='cs = &quot;x&quot;; ch" +
                                    top + " = cg" + top + ";'/>",
                                "");
         }});
    // An SVG picture of many shapes, parsed and drawn (a file in the skin's folder).
    shapes.push_back(
        {"shapes in an SVG picture", 40000, [base](int count) {
             const std::string name = "shapes" + std::to_string(count) + ".svg";
             std::string svg = "<svg xmlns='http://www.w3.org/2000/svg' width='200' height='100'>";
             for (int i = 0; i < count; ++i)
                 svg += "<rect x='" + std::to_string(i % 190) + "' y='" + std::to_string(i % 90) +
                        "' width='10' height='10' fill='#" + (i % 2 ? "3060c0" : "c06030") + "'/>";
             std::ofstream(Fuzz::CSkinSandbox::Get().GetSkinFolder() + "/" + name,
                           std::ios::binary | std::ios::trunc)
                 << svg << "</svg>";
             return WithContent(base, "", "<IMAGE image='" + name + "' width='200' height='100'/>");
         }});
    // Script objects in a ring, held when the skin unloads.
    shapes.push_back({"script objects in a ring held at the unload", 200'000, [base](int count) {
                          return ScriptOnTick(
                              base,
                              "class Link { Link@ next; } array&lt;Link@&gt; ring; void makeRing() { "
                              "if (ring.length() != 0) return; ring.resize(" +
                                  std::to_string(count) +
                                  "); for (uint i = 0; ring.length() > i; i++) @ring[i] = Link(); "
                                  "for (uint i = 0; ring.length() > i; i++) @ring[i].next = "
                                  "ring[(i + 1) % ring.length()]; }",
                              "makeRing();");
                      }});
    // Texts of a long text shared by a variable, each its height fitted to the text.
    shapes.push_back({"auto-height texts of 128 KiB", 64, [base](int count) {
                          std::string text;
                          while (text.size() < (128u << 10))
                              text += "word" + std::to_string(text.size() % 97) + " ";
                          return WithContent(base, "",
                                             "<VARIABLE id='longText' value='" + text + "'/><REPEAT count='" +
                                                 std::to_string(count) +
                                                 "'><TEXT value='$longText$' width='200'/></REPEAT>");
                      }});
    // Exposure patterns that begin with a wildcard, each name tried against them.
    shapes.push_back({"exposure patterns beginning with '*', names", 8000, [base](int count) {
                          std::string patterns, model;
                          for (int i = 0; i < count; ++i) {
                              const std::string n = std::to_string(i);
                              patterns += (i ? ";*_n" : "*_n") + n;
                              model += "<PARAM id='x" + n + "_n" + n + "' max='10'/>";
                          }
                          return WithContent(base, "<EXPOSED_OBJECTS object_ids='" + patterns + "'/>" + model,
                                             "");
                      }});
    // A script of many functions each calling the next 16: the JIT's compile and release (past
    // some 1,000 functions the sanitizer tree's compile runs past its own clock and is refused).
    shapes.push_back({"a script's functions of 16 call sites each", 512, [base](int count) {
                          std::string code;
                          for (int i = 0; i < count; ++i) {
                              code +=
                                  "int f" + std::to_string(i) + "(int x) { if (0 >= x) return 0; int s = 0;";
                              for (int j = i + 1; j <= i + 16 && j < count; ++j)
                                  code += " s += f" + std::to_string(j) + "(x - 1);";
                              code += " return s; } ";
                          }
                          return ScriptOnTick(base, code, "f0(2);");
                      }});
    return shapes;
}

// ---- A run and its measures

struct SStep
{
    std::string name;
    double seconds;
};

struct SMeasure
{
    std::vector<SStep> steps;
    std::string failure; // a crash, a stop
    double peakMb = 0;
    double unsharedMb = 0; // held at the run's end beyond the share
    bool complete = false;
    std::string cut; // what ran over when the skin's work clock stopped it (empty: it ran on)
};

// The process's processor time: what a step costs whatever else the machine runs.
double CpuSeconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

double HeapBytes()
{
#ifdef ORLO_GROWTH_ASAN
    return double(__sanitizer_get_current_allocated_bytes());
#else
    const struct mallinfo2 info = ::mallinfo2();
    return double(info.uordblks + info.hblkhd);
#endif
}

SMeasure Measure(const std::string& document, double stepLimit)
{
    // A step is judged by its processor time: the machine may be busy.
    const SChildResult result = RunChild(stepLimit, [&](FILE* out) {
        const std::string input = char(kRunFlags) + document;
        Fuzz::SetUpSkinRunProcess();
        const double start = HeapBytes();
        Fuzz::SSkinRunOptions options;
        options.brief = true;
        bool toldCut = false;
        options.onStep = [&](const char* step, AppEngine::CGUISkinWidget* skin) {
            // The skin's work clock cut a turn and stopped it: what ran over.
            if (skin && !toldCut)
                if (const std::shared_ptr<Core::CWorkClock> clock = skin->GetModel().GetWorkClock();
                    clock && clock->IsStopped()) {
                    std::fprintf(out, "cut %s\n", clock->GetOverrun().c_str());
                    toldCut = true;
                }
            if (std::string_view(step) == "unload" && skin) {
                const std::shared_ptr<Core::CMemoryShare> share = skin->GetModel().GetMemoryShare();
                const double held = HeapBytes() - start;
                const double shared = share ? double(share->GetUsed()) : 0.0;
                std::fprintf(out, "held %.0f %.0f\n", held, shared);
            }
            std::fprintf(out, "step %s %.4f\n", step, CpuSeconds());
        };
        Fuzz::RunSkin(reinterpret_cast<const uint8_t*>(input.data()), input.size(), options);
        std::fprintf(out, "step end %.4f\n", CpuSeconds());
    });
    SMeasure measure;
    measure.peakMb = result.peakMb;
    std::string current;
    double began = 0;
    for (const SLine& line : result.lines) {
        if (line.text.rfind("held ", 0) == 0) {
            double held = 0, shared = 0;
            std::sscanf(line.text.c_str() + 5, "%lf %lf", &held, &shared);
            measure.unsharedMb = (held - shared) / (1 << 20);
            continue;
        }
        if (line.text.rfind("cut ", 0) == 0) {
            measure.cut = line.text.substr(4);
            continue;
        }
        if (line.text.rfind("step ", 0) != 0)
            continue;
        const std::size_t space = line.text.find(' ', 5);
        const double cpu = space == std::string::npos ? 0.0 : std::atof(line.text.c_str() + space + 1);
        if (!current.empty())
            measure.steps.push_back({current, cpu - began});
        current = line.text.substr(5, space - 5);
        began = cpu;
    }
    measure.complete = result.finished && current == "end";
    if (!result.stopped.empty()) {
        char text[160];
        const char* step = current.empty() ? "start" : current.c_str();
        if (result.stopped == "time")
            std::snprintf(text, sizeof text, "time: step '%s' stopped after %.0f s of processor time", step,
                          stepLimit);
        else
            std::snprintf(text, sizeof text, "memory: step '%s' stopped at +%.0f MB", step, result.peakMb);
        measure.failure = text;
    } else if (!measure.complete) {
        measure.failure = "the run ended early (a crash or a sanitizer's report) in step '" +
                          (current.empty() ? std::string("start") : current) + "'";
    }
    return measure;
}

// The slowest step.
SStep Slowest(const SMeasure& measure)
{
    SStep slowest{"none", 0};
    for (const SStep& step : measure.steps)
        if (step.seconds > slowest.seconds)
            slowest = step;
    return slowest;
}

// The time of the step of that name (the sum when it comes more than once).
double StepTime(const SMeasure& measure, const std::string& name)
{
    double seconds = 0;
    for (const SStep& step : measure.steps)
        if (step.name == name)
            seconds += step.seconds;
    return seconds;
}

std::string Describe(const SMeasure& measure)
{
    const SStep slowest = Slowest(measure);
    char text[200];
    std::snprintf(text, sizeof text, "slowest step '%s' %.2f s, peak +%.0f MB, outside the share %.1f MB",
                  slowest.name.c_str(), slowest.seconds, measure.peakMb, measure.unsharedMb);
    return text;
}

// What fails in the variant, or empty.
std::string JudgeSize(const SVariant& variant, const SMeasure& base, double stepLimit);

std::string Judge(const SVariant& variant, const SMeasure& base, double stepLimit)
{
    const std::string failure = JudgeSize(variant, base, stepLimit);
    if (failure.empty() || variant.value.label != kTextMiB)
        return failure;
    SVariant smaller = variant;
    smaller.value = {"text 64 KiB", Filler(64 << 10), ""};
    const std::string atSmaller = JudgeSize(smaller, base, stepLimit);
    return failure + "; at 64 KiB: " + (atSmaller.empty() ? "passes" : atSmaller);
}

std::string JudgeSize(const SVariant& variant, const SMeasure& base, double stepLimit)
{
    const std::string document = MakeDocument(variant, false);
    const SMeasure full = Measure(document, stepLimit);
    if (!full.failure.empty())
        return full.failure;
    const SStep slowest = Slowest(full);
    if (slowest.seconds > stepLimit)
        return "time: step '" + slowest.name + "' took " + std::to_string(slowest.seconds) + " s";
    // The work clock cut a turn within the limit and stopped the skin: what it is for.
    if (!full.cut.empty()) {
        std::printf("cut by the clock: %s (%s; %s)\n", variant.Name().c_str(), full.cut.c_str(),
                    Describe(full).c_str());
        return "";
    }
    const double bytes = double(variant.value.text.size()) / (1 << 20);
    // An element's own objects are bounded by the element budget, not by the share.
    const double allowedMb =
        16 + 4 * bytes + 0.064 * double(variant.elements) + std::max(0.0, base.unsharedMb);
    if (full.unsharedMb > allowedMb) {
        char text[200];
        std::snprintf(text, sizeof text, "memory: %.1f MB held outside the share at the run's end (%s)",
                      full.unsharedMb, Describe(full).c_str());
        return text;
    }
    const bool noticeable = slowest.seconds > std::max(kNoticeableSeconds, 2 * Slowest(base).seconds) ||
                            full.peakMb - base.peakMb > kNoticeableMb;
    // A nested shape that passes is told with its costs: the products are read by their times.
    const bool nested = variant.make && variant.kind->name == "products";
    if (variant.value.half.empty() || !noticeable) {
        if (nested)
            std::printf("small: %s (%s)\n", variant.Name().c_str(), Describe(full).c_str());
        return "";
    }
    const SMeasure half = Measure(MakeDocument(variant, true), stepLimit);
    if (!half.failure.empty())
        return "at half the size: " + half.failure;
    // A busy machine only adds processor time (caches and memory shared with other work): a
    // step that looks grown is measured twice more at both sizes and judged by its least times.
    std::vector<SMeasure> fulls{full}, halves{half};
    auto least = [](const std::vector<SMeasure>& runs, const std::string& name) {
        double seconds = StepTime(runs.front(), name);
        for (const SMeasure& run : runs)
            if (run.failure.empty())
                seconds = std::min(seconds, StepTime(run, name));
        return seconds;
    };
    for (const SStep& step : full.steps) {
        double was = StepTime(half, step.name);
        double is = StepTime(full, step.name);
        while (is > kNoticeableSeconds && is > 3 * was + 0.05 && fulls.size() < 3) {
            fulls.push_back(Measure(document, stepLimit));
            halves.push_back(Measure(MakeDocument(variant, true), stepLimit));
            was = least(halves, step.name);
            is = least(fulls, step.name);
        }
        if (is > kNoticeableSeconds && is > 3 * was + 0.05) {
            char text[200];
            std::snprintf(text, sizeof text, "time: step '%s' %.2f s at the size, %.2f s at half", step.name.c_str(),
                          is, was);
            return text;
        }
    }
    const double grown = full.peakMb - base.peakMb, halfGrown = half.peakMb - base.peakMb;
    if (grown > kNoticeableMb && grown > 3 * std::max(halfGrown, 1.0)) {
        char text[200];
        std::snprintf(text, sizeof text, "memory: peak +%.0f MB at the size, +%.0f MB at half", grown, halfGrown);
        return text;
    }
    if (nested)
        std::printf("linear: %s (%s; at half: %s)\n", variant.Name().c_str(), Describe(full).c_str(),
                    Describe(half).c_str());
    return "";
}

// ---- What is grown of each kind

// The shortest name read by any kind that is a '_'-delimited start or end of name ("x_zoom" and
// "x_offset_zoom" of "zoom", "image_hover_mask" of "image"): one family, read by one reader.
std::string FamilyOf(const std::string& name, const std::set<std::string>& known)
{
    std::string family = name;
    for (std::size_t at = name.find('_'); at != std::string::npos; at = name.find('_', at + 1))
        for (const std::string& part : {name.substr(0, at), name.substr(at + 1)})
            if (part.size() < family.size() && known.count(part))
                family = part;
    return family;
}

// Of the attributes each kind reads: not those of the objects it publishes ("zoom.max": the model's
// element readers, grown through the model's kinds), nor an action's type; of each family its own
// name and one other, drawn; and an attribute most kinds read (a widget's margins, fonts, focus:
// the layout's readers) in two of them, drawn.
void ChooseGrown(std::vector<SKind*>& kinds, std::mt19937_64& draw)
{
    std::set<std::string> known;
    std::map<std::string, std::vector<SKind*>> readers;
    for (SKind* kind : kinds)
        for (const SAttribute& attribute : kind->attributes) {
            known.insert(attribute.name);
            readers[attribute.name].push_back(kind);
        }
    const std::size_t common = std::max<std::size_t>(3, kinds.size() / 6);
    std::map<std::string, std::set<SKind*>> chosen;
    for (auto& [name, list] : readers)
        if (list.size() > common) {
            std::shuffle(list.begin(), list.end(), draw);
            chosen[name].insert(list.begin(), list.begin() + 2);
        }
    for (SKind* kind : kinds) {
        std::map<std::string, std::vector<SAttribute>> families;
        for (const SAttribute& attribute : kind->attributes) {
            if (attribute.name.find('.') != std::string::npos || (kind->action && attribute.name == "type"))
                continue;
            if (chosen.count(attribute.name) && !chosen[attribute.name].count(kind))
                continue;
            families[FamilyOf(attribute.name, known)].push_back(attribute);
        }
        // The family's own name is grown whenever the kind reads it ("offset" of a ruler beside its
        // "v_offset"), and one of the others.
        for (auto& [family, members] : families) {
            auto own = std::find_if(members.begin(), members.end(),
                                    [&](const SAttribute& attribute) { return attribute.name == family; });
            if (own != members.end()) {
                kind->grown.push_back(*own);
                members.erase(own);
            }
            if (!members.empty())
                kind->grown.push_back(
                    members[std::uniform_int_distribution<std::size_t>(0, members.size() - 1)(draw)]);
        }
    }
}

// ---- Options

struct SOptions
{
    std::string corpus;
    std::size_t kinds = 0;
    std::size_t perKind = 0;
    uint64_t seed = 0;
    int shard = 0, shards = 1;
    std::string only;
    std::string attribute;
    double stepLimit = 4;
    std::string heldFile;
    bool checkHeld = false;
    bool list = false;
    bool products = true;
    bool productsOnly = false;
};

bool ParseOptions(int argc, char** argv, SOptions& options)
{
    options.seed = uint64_t(::time(nullptr));
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
        if (arg == "--kinds")
            options.kinds = std::strtoull(next().c_str(), nullptr, 10);
        else if (arg == "--per-kind")
            options.perKind = std::strtoull(next().c_str(), nullptr, 10);
        else if (arg == "--seed")
            options.seed = std::strtoull(next().c_str(), nullptr, 10);
        else if (arg == "--shard") {
            if (std::sscanf(next().c_str(), "%d/%d", &options.shard, &options.shards) != 2 || options.shards < 1 ||
                options.shard < 0 || options.shard >= options.shards)
                return false;
        } else if (arg == "--only")
            options.only = next();
        else if (arg == "--attribute")
            options.attribute = next();
        else if (arg == "--step-limit")
            options.stepLimit = std::atof(next().c_str());
        else if (arg == "--held")
            options.heldFile = next();
        else if (arg == "--list")
            options.list = true;
        else if (arg == "--no-products")
            options.products = false;
        else if (arg == "--products-only")
            options.productsOnly = true;
        else if (arg == "--check-held")
            options.checkHeld = true;
        else if (!arg.empty() && arg[0] != '-')
            options.corpus = arg;
        else
            return false;
    }
    return !options.corpus.empty() && options.stepLimit > 0;
}

std::set<std::string> ReadHeld(const std::string& path)
{
    std::set<std::string> held;
    if (path.empty())
        return held;
    std::ifstream file(path);
    for (std::string line; std::getline(file, line);)
        if (!line.empty() && line[0] != '#')
            held.insert(line);
    return held;
}

// Prints the variant's result and counts it.
void Tell(const SVariant& variant, const std::string& failure, bool isHeld, double took, std::size_t& passed,
          std::size_t& failed, std::size_t& heldPassing, std::size_t& heldFailing)
{
    if (isHeld) {
        if (failure.empty()) {
            ++heldPassing;
            std::printf("HELD BUT PASSES (remove it from the held list) %s\n", variant.Key().c_str());
        } else {
            ++heldFailing;
            std::printf("held, fails %s: %s [%.1f s]\n", variant.Name().c_str(), failure.c_str(), took);
        }
    } else if (failure.empty()) {
        ++passed;
    } else {
        ++failed;
        std::printf("FAIL %s: %s [%.1f s]\n", variant.Name().c_str(), failure.c_str(), took);
        std::printf("  held-list line: %s\n", variant.Key().c_str());
    }
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    SOptions options;
    if (!ParseOptions(argc, argv, options)) {
        std::fprintf(stderr, "usage: skin_growth [--kinds N] [--per-kind N] [--seed S] [--shard I/N] [--only KINDS] "
                             "[--attribute A] [--step-limit S] [--held FILE] [--check-held] <corpus folder>\n");
        return 2;
    }
    const std::set<std::string> held = ReadHeld(options.heldFile);
    std::mt19937_64 draw(options.seed);
    std::printf("skin_growth: seed %llu\n", static_cast<unsigned long long>(options.seed));

    std::vector<SKind> kinds;
    for (const std::string& seedName : Fuzz::GetSkinRunKindSeedNames()) {
        SKind kind;
        kind.seedName = seedName;
        kind.action = seedName.rfind("action_", 0) == 0;
        kind.name = seedName.substr(kind.action ? 7 : 5, seedName.size() - (kind.action ? 7 : 5) - 4);
        kind.seed = ReadFile(options.corpus + "/" + seedName);
        if (!options.only.empty() && ("," + options.only + ",").find("," + kind.name + ",") == std::string::npos)
            continue;
        if (kind.seed.size() < 2) {
            std::printf("%s: no seed in the corpus (held back): not grown\n", kind.name.c_str());
            continue;
        }
        kinds.push_back(std::move(kind));
    }
    if (options.kinds && options.kinds < kinds.size()) {
        std::shuffle(kinds.begin(), kinds.end(), draw);
        kinds.resize(options.kinds);
    }
    std::size_t runs = 0, passed = 0, failed = 0, heldFailing = 0, heldPassing = 0;
    // A product of thousands of elements is judged by the work clock's load limit in this build: a
    // step past it that the clock did not cut is a freeze; within it, the doubling check tells a
    // product from a line.
    // A margin: the clock counts the skin's thread, the child's limit the whole process.
    const double productLimit = std::max(options.stepLimit, 1.5 * double(Core::CWorkClock::kLoadLimitNs) * 1e-9 *
                                                                Core::CWorkClock::GetDefaultLimitFactor());
    const double started = Now();
    // The files the menus and scans walk, and the sandbox every child uses in turn.
    Fuzz::CSkinSandbox::Get().AddPlainFiles(kPlainFiles);
    std::vector<SKind*> mine;
    for (std::size_t index = 0; index < kinds.size(); ++index) {
        if (int(index % std::size_t(options.shards)) != options.shard)
            continue;
        if (!Discover(kinds[index])) {
            std::printf("FAIL %s: its seed does not load with the recorder\n", kinds[index].name.c_str());
            ++failed;
            continue;
        }
        mine.push_back(&kinds[index]);
    }
    ChooseGrown(mine, draw);
    for (SKind* found : mine) {
        SKind& kind = *found;
        if (options.list) {
            std::printf("%s:", kind.name.c_str());
            for (const SAttribute& attribute : kind.grown)
                std::printf(" %s%s", attribute.name.c_str(), attribute.shape == EShape::kNumber ? "#" : "");
            std::printf("\n");
            continue;
        }
        const SMeasure base = Measure(kind.seed.substr(1), options.stepLimit);
        std::printf("%s: %zu attributes read, %zu grown; its seed: %s%s\n", kind.name.c_str(),
                    kind.attributes.size(), kind.grown.size(), Describe(base).c_str(),
                    base.failure.empty() ? "" : (" (" + base.failure + ")").c_str());
        std::fflush(stdout);
        std::vector<SVariant> variants;
        const std::string document = kind.seed.substr(1);
        // Outside the collection each attribute alone; in the item all of a shape at once.
        const std::size_t outside = FindElement(document, kind, false);
        if (outside != std::string::npos && !options.productsOnly)
            for (const SAttribute& attribute : kind.grown)
                for (const SValue& value : ValuesOf(attribute, "", WrittenValue(document, outside, attribute.name)))
                    variants.push_back({&kind, attribute.name, false, value});
        if (FindElement(document, kind, true) != std::string::npos && !options.productsOnly) {
            const std::string prefix = ItemPrefix(kind);
            for (const SValue& value : ValuesOf({kEveryNumber, EShape::kNumber}, prefix, ""))
                variants.push_back({&kind, kEveryNumber, true, value});
            const std::size_t texts =
                std::count_if(kind.grown.begin(), kind.grown.end(), [](const SAttribute& attribute) {
                    return attribute.shape == EShape::kText && attribute.name != "id";
                });
            for (const SValue& value : ValuesOf({kEveryText, EShape::kText}, prefix, "", texts))
                variants.push_back({&kind, kEveryText, true, value});
        }
        // The element repeated beside itself, and driven: its copies' links and triggers, a 1 ms timer.
        // Not in a drawn part (CI): there one nested shape stands for the products, until every
        // kind's products pass or are held.
        if (outside != std::string::npos && options.products && !options.kinds)
            for (const bool driven : {false, true})
                for (const int count : {1000, 4000}) {
                    const SKind* grown = &kind;
                    SValue value{count == 1000 ? "1,000" : "4,000", "", ""};
                    variants.push_back({&kind, driven ? "repeated, driven every 1 ms" : "repeated", false, value,
                                        [grown, count, driven](bool half) {
                                            return RepeatedDocument(*grown, half ? count / 2 : count, driven);
                                        }});
                    variants.back().value.half = "half";
                    variants.back().elements = std::size_t(count);
                }
        if (options.perKind && options.perKind < variants.size()) {
            std::shuffle(variants.begin(), variants.end(), draw);
            variants.resize(options.perKind);
        }
        for (const SVariant& variant : variants) {
            if (!options.attribute.empty() && variant.attribute != options.attribute)
                continue;
            const bool isHeld = held.count(variant.Key()) != 0;
            if (isHeld && !options.checkHeld)
                continue;
            const double began = Now();
            const std::string failure = Judge(variant, base, variant.make ? productLimit : options.stepLimit);
            ++runs;
            Tell(variant, failure, isHeld, Now() - began, passed, failed, heldPassing, heldFailing);
        }
    }
    // The nested shapes, on the seeds' common model (the SCRIPT kind's seed, with no widgets).
    static SKind products;
    products.name = "products";
    products.seed = ReadFile(options.corpus + "/kind_SCRIPT.xml");
    const bool onlyProducts = options.only.empty() || ("," + options.only + ",").find(",products,") != std::string::npos;
    if (options.products && onlyProducts && options.shard == 0 && products.seed.size() > 1 && !options.list) {
        std::vector<SNested> shapes = NestedShapes(products.seed.substr(1));
        if (options.kinds && shapes.size() > 1) {
            std::shuffle(shapes.begin(), shapes.end(), draw);
            shapes.resize(1);
        }
        const SMeasure base = Measure(products.seed.substr(1), options.stepLimit);
        for (const SNested& shape : shapes) {
            if (!options.attribute.empty() && shape.name != options.attribute)
                continue;
            SVariant variant{&products, shape.name, false, {std::to_string(shape.size), "", "half"},
                             [shape](bool half) { return shape.make(half ? shape.size / 2 : shape.size); }};
            variant.elements = std::size_t(shape.size) * 4;
            const bool isHeld = held.count(variant.Key()) != 0;
            if (isHeld && !options.checkHeld)
                continue;
            const double began = Now();
            const std::string failure = Judge(variant, base, productLimit);
            ++runs;
            Tell(variant, failure, isHeld, Now() - began, passed, failed, heldPassing, heldFailing);
        }
    }
    std::printf("skin_growth: %zu kinds, %zu variants in %.0f s; %zu held back still fail%s\n", kinds.size(), runs,
                Now() - started, heldFailing,
                heldPassing ? (", " + std::to_string(heldPassing) + " held back pass now").c_str() : "");
    std::printf("%zu passed, %zu failed\n", passed, failed);
    return failed ? 1 : 0;
}

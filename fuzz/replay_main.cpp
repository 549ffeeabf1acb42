// Replays inputs through a fuzz target's entry point without libFuzzer, so the corpora run in the
// g++ sanitizer tree with the tests:
//   fuzz_<target> [-timeout=<seconds>] [-rss_limit_mb=<mb>] <file or folder>...
// Every file (a folder's files in name order, after one empty input) is handed to the target in
// a buffer of exactly its size. An input that runs longer than the timeout, or raises the
// process's peak resident memory by more than the limit, is a fault: the program names the input
// and aborts. The limit counts each input's own growth, not the process's fixed start-up (a
// sanitized -O0 process that sets up a whole plug-in is near 240 MB before any input). A single
// allocation over 256 MB is the allocator's fault report (see below).
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

// As under libFuzzer: a freed-memory quarantine that the memory limit can carry, and any single
// allocation over 256 MB reported as a fault. ASAN_OPTIONS still overrides both.
extern "C" const char* __asan_default_options()
{
    return "quarantine_size_mb=64:max_allocation_size_mb=256";
}

namespace {

char gCurrent[4096] = "";

void OnTimeout(int)
{
    static const char prefix[] = "fuzz replay: timeout on ";
    [[maybe_unused]] ssize_t written = ::write(STDERR_FILENO, prefix, sizeof prefix - 1);
    written = ::write(STDERR_FILENO, gCurrent, std::strlen(gCurrent));
    written = ::write(STDERR_FILENO, "\n", 1);
    std::abort();
}

long PeakResidentMb()
{
    rusage usage{};
    return ::getrusage(RUSAGE_SELF, &usage) == 0 ? long(usage.ru_maxrss / 1024) : 0;
}

bool ReadFile(const std::filesystem::path& path, std::vector<char>& bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

void RunOne(const std::string& name, const std::vector<char>& bytes, unsigned timeout, long rssLimitMb)
{
    std::snprintf(gCurrent, sizeof gCurrent, "%s", name.c_str());
    const long peakBeforeMb = PeakResidentMb();
    // A copy of exactly the input's size, so that reading past its end is reported.
    auto* data = new uint8_t[bytes.size()];
    std::copy(bytes.begin(), bytes.end(), data);
    ::alarm(timeout);
    LLVMFuzzerTestOneInput(data, bytes.size());
    ::alarm(0);
    delete[] data;
    const long grownMb = PeakResidentMb() - peakBeforeMb;
    if (rssLimitMb > 0 && grownMb > rssLimitMb) {
        std::fprintf(stderr, "fuzz replay: %s took %ld MB more resident memory (limit %ld MB)\n",
                     name.c_str(), grownMb, rssLimitMb);
        std::abort();
    }
}

} // namespace

int main(int argc, char** argv)
{
    unsigned timeout = 1;
    long rssLimitMb = 256;
    std::vector<std::filesystem::path> files;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("-timeout=", 0) == 0) {
            timeout = unsigned(std::strtoul(arg.c_str() + 9, nullptr, 10));
        } else if (arg.rfind("-rss_limit_mb=", 0) == 0) {
            rssLimitMb = std::strtol(arg.c_str() + 14, nullptr, 10);
        } else if (std::filesystem::is_directory(arg)) {
            std::vector<std::filesystem::path> inFolder;
            for (const auto& entry : std::filesystem::directory_iterator(arg))
                if (entry.is_regular_file())
                    inFolder.push_back(entry.path());
            std::sort(inFolder.begin(), inFolder.end());
            files.insert(files.end(), inFolder.begin(), inFolder.end());
        } else if (std::filesystem::is_regular_file(arg)) {
            files.emplace_back(arg);
        } else {
            std::fprintf(stderr, "fuzz replay: no such input: %s\n", arg.c_str());
            return 2;
        }
    }
    if (files.empty()) {
        std::fprintf(stderr, "usage: %s [-timeout=<s>] [-rss_limit_mb=<mb>] <file or folder>...\n", argv[0]);
        return 2;
    }
    std::signal(SIGALRM, OnTimeout);

    RunOne("(empty input)", {}, timeout, rssLimitMb);
    std::vector<char> bytes;
    for (const auto& file : files) {
        if (!ReadFile(file, bytes)) {
            std::fprintf(stderr, "fuzz replay: cannot read %s\n", file.c_str());
            return 2;
        }
        RunOne(file.string(), bytes, timeout, rssLimitMb);
    }
    std::printf("fuzz replay: %zu inputs passed\n", files.size() + 1);
    return 0;
}

#include "tools/audio_file.h"

#include <strings.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <ostream>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <mpg123.h>
#include <poll.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/replacing_file.h"
#include "tools/shell_quote.h"
#include "tools/signal_cleanup.h"
#include "tools/status_line.h"

namespace Orlo::Tools {

using Audio::VST3Host::AudioData;

namespace {

struct OutputFormat
{
    const char* extension;
    int format;
};

constexpr OutputFormat kOutputFormats[] = {
    {"wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT},     {"w64", SF_FORMAT_W64 | SF_FORMAT_FLOAT},
    {"caf", SF_FORMAT_CAF | SF_FORMAT_FLOAT},     {"aif", SF_FORMAT_AIFF | SF_FORMAT_FLOAT},
    {"aiff", SF_FORMAT_AIFF | SF_FORMAT_FLOAT},   {"au", SF_FORMAT_AU | SF_FORMAT_FLOAT},
    {"flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24}, {"ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS},
    {"oga", SF_FORMAT_OGG | SF_FORMAT_VORBIS},
};

// Room for the header and the chunks around the audio (a float WAV's are under 100 bytes).
constexpr uint64_t kHeaderRoom = 4096;
// FLAC's header counts frames in 36 bits.
constexpr int64_t kFlacFrameLimit = int64_t{1} << 36;
// An input that cannot seek and that libsndfile cannot read as a stream is spooled whole.
constexpr uint64_t kMaxInputSpoolBytes = uint64_t{64} << 30;

// The extension the last part of the path ends in; empty for none (a name such as /dev/null).
std::string ExtensionOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    const std::string name = path.substr(slash == std::string::npos ? 0 : slash + 1);
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0)
        return {};
    return name.substr(dot + 1);
}

// The format the last part of the path names; 0 for an extension the tool does not write.
int FormatOfPath(const std::string& path)
{
    const std::string extension = ExtensionOf(path);
    if (extension.empty())
        return SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    for (const OutputFormat& format : kOutputFormats)
        if (strcasecmp(extension.c_str(), format.extension) == 0)
            return format.format;
    return 0;
}

// How the messages name a format: by the extension the user gave, or ".wav" for none.
std::string FormatName(const std::string& path)
{
    const std::string extension = ExtensionOf(path);
    return "." + (extension.empty() ? std::string("wav") : extension);
}

std::string SizeText(uint64_t bytes)
{
    char text[32];
    if (bytes >= (uint64_t{1} << 30))
        std::snprintf(text, sizeof text, "%.1f GiB", static_cast<double>(bytes) / (1u << 30));
    else if (bytes >= (uint64_t{1} << 20))
        std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(bytes) / (1u << 20));
    else
        std::snprintf(text, sizeof text, "%llu bytes", static_cast<unsigned long long>(bytes));
    return text;
}

std::string RateText(double rate)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.0f", rate);
    return text;
}

// Why a file cannot be opened, in the tool's words.
std::string OpenFailure(int error)
{
    switch (error) {
    case ENOENT:
        return "there is no such file";
    case ENOTDIR:
        return "a folder on its path is a file";
    case EACCES:
        return "permission denied";
    case EISDIR:
        return "it is a folder";
    default:
        return std::strerror(error);
    }
}

// libsndfile writes through a stream that can seek, as formats that seek back to their header
// need: the temporary file, or a spool file for a FIFO or device.
sf_count_t StreamLength(void* user)
{
    std::FILE* stream = static_cast<std::FILE*>(user);
    const off_t position = ::ftello(stream);
    if (position < 0 || ::fseeko(stream, 0, SEEK_END) != 0)
        return -1;
    const off_t end = ::ftello(stream);
    ::fseeko(stream, position, SEEK_SET);
    return end;
}
sf_count_t StreamSeek(sf_count_t offset, int whence, void* user)
{
    std::FILE* stream = static_cast<std::FILE*>(user);
    if (::fseeko(stream, offset, whence) != 0)
        return -1;
    return ::ftello(stream);
}
sf_count_t StreamRead(void* target, sf_count_t count, void* user)
{
    return static_cast<sf_count_t>(std::fread(target, 1, static_cast<size_t>(count), static_cast<std::FILE*>(user)));
}
sf_count_t StreamWrite(const void* source, sf_count_t count, void* user)
{
    return static_cast<sf_count_t>(
        std::fwrite(source, 1, static_cast<size_t>(count), static_cast<std::FILE*>(user)));
}
sf_count_t StreamTell(void* user)
{
    return ::ftello(static_cast<std::FILE*>(user));
}

// A file that keeps only a position and a length: the format probe below writes into it, and
// the header's claim is read through it (ClaimReader).
struct CountingSink
{
    sf_count_t position = 0;
    sf_count_t length = 0;
};
sf_count_t SinkLength(void* user)
{
    return static_cast<CountingSink*>(user)->length;
}
sf_count_t SinkSeek(sf_count_t offset, int whence, void* user)
{
    CountingSink& sink = *static_cast<CountingSink*>(user);
    const sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? sink.position : sink.length;
    sink.position = std::max<sf_count_t>(0, base + offset);
    return sink.position;
}
sf_count_t SinkRead(void* /*target*/, sf_count_t /*count*/, void* /*user*/)
{
    return 0;
}
sf_count_t SinkWrite(const void* /*source*/, sf_count_t count, void* user)
{
    CountingSink& sink = *static_cast<CountingSink*>(user);
    sink.position += count;
    sink.length = std::max(sink.length, sink.position);
    return count;
}
sf_count_t SinkTell(void* user)
{
    return static_cast<CountingSink*>(user)->position;
}

// Whether libsndfile writes the format at this rate: some refuse a rate only when the first
// audio arrives (Vorbis above 200 kHz, "Format not recognised."), so a little audio is written.
bool FormatTakes(int format, int channels, int rate)
{
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    if (!sf_format_check(&info))
        return false;
    CountingSink sink;
    SF_VIRTUAL_IO io{&SinkLength, &SinkSeek, &SinkRead, &SinkWrite, &SinkTell};
    SNDFILE* file = sf_open_virtual(&io, SFM_WRITE, &info, &sink);
    if (!file)
        return false;
    constexpr sf_count_t kFrames = 1024;
    const std::vector<float> silence(static_cast<size_t>(kFrames * channels), 0.0f);
    const bool written = sf_writef_float(file, silence.data(), kFrames) == kFrames;
    return sf_close(file) == 0 && written;
}

// The extensions of the formats that take the channels at the rate, as a list for a message.
std::string FormatsTaking(int channels, int rate)
{
    std::vector<std::string> names;
    for (const OutputFormat& format : kOutputFormats)
        if (FormatTakes(format.format, channels, rate))
            names.push_back(std::string(".") + format.extension);
    std::string list;
    for (size_t i = 0; i < names.size(); ++i)
        list += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
    return list;
}

// A file with no name in the folder, removed by the system whatever ends the process; -1 with
// errno when the folder takes none.
int OpenUnnamedFile(const std::string& folder)
{
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL))
        return fd;
    // A file system without unnamed files: a named one, unlinked at once.
    std::string pattern = folder + "/orlo-vst3-render-spool-XXXXXX";
    const int named = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (named >= 0)
        ::unlink(pattern.c_str());
    return named;
}

} // namespace

std::string GetSpoolFolder()
{
    const char* folder = std::getenv("TMPDIR");
    return folder && *folder ? folder : "/tmp";
}

namespace {

// A spool file in GetSpoolFolder(), opened for reading and writing; null with why.
std::FILE* OpenSpool(std::string& reason)
{
    const std::string folder = GetSpoolFolder();
    const int fd = OpenUnnamedFile(folder);
    if (fd < 0) {
        reason = "no spool file in " + QuoteName(folder) + " (TMPDIR): " +
                 (errno == ENOENT ? std::string("there is no such folder") : OpenFailure(errno));
        return nullptr;
    }
    std::FILE* spool = ::fdopen(fd, "w+b");
    if (!spool) {
        reason = "no spool file in " + QuoteName(folder) + " (TMPDIR): " + std::strerror(errno);
        ::close(fd);
    }
    return spool;
}

enum class Streams
{
    no,
    yes,
    needsMore,
};

uint32_t BigEndian32(const unsigned char* bytes)
{
    return uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 | bytes[3];
}
uint32_t LittleEndian32(const unsigned char* bytes)
{
    return uint32_t{bytes[3]} << 24 | uint32_t{bytes[2]} << 16 | uint32_t{bytes[1]} << 8 | bytes[0];
}

// The chunk named id among the chunks from `at` (a 4-byte name, a 32-bit size, the body padded to
// an even size); where its body starts, 0 when a chunk named stop comes first, or -1 when the
// bytes end before it.
int64_t FindChunk(const unsigned char* head, size_t size, size_t at, const char* id, const char* stop,
                  bool bigEndian)
{
    while (at + 8 <= size) {
        if (std::memcmp(head + at, id, 4) == 0)
            return static_cast<int64_t>(at + 8);
        if (std::memcmp(head + at, stop, 4) == 0)
            return 0;
        const uint64_t bytes = bigEndian ? BigEndian32(head + at + 4) : LittleEndian32(head + at + 4);
        at += 8 + bytes + (bytes & 1);
    }
    return -1;
}

// Whether a stream that begins with head (size bytes of it) is audio that ends where the pipe
// ends: WAV, AIFF and AU of plain PCM or float samples. Other IFF forms (8SVX, ...) and block
// codings (ADPCM, GSM, ...) are read by libsndfile as if their header's length were there, past
// the end of the pipe: silence for blocks that never came, or a read that never stops.
Streams StreamsAsItComes(const unsigned char* head, size_t size)
{
    if (size < 16)
        return Streams::needsMore;
    if (std::memcmp(head, "RIFF", 4) == 0) {
        if (std::memcmp(head + 8, "WAVE", 4) != 0)
            return Streams::no;
        const int64_t format = FindChunk(head, size, 12, "fmt ", "data", false);
        if (format <= 0)
            return format == 0 ? Streams::no : Streams::needsMore;
        if (static_cast<size_t>(format) + 2 > size)
            return Streams::needsMore;
        // The coding, or for WAVE_FORMAT_EXTENSIBLE the first two bytes of its sub-format.
        const size_t codingAt =
            static_cast<size_t>(format) + (head[format] == 0xFE && head[format + 1] == 0xFF ? 24 : 0);
        if (codingAt + 2 > size)
            return Streams::needsMore;
        const unsigned coding = head[codingAt] | unsigned{head[codingAt + 1]} << 8;
        return coding == 1 || coding == 3 ? Streams::yes : Streams::no;
    }
    if (std::memcmp(head, "FORM", 4) == 0) {
        if (std::memcmp(head + 8, "AIFF", 4) == 0)
            return Streams::yes;
        if (std::memcmp(head + 8, "AIFC", 4) != 0)
            return Streams::no;
        const int64_t common = FindChunk(head, size, 12, "COMM", "SSND", true);
        if (common <= 0)
            return common == 0 ? Streams::no : Streams::needsMore;
        const size_t codingAt = static_cast<size_t>(common) + 18;
        if (codingAt + 4 > size)
            return Streams::needsMore;
        for (const char* plain :
             {"NONE", "twos", "sowt", "raw ", "in24", "in32", "fl32", "FL32", "fl64", "FL64"})
            if (std::memcmp(head + codingAt, plain, 4) == 0)
                return Streams::yes;
        return Streams::no;
    }
    if (std::memcmp(head, ".snd", 4) == 0) {
        // 8- to 32-bit PCM, float and double.
        const uint32_t encoding = BigEndian32(head + 12);
        return encoding >= 2 && encoding <= 7 ? Streams::yes : Streams::no;
    }
    return Streams::no;
}

// Whether libsndfile reads what comes through the pipe as it comes (StreamsAsItComes): the first
// bytes are looked at without taking them out of the pipe (tee); false when the descriptor is no
// pipe, or the header does not come within about a second.
bool StreamsThroughAPipe(int fd)
{
    int copy[2];
    if (::pipe2(copy, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    // Room for the chunks writers put before the format (JUNK, bext, ...).
    constexpr size_t kHeadBytes = 4096;
    std::vector<unsigned char> head(kHeadBytes);
    Streams streams = Streams::needsMore;
    size_t seen = 0;
    for (int wait = 0; wait < 1000 && streams == Streams::needsMore; ++wait) {
        // tee copies what the pipe holds without taking it; the copy does not block, so tee does
        // not wait for bytes that have not come yet.
        const ssize_t n = ::tee(fd, copy[1], kHeadBytes, 0);
        if (n < 0 && errno == EAGAIN) {
            // Nothing yet: the first bytes are waited for as long as they take.
            pollfd ready{fd, POLLIN, 0};
            ::poll(&ready, 1, -1);
            continue;
        }
        if (n <= 0)
            break;
        const ssize_t got = ::read(copy[0], head.data(), kHeadBytes);
        seen = got > 0 ? static_cast<size_t>(got) : 0;
        streams = StreamsAsItComes(head.data(), seen);
        if (streams != Streams::needsMore || seen >= kHeadBytes)
            break;
        // A writer that has ended sends nothing more.
        pollfd ended{fd, POLLIN, 0};
        if (::poll(&ended, 1, 0) > 0 && (ended.revents & POLLHUP))
            break;
        // Fewer bytes than the header so far: what was copied stays in the pipe.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ::close(copy[0]);
    ::close(copy[1]);
    return streams == Streams::yes;
}

// Copies a stream that cannot seek into a spool file; the spool's descriptor, or -1 with why. It
// says at once (once the first bytes are there) that it spools, where and why, and how far it is
// on a terminal: a slow stream otherwise shows nothing until it ends.
int SpoolInput(int fd, const std::string& name, const ReadNotices& notices, std::string& reason)
{
    std::FILE* spool = OpenSpool(reason);
    if (!spool)
        return -1;
    std::vector<char> buffer(size_t{1} << 16);
    uint64_t total = 0;
    CStatusLine status(notices.err, notices.terminal);
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            reason = std::strerror(errno);
            std::fclose(spool);
            return -1;
        }
        if (total == 0 && notices.err)
            *notices.err
                << "reading " << name << " into a spool file in " << QuoteName(GetSpoolFolder())
                << " (TMPDIR) first: only WAV, AIFF and AU of PCM or float samples are read as they come\n"
                << std::flush;
        total += static_cast<uint64_t>(n);
        if (total > kMaxInputSpoolBytes) {
            reason = "it is longer than the tool spools from a stream (" + SizeText(kMaxInputSpoolBytes) +
                     "): give it as a file";
            std::fclose(spool);
            return -1;
        }
        if (std::fwrite(buffer.data(), 1, static_cast<size_t>(n), spool) != static_cast<size_t>(n)) {
            reason = "the spool file in " + QuoteName(GetSpoolFolder()) + " (TMPDIR) failed: " + std::strerror(errno);
            std::fclose(spool);
            return -1;
        }
        if (status.IsDue())
            status.Show("spooling: " + SizeText(total));
    }
    if (total == 0) {
        reason = "it is empty";
        std::fclose(spool);
        return -1;
    }
    if (std::fflush(spool) != 0) {
        reason = "the spool file in " + QuoteName(GetSpoolFolder()) + " (TMPDIR) failed: " + std::strerror(errno);
        std::fclose(spool);
        return -1;
    }
    const int spooled = ::fcntl(::fileno(spool), F_DUPFD_CLOEXEC, 0);
    std::fclose(spool);
    if (spooled >= 0)
        ::lseek(spooled, 0, SEEK_SET);
    else
        reason = std::strerror(errno);
    return spooled;
}

// Opens a FIFO for reading. Opening one waits for a program to write into it: on a terminal,
// when none has after a moment, a line says so until one does. -1 with errno when it fails.
int OpenFifo(const std::string& path, const ReadNotices& notices)
{
    if (!notices.err || !notices.terminal)
        return ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // Without waiting, then waiting for the first bytes (or the end of a writer that wrote none).
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return -1;
    pollfd ready{fd, POLLIN, 0};
    if (::poll(&ready, 1, 200) == 0) {
        CStatusLine status(notices.err, true);
        status.Show("waiting for a program to write into " + QuoteName(path) + " (a FIFO)");
        while (::poll(&ready, 1, -1) < 0 && errno == EINTR) {
        }
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

// Reads through a descriptor at a position of its own, telling libsndfile the file is far longer
// than it is: what a header claims is then not cut to what the file holds. Seeking and telling
// are the counting sink's.
struct ClaimReader : CountingSink
{
    int fd = -1;
    sf_count_t base = 0; // where the file starts in the descriptor's
    // Bytes read in place of the file's at patchAt (a size the file leaves open); none when -1.
    sf_count_t patchAt = -1;
    unsigned char patch[8] = {};
};
sf_count_t ClaimRead(void* target, sf_count_t count, void* user)
{
    ClaimReader& reader = static_cast<ClaimReader&>(*static_cast<CountingSink*>(user));
    const ssize_t n = ::pread(reader.fd, target, static_cast<size_t>(count), reader.base + reader.position);
    if (n <= 0)
        return 0;
    if (reader.patchAt >= 0) {
        const sf_count_t from = std::max(reader.patchAt, reader.position);
        const sf_count_t to =
            std::min<sf_count_t>(reader.patchAt + sf_count_t{sizeof reader.patch}, reader.position + n);
        for (sf_count_t at = from; at < to; ++at)
            static_cast<unsigned char*>(target)[at - reader.position] = reader.patch[at - reader.patchAt];
    }
    reader.position += n;
    return n;
}

// Whether libsndfile cuts the length the format's header gives to what the file holds.
bool CutsToTheFile(int format)
{
    switch (format & SF_FORMAT_TYPEMASK) {
    case SF_FORMAT_WAV:
    case SF_FORMAT_WAVEX:
    case SF_FORMAT_RF64:
    case SF_FORMAT_W64:
    case SF_FORMAT_AIFF:
    case SF_FORMAT_AU:
    case SF_FORMAT_CAF:
        return true;
    default:
        return false;
    }
}

// The bytes a sample takes in the file; 0 when they vary (compressed encodings).
int BytesPerSample(int format)
{
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_ULAW:
    case SF_FORMAT_ALAW:
        return 1;
    case SF_FORMAT_PCM_16:
        return 2;
    case SF_FORMAT_PCM_24:
        return 3;
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT:
        return 4;
    case SF_FORMAT_DOUBLE:
        return 8;
    default:
        return 0;
    }
}

// Writers into a pipe, not knowing the length, put a size near 2 or 4 GiB into a 32-bit header
// (0x7F000000, 0x7FFFFFFF, 0xFFFFFFFF); a cut file claims less.
constexpr uint64_t kPlaceholderBytes = 0x7F000000u;

// Whether a length a header gives is a claim: not SF_COUNT_MAX (a FLAC that does not state it),
// nor the placeholder of a 32-bit header.
bool IsClaim(int64_t frames, const SF_INFO& info)
{
    const int container = info.format & SF_FORMAT_TYPEMASK;
    const bool sized32 = container == SF_FORMAT_WAV || container == SF_FORMAT_WAVEX ||
                         container == SF_FORMAT_AIFF || container == SF_FORMAT_AU;
    const uint64_t frameBytes = static_cast<uint64_t>(BytesPerSample(info.format)) * static_cast<uint64_t>(info.channels);
    if (frames < 0 || frames == SF_COUNT_MAX)
        return false;
    return !sized32 || frameBytes == 0 || static_cast<uint64_t>(frames) * frameBytes < kPlaceholderBytes;
}
// The frames the header of a file that seeks claims, whatever the file holds; -1 when it claims
// none. libsndfile cuts the length of WAV, AIFF and the like to what the file holds; read as if
// the file were longer, it keeps the header's word. A length that follows the file's size is no
// claim.
int64_t HeaderClaim(int fd, const SF_INFO& info)
{
    int64_t claims[2] = {-1, -1};
    const sf_count_t lengths[2] = {sf_count_t{1} << 40, sf_count_t{1} << 41};
    for (int i = 0; i < 2; ++i) {
        ClaimReader reader;
        reader.fd = fd;
        reader.length = lengths[i];
        SF_VIRTUAL_IO io{&SinkLength, &SinkSeek, &ClaimRead, &SinkWrite, &SinkTell};
        SF_INFO opened{};
        SNDFILE* file = sf_open_virtual(&io, SFM_READ, &opened, static_cast<CountingSink*>(&reader));
        if (!file)
            return -1;
        claims[i] = opened.frames;
        sf_close(file);
    }
    return claims[0] == claims[1] && IsClaim(claims[0], info) ? claims[0] : -1;
}

// Where the size of a file's audio chunk ("data") is, from the first chunk at `at`: chunks of a
// 4-byte type and a size of sizeBytes bytes; 0 when there is none. size is what it gives.
uint64_t DataChunkSizeAt(int fd, uint64_t at, int sizeBytes, bool bigEndian, int64_t& size)
{
    for (int chunks = 0; chunks < 64; ++chunks) {
        unsigned char chunk[12];
        if (::pread(fd, chunk, static_cast<size_t>(4 + sizeBytes), static_cast<off_t>(at)) != 4 + sizeBytes)
            return 0;
        uint64_t bytes = 0;
        for (int i = 0; i < sizeBytes; ++i)
            bytes = bytes << 8 | chunk[bigEndian ? 4 + i : 3 + sizeBytes - i];
        size = static_cast<int64_t>(bytes);
        if (std::memcmp(chunk, "data", 4) == 0)
            return at + 4;
        if (size < 0)
            return 0;
        // RIFF pads a chunk of odd size.
        at += 4 + static_cast<uint64_t>(sizeBytes) + bytes + (bigEndian ? 0 : bytes & 1);
    }
    return 0;
}

// Where a CAF file's audio chunk gives its size (8 bytes, big-endian), and that size; 0 when the
// file is no CAF or has no audio chunk.
uint64_t CafDataSizeOffset(int fd, int64_t& size)
{
    char caff[8];
    if (::pread(fd, caff, sizeof caff, 0) != 8 || std::memcmp(caff, "caff", 4) != 0)
        return 0;
    return DataChunkSizeAt(fd, sizeof caff, 8, true, size);
}

// Where a WAV or RF64 file's audio starts (the body of its data chunk); 0 when it has none.
uint64_t WavDataOffset(int fd)
{
    char riff[12];
    if (::pread(fd, riff, sizeof riff, 0) != 12 ||
        (std::memcmp(riff, "RIFF", 4) != 0 && std::memcmp(riff, "RF64", 4) != 0) ||
        std::memcmp(riff + 8, "WAVE", 4) != 0)
        return 0;
    int64_t size = 0;
    const uint64_t sizeAt = DataChunkSizeAt(fd, sizeof riff, 4, false, size);
    return sizeAt == 0 ? 0 : sizeAt + 4;
}

// One link of an Ogg file: concatenated Ogg files (a chained stream, as `cat a.ogg b.ogg` makes
// and as streaming radio is recorded) are links one after another, each beginning with its
// streams' first pages.
struct OggLink
{
    sf_count_t offset = 0;
    sf_count_t length = 0;
    int streams = 0;     // multiplexed in it (audio with video, ...)
    uint32_t serial = 0; // the audio stream's (Vorbis, Opus or FLAC)
    bool audio = false;  // it has an audio stream
    bool flac = false;   // the audio is FLAC inside Ogg
};

// Whether a whole page starts at `at`: its checksum (CRC-32 of polynomial 0x04C11DB7 over the page
// with the checksum's field as zeros) is the one it gives.
bool IsOggPage(int fd, sf_count_t at)
{
    unsigned char header[27 + 255];
    if (::pread(fd, header, 27, at) != 27 || std::memcmp(header, "OggS", 4) != 0)
        return false;
    const int segments = header[26];
    if (::pread(fd, header + 27, static_cast<size_t>(segments), at + 27) != segments)
        return false;
    size_t bytes = 0;
    for (int i = 0; i < segments; ++i)
        bytes += header[27 + i];
    const size_t size = 27 + static_cast<size_t>(segments) + bytes;
    std::vector<unsigned char> page(27 + 255 + 255 * 255);
    std::memcpy(page.data(), header, 27 + static_cast<size_t>(segments));
    if (::pread(fd, page.data() + 27 + segments, bytes, at + 27 + segments) != static_cast<ssize_t>(bytes))
        return false;
    const uint32_t given = LittleEndian32(page.data() + 22);
    std::memset(page.data() + 22, 0, 4);
    uint32_t crc = 0;
    for (size_t i = 0; i < size; ++i) {
        crc ^= uint32_t{page[i]} << 24;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    return crc == given;
}

// Where the next whole page starts after `at` (a page's start); -1 when none does.
sf_count_t NextOggPage(int fd, sf_count_t at, sf_count_t size)
{
    std::vector<char> bytes(size_t{1} << 16);
    for (sf_count_t from = at + 1; from + 27 <= size; from += static_cast<sf_count_t>(bytes.size()) - 3) {
        const ssize_t n = ::pread(fd, bytes.data(), bytes.size(), from);
        if (n < 4)
            return -1;
        for (ssize_t i = 0; i + 4 <= n; ++i)
            if (std::memcmp(bytes.data() + i, "OggS", 4) == 0 && IsOggPage(fd, from + i))
                return from + i;
    }
    return -1;
}

// The links of an Ogg file, from its pages' headers; what follows the last page that reads as one
// belongs to the last link. Where the next page is not where a page's length puts it (a link cut
// inside a page, bytes between links), the next whole page after the last one is looked for: the
// link that follows would otherwise be read as the end of the one before, or not at all. Empty
// when the file does not begin with a page.
std::vector<OggLink> FindOggLinks(int fd)
{
    std::vector<OggLink> links;
    struct stat status;
    if (::fstat(fd, &status) != 0)
        return links;
    const sf_count_t size = status.st_size;
    sf_count_t at = 0;
    bool firstPages = false; // the pages before are a link's first (multiplexed streams begin together)
    sf_count_t last = -1; // where the last page read starts
    unsigned char page[27 + 255];
    while (at + 27 <= size) {
        if (::pread(fd, page, 27, at) != 27 || std::memcmp(page, "OggS", 4) != 0) {
            at = last < 0 ? -1 : NextOggPage(fd, last, size);
            if (at < 0)
                break;
            continue;
        }
        last = at;
        const int segments = page[26];
        if (::pread(fd, page + 27, static_cast<size_t>(segments), at + 27) != segments)
            break;
        sf_count_t body = 0;
        for (int i = 0; i < segments; ++i)
            body += page[27 + i];
        const bool first = (page[5] & 0x02) != 0;
        if (first && !firstPages) {
            OggLink link;
            link.offset = at;
            links.push_back(link);
        }
        if (first) {
            // A stream's first packet names its codec.
            OggLink& link = links.back();
            ++link.streams;
            char packet[8] = {};
            const bool read = ::pread(fd, packet, sizeof packet, at + 27 + segments) == 8;
            const bool flac = read && std::memcmp(packet,
                                                  "\x7F"
                                                  "FLAC",
                                                  5) == 0;
            if (read && !link.audio &&
                (flac || std::memcmp(packet, "\x01vorbis", 7) == 0 ||
                 std::memcmp(packet, "OpusHead", 8) == 0)) {
                link.audio = true;
                link.flac = flac;
                link.serial = LittleEndian32(page + 14);
            }
        }
        firstPages = first;
        at += 27 + segments + body;
    }
    for (size_t i = 0; i < links.size(); ++i)
        links[i].length = (i + 1 < links.size() ? links[i + 1].offset : size) - links[i].offset;
    return links;
}

// The audio stream of a link in a spool file, for libsndfile, which reads neither FLAC inside Ogg
// nor audio multiplexed with other streams (video, ...): FLAC as a FLAC file (the pages of a FLAC
// stream hold one after a 9-byte mark), Vorbis and Opus as an Ogg file of their pages alone. The
// spool's descriptor; -1 with why.
int UnwrapOggAudio(int fd, const OggLink& link, std::string& reason)
{
    std::FILE* spool = OpenSpool(reason);
    if (!spool)
        return -1;
    std::vector<unsigned char> body;
    unsigned char page[27 + 255];
    bool first = true;
    bool written = true;
    for (sf_count_t at = link.offset; written && at + 27 <= link.offset + link.length;) {
        if (::pread(fd, page, 27, at) != 27 || std::memcmp(page, "OggS", 4) != 0)
            break;
        const int segments = page[26];
        if (::pread(fd, page + 27, static_cast<size_t>(segments), at + 27) != segments)
            break;
        size_t bytes = 0;
        for (int i = 0; i < segments; ++i)
            bytes += page[27 + i];
        body.resize(bytes);
        if (::pread(fd, body.data(), bytes, at + 27 + segments) != static_cast<ssize_t>(bytes))
            break;
        if (LittleEndian32(page + 14) == link.serial) {
            if (link.flac) {
                const size_t skip = first ? std::min<size_t>(9, bytes) : 0;
                written = std::fwrite(body.data() + skip, 1, bytes - skip, spool) == bytes - skip;
            } else {
                const size_t header = 27 + static_cast<size_t>(segments);
                written = std::fwrite(page, 1, header, spool) == header &&
                          std::fwrite(body.data(), 1, bytes, spool) == bytes;
            }
            first = false;
        }
        at += 27 + segments + static_cast<sf_count_t>(bytes);
    }
    if (!written || std::fflush(spool) != 0) {
        reason =
            "the spool file in " + QuoteName(GetSpoolFolder()) + " (TMPDIR) failed: " + std::strerror(errno);
        std::fclose(spool);
        return -1;
    }
    const int unwrapped = ::fcntl(::fileno(spool), F_DUPFD_CLOEXEC, 0);
    std::fclose(spool);
    if (unwrapped >= 0)
        ::lseek(unwrapped, 0, SEEK_SET);
    else
        reason = std::strerror(errno);
    return unwrapped;
}

// Whether the file begins, after an ID3v2 tag if it has one, with the header of an MPEG audio
// frame (layer I, II or III).
bool BeginsWithMpegFrame(int fd)
{
    unsigned char bytes[10];
    off_t at = 0;
    if (::pread(fd, bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes))
        return false;
    if (std::memcmp(bytes, "ID3", 3) == 0) {
        // The tag's size: 7 bits a byte, then the header, and a footer when its flag says so.
        at = 10 +
             (off_t{bytes[6] & 0x7F} << 21 | off_t{bytes[7] & 0x7F} << 14 | off_t{bytes[8] & 0x7F} << 7 |
              off_t{bytes[9] & 0x7F}) +
             ((bytes[5] & 0x10) ? 10 : 0);
        if (::pread(fd, bytes, 4, at) != 4)
            return false;
    }
    return bytes[0] == 0xFF && (bytes[1] & 0xE0) == 0xE0 && (bytes[1] & 0x18) != 0x08 &&
           (bytes[1] & 0x06) != 0 && (bytes[2] & 0xF0) != 0xF0 && (bytes[2] & 0x0C) != 0x0C;
}

} // namespace

// ---- reading

struct CAudioFileReader::Impl
{
    std::string path; // as the messages name it
    std::unique_ptr<SNDFILE, int (*)(SNDFILE*)> file{nullptr, &sf_close};
    SF_INFO info{};
    int64_t length = -1;  // known before reading
    int64_t claimed = -1; // what the header claims
    int64_t read = 0;
    std::vector<float> interleaved;
    ClaimReader body; // a WAV's audio read without its header (ReadBodyWithoutLength)
    // The links of a chained Ogg file, or FLAC inside Ogg, read one after another (OpenOggLinks).
    std::vector<OggLink> links;
    size_t nextLink = 0;
    int oggFd = -1;
    ClaimReader linkReader;
    // An MP3, decoded here (OpenMpeg).
    std::unique_ptr<mpg123_handle, void (*)(mpg123_handle*)> mpeg{nullptr, &mpg123_delete};

    ~Impl()
    {
        file.reset();
        mpeg.reset();
        if (body.fd >= 0)
            ::close(body.fd);
        if (oggFd >= 0)
            ::close(oggFd);
    }

    // Opens a link of the Ogg file (linkReader reads it); null with why.
    SNDFILE* OpenOggLink(const OggLink& link, SF_INFO& opened, std::string& reason)
    {
        opened = {};
        if (link.audio && (link.flac || link.streams > 1)) {
            const int unwrapped = UnwrapOggAudio(oggFd, link, reason);
            if (unwrapped < 0)
                return nullptr;
            // libsndfile owns the descriptor from here, and closes it when it fails.
            SNDFILE* audio = sf_open_fd(unwrapped, SFM_READ, &opened, SF_TRUE);
            if (!audio)
                reason = "its audio stream is damaged";
            return audio;
        }
        linkReader = {};
        linkReader.fd = oggFd;
        linkReader.base = link.offset;
        linkReader.length = link.length;
        SF_VIRTUAL_IO io{&SinkLength, &SinkSeek, &ClaimRead, &SinkWrite, &SinkTell};
        SNDFILE* range = sf_open_virtual(&io, SFM_READ, &opened, static_cast<CountingSink*>(&linkReader));
        if (!range)
            reason = "it is not audio in a format the tool reads";
        return range;
    }

    // An Ogg file of several links (a chained stream), of FLAC, or of audio multiplexed with
    // video, which libsndfile reads only the first of, or not at all: every link is opened here and the links
    // are read one after another. Their rates and channels must agree. 0 when the file is no such Ogg
    // (libsndfile reads it whole), 1 when it is opened, -1 with why it cannot be.
    int OpenOggLinks(int fd, std::string& reason)
    {
        char magic[4];
        if (::pread(fd, magic, sizeof magic, 0) != 4 || std::memcmp(magic, "OggS", 4) != 0)
            return 0;
        std::vector<OggLink> found = FindOggLinks(fd);
        if (found.empty() || (found.size() == 1 && (file || !found[0].audio)))
            return 0;
        oggFd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (oggFd < 0) {
            reason = std::strerror(errno);
            return -1;
        }
        links = std::move(found);
        int64_t frames = 0;
        SF_INFO first{};
        for (size_t i = 0; i < links.size(); ++i) {
            SF_INFO opened{};
            std::unique_ptr<SNDFILE, int (*)(SNDFILE*)> link(OpenOggLink(links[i], opened, reason),
                                                             &sf_close);
            const std::string which = links.size() == 1
                                          ? std::string()
                                          : "stream " + std::to_string(i + 1) + " of the " +
                                                std::to_string(links.size()) + " chained in it: ";
            if (!link) {
                reason = which + reason;
                return -1;
            }
            if (i == 0)
                first = opened;
            else if (opened.samplerate != first.samplerate || opened.channels != first.channels) {
                auto describe = [](const SF_INFO& stream) {
                    return std::to_string(stream.samplerate) + " Hz, " + std::to_string(stream.channels) +
                           (stream.channels == 1 ? " channel" : " channels");
                };
                reason = "stream " + std::to_string(i + 1) + " of the " + std::to_string(links.size()) +
                         " chained in it is " + describe(opened) + ", the first " + describe(first) +
                         ": the tool renders chained streams of one rate and channel count";
                return -1;
            }
            frames = opened.frames <= 0 || opened.frames == SF_COUNT_MAX || frames < 0
                         ? -1
                         : frames + opened.frames;
        }
        file.reset(OpenOggLink(links[0], info, reason));
        if (!file)
            return -1;
        nextLink = 1;
        info.frames = frames < 0 ? SF_COUNT_MAX : frames;
        return 1;
    }

    // A WAV file whose header gives its audio no length (a recorder that ended before it wrote
    // it, an RF64 written into a pipe): the bytes after the header are its audio, read as raw
    // samples of the header's format. The frames; 0 when the file is no such WAV.
    int64_t ReadBodyWithoutLength(int fd)
    {
        const int container = info.format & SF_FORMAT_TYPEMASK;
        const uint64_t frameBytes = static_cast<uint64_t>(BytesPerSample(info.format)) * static_cast<uint64_t>(info.channels);
        struct stat status;
        if ((container != SF_FORMAT_WAV && container != SF_FORMAT_WAVEX && container != SF_FORMAT_RF64) ||
            frameBytes == 0 || ::fstat(fd, &status) != 0)
            return 0;
        const uint64_t offset = WavDataOffset(fd);
        if (offset == 0 || static_cast<uint64_t>(status.st_size) < offset + frameBytes)
            return 0;
        body.fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (body.fd < 0)
            return 0;
        body.base = static_cast<sf_count_t>(offset);
        body.length = static_cast<sf_count_t>(status.st_size) - body.base;
        SF_INFO raw{};
        raw.samplerate = info.samplerate;
        raw.channels = info.channels;
        raw.format = SF_FORMAT_RAW | (info.format & SF_FORMAT_SUBMASK) | SF_ENDIAN_LITTLE;
        SF_VIRTUAL_IO io{&SinkLength, &SinkSeek, &ClaimRead, &SinkWrite, &SinkTell};
        std::unique_ptr<SNDFILE, int (*)(SNDFILE*)> opened(
            sf_open_virtual(&io, SFM_READ, &raw, static_cast<CountingSink*>(&body)), &sf_close);
        if (!opened || raw.frames <= 0)
            return 0;
        file = std::move(opened);
        info.frames = raw.frames;
        return raw.frames;
    }

    // A CAF libsndfile refuses as its audio chunk runs past the end: one cut short, and one
    // written into a pipe, whose writer could not go back to give the size (-1: to the end). It
    // is read as if it were far longer, the open size made what the file holds. False when the
    // file is no such CAF.
    bool OpenCafPastItsEnd(int fd, bool& openEnded)
    {
        int64_t size = 0;
        const uint64_t sizeAt = CafDataSizeOffset(fd, size);
        struct stat status;
        if (sizeAt == 0 || ::fstat(fd, &status) != 0)
            return false;
        body.fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (body.fd < 0)
            return false;
        body.length = sf_count_t{1} << 40;
        openEnded = size == -1;
        if (openEnded) {
            const int64_t after = status.st_size - static_cast<int64_t>(sizeAt + 8);
            const uint64_t held = static_cast<uint64_t>(std::max<int64_t>(0, after));
            body.patchAt = static_cast<sf_count_t>(sizeAt);
            for (int i = 0; i < 8; ++i)
                body.patch[i] = static_cast<unsigned char>(held >> (56 - 8 * i));
        }
        SF_INFO opened{};
        SF_VIRTUAL_IO io{&SinkLength, &SinkSeek, &ClaimRead, &SinkWrite, &SinkTell};
        file.reset(sf_open_virtual(&io, SFM_READ, &opened, static_cast<CountingSink*>(&body)));
        if (!file)
            return false;
        info = opened;
        return true;
    }

    // An MP3, decoded here as libsndfile decodes it but quietly: libmpg123 prints its own lines on
    // standard error (a frame that leans on the bit reservoir before a seek, a damaged frame),
    // which libsndfile's decoder lets through. With a tag that counts its frames (Xing/Info), the
    // tag's length is a claim; without one (what a writer into a pipe leaves), libsndfile takes
    // the decoder's guess from the file's size as its length and reads no further, so it is read
    // to its end. False when the decoder refuses the file.
    bool OpenMpeg(int fd)
    {
        struct stat status;
        int failure = MPG123_OK;
        std::unique_ptr<mpg123_handle, void (*)(mpg123_handle*)> decoder(mpg123_new(nullptr, &failure),
                                                                         &mpg123_delete);
        if (!decoder || ::fstat(fd, &status) != 0)
            return false;
        mpg123_handle* handle = decoder.get();
        // libsndfile's settings, so that the samples are those it gives.
        mpg123_param(handle, MPG123_REMOVE_FLAGS, MPG123_AUTO_RESAMPLE, 0.0);
        mpg123_param(handle, MPG123_ADD_FLAGS,
                     MPG123_FORCE_FLOAT | MPG123_GAPLESS | MPG123_NO_FRANKENSTEIN | MPG123_QUIET, 0.0);
        // Read at a position of its own, so that libsndfile's stays where it is.
        body.fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
        body.length = static_cast<sf_count_t>(status.st_size);
        long rate = 0;
        int channels = 0;
        int encoding = 0;
        bool opened = body.fd >= 0 &&
                      mpg123_replace_reader_handle(handle, &MpegRead, &MpegSeek, nullptr) == MPG123_OK &&
                      mpg123_open_handle(handle, static_cast<CountingSink*>(&body)) == MPG123_OK &&
                      mpg123_getformat(handle, &rate, &channels, &encoding) == MPG123_OK &&
                      (info.channels == 0 || (channels == info.channels && rate == info.samplerate));
        bool tagged = false;
        if (opened) {
            // A tag's length stays as the file's size changes; a guess grows with it.
            const off_t guess = mpg123_length(handle);
            tagged = mpg123_set_filesize(handle, status.st_size * 2 + 1) == MPG123_OK &&
                     mpg123_length(handle) == guess;
            opened = mpg123_set_filesize(handle, status.st_size) == MPG123_OK;
            if (opened && tagged && guess > 0) {
                claimed = guess;
                // The claim is the length only when its last frame is there.
                float last[2] = {};
                size_t got = 0;
                length =
                    mpg123_seek(handle, guess - 1, SEEK_SET) == guess - 1 &&
                            mpg123_read(handle, reinterpret_cast<unsigned char*>(last),
                                        sizeof(float) * static_cast<size_t>(channels), &got) == MPG123_OK &&
                            got == sizeof(float) * static_cast<size_t>(channels)
                        ? guess
                        : -1;
                opened = mpg123_seek(handle, 0, SEEK_SET) == 0;
            }
        }
        if (!opened) {
            decoder.reset();
            if (body.fd >= 0)
                ::close(body.fd);
            body.fd = -1;
            claimed = -1;
            length = -1;
            return false;
        }
        if (info.channels == 0) {
            // Opened here before libsndfile: what it would say of the file.
            mpg123_frameinfo frame{};
            mpg123_info(handle, &frame);
            info.channels = channels;
            info.samplerate = static_cast<int>(rate);
            info.format = SF_FORMAT_MPEG | (frame.layer == 1   ? SF_FORMAT_MPEG_LAYER_I
                                            : frame.layer == 2 ? SF_FORMAT_MPEG_LAYER_II
                                                               : SF_FORMAT_MPEG_LAYER_III);
            info.seekable = SF_TRUE;
            info.frames = claimed > 0 ? claimed : SF_COUNT_MAX;
        }
        file.reset();
        mpeg = std::move(decoder);
        return true;
    }
    static ssize_t MpegRead(void* user, void* target, size_t count)
    {
        return static_cast<ssize_t>(ClaimRead(target, static_cast<sf_count_t>(count), user));
    }
    static off_t MpegSeek(void* user, off_t offset, int whence)
    {
        return static_cast<off_t>(SinkSeek(offset, whence, user));
    }

    // Opens the file of the descriptor again from its start.
    bool Reopen(int fd)
    {
        const int again = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (again < 0)
            return false;
        file.reset();
        if (::lseek(again, 0, SEEK_SET) != 0) {
            ::close(again);
            return false;
        }
        // libsndfile owns the descriptor from here, and closes it when it fails.
        SF_INFO reopened{};
        file.reset(sf_open_fd(again, SFM_READ, &reopened, SF_TRUE));
        return file && reopened.channels == info.channels && reopened.samplerate == info.samplerate;
    }
};

CAudioFileReader::CAudioFileReader() : m_impl(std::make_unique<Impl>()) {}
CAudioFileReader::~CAudioFileReader() = default;

bool CAudioFileReader::Open(const std::string& path, std::string& error, const ReadNotices& notices)
{
    Impl& impl = *m_impl;
    const bool standardInput = path == "-";
    impl.path = standardInput ? "standard input" : QuoteName(path);
    const std::string cannot = "cannot read " + impl.path + ": ";
    // The file is opened here, so that a missing or unreadable one is named in the tool's words.
    struct stat named;
    int fd = standardInput ? ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0)
             : ::stat(path.c_str(), &named) == 0 && S_ISFIFO(named.st_mode)
                 ? OpenFifo(path, notices)
                 : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = cannot + (standardInput ? std::string("it is closed") : OpenFailure(errno));
        return false;
    }
    struct stat status;
    const bool known = ::fstat(fd, &status) == 0;
    if (known && S_ISDIR(status.st_mode)) {
        ::close(fd);
        error = cannot + "it is a folder";
        return false;
    }
    char first = 0;
    if (known && (S_ISREG(status.st_mode) ? status.st_size == 0
                                          : S_ISCHR(status.st_mode) && ::pread(fd, &first, 1, 0) == 0)) {
        ::close(fd);
        error = cannot + "it is empty";
        return false;
    }
    if (::isatty(fd)) {
        ::close(fd);
        error = cannot + "it is a terminal: give a file, or send audio in through a pipe";
        return false;
    }
    // A pipe that carries a format libsndfile reads only with seeking (FLAC, ...) is read whole
    // into a spool file first.
    if (::lseek(fd, 0, SEEK_CUR) < 0 && !StreamsThroughAPipe(fd)) {
        std::string reason;
        const int spooled = SpoolInput(fd, impl.path, notices, reason);
        ::close(fd);
        if (spooled < 0) {
            error = cannot + reason;
            return false;
        }
        fd = spooled;
    }
    // An MP3 is decoded here from the start (OpenMpeg): libsndfile's decoder lets libmpg123 print
    // its own lines as it opens one (a tag's length that does not fit the file, ...).
    if (BeginsWithMpegFrame(fd) && impl.OpenMpeg(fd)) {
        ::close(fd);
        fd = -1;
    }
    // libsndfile closes the descriptor when it fails: a copy is kept for another way in.
    const int spare = impl.mpeg ? -1 : ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (!impl.mpeg)
        impl.file.reset(sf_open_fd(fd, SFM_READ, &impl.info, SF_TRUE));
    bool pastItsEnd = false;
    bool openEnded = false;
    if (!impl.file && spare >= 0 && impl.OpenCafPastItsEnd(spare, openEnded)) {
        pastItsEnd = true;
        fd = -1; // the header is read through the copy
    }
    bool linked = false;
    if (spare >= 0 && !pastItsEnd &&
        (!impl.file || (impl.info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_OGG)) {
        std::string reason;
        const int links = impl.OpenOggLinks(spare, reason);
        if (links < 0) {
            ::close(spare);
            error = cannot + reason;
            return false;
        }
        linked = links > 0;
        if (linked)
            fd = -1; // closed with libsndfile's first file
    }
    if (spare >= 0)
        ::close(spare);
    if (!impl.file && !impl.mpeg) {
        error = cannot + "it is not audio in a format the tool reads (WAV, AIFF, FLAC, Ogg, MP3, ...)";
        return false;
    }
    const SF_INFO& info = impl.info;
    if (info.channels < 1 || info.frames < 0) {
        error = cannot + "unsupported channel count or length";
        return false;
    }
    if (info.samplerate < kMinSampleRate || info.samplerate > kMaxSampleRate) {
        error = cannot + "its rate of " + std::to_string(info.samplerate) + " Hz is outside " +
                RateText(kMinSampleRate) + " .. " + RateText(kMaxSampleRate) + " Hz";
        return false;
    }
    if (info.frames == 0 && info.seekable) {
        if (const int64_t frames = impl.ReadBodyWithoutLength(fd); frames > 0) {
            fd = -1; // closed with the file read before
            if (notices.err)
                *notices.err << "warning: the header of " << impl.path
                             << " gives its audio no length: the tool reads the " << frames << " frames that follow it\n";
        }
    }
    if (info.frames == 0) {
        error = cannot + "it holds no audio";
        return false;
    }
    // A header may claim any length: a stream's and a FLAC's that does not state it
    // (SF_COUNT_MAX) are not known before the end, and a file holds what it holds.
    if (linked) {
        // The sum of what the links' last pages give: known only where every link gives one.
        impl.claimed = info.frames == SF_COUNT_MAX ? -1 : info.frames;
        impl.length = impl.claimed;
    } else if (pastItsEnd) {
        // What it holds is known only at its end; an open size is no claim.
        impl.claimed = openEnded ? -1 : info.frames;
    } else if (impl.mpeg || ((info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG && info.seekable &&
                             fd >= 0 && impl.OpenMpeg(fd))) {
        // Its length and claim are its tag's, if it has one.
        fd = -1; // closed with libsndfile's file
    } else if (info.seekable && info.frames != SF_COUNT_MAX) {
        const bool cut = CutsToTheFile(info.format);
        const int64_t claimed = cut && fd >= 0 ? HeaderClaim(fd, info) : -1;
        impl.claimed = claimed > info.frames ? claimed : info.frames;
        // Where libsndfile does not hold the header to the file (FLAC, Ogg, MP3), the length is
        // known only when the last frame it claims is there: a file cut short would otherwise
        // size the output (RF64, a 32-bit format refused) by what it does not hold.
        impl.length = info.frames;
        if (!cut) {
            std::vector<float> last(static_cast<size_t>(info.channels));
            if (sf_seek(impl.file.get(), info.frames - 1, SEEK_SET) != info.frames - 1 ||
                sf_readf_float(impl.file.get(), last.data(), 1) != 1)
                impl.length = -1;
            // A decoder whose seek failed stays failed: the file is opened anew.
            if (sf_seek(impl.file.get(), 0, SEEK_SET) != 0 && !impl.Reopen(fd)) {
                error = cannot + "it cannot be read again from its start";
                return false;
            }
        }
    } else if (!info.seekable && CutsToTheFile(info.format) && IsClaim(info.frames, info)) {
        // Through a pipe, libsndfile gives the header's word.
        impl.claimed = info.frames;
    }
    return true;
}

int CAudioFileReader::GetChannels() const
{
    return m_impl->info.channels;
}

double CAudioFileReader::GetSampleRate() const
{
    return m_impl->info.samplerate;
}

int64_t CAudioFileReader::GetLength() const
{
    return m_impl->length;
}

int64_t CAudioFileReader::GetHeaderLength() const
{
    return m_impl->claimed;
}

const std::string& CAudioFileReader::GetName() const
{
    return m_impl->path;
}

int64_t CAudioFileReader::GetFramesRead() const
{
    return m_impl->read;
}

int64_t CAudioFileReader::Read(float* const* channels, int64_t frames, std::string& error)
{
    Impl& impl = *m_impl;
    const int count = impl.info.channels;
    if ((!impl.file && !impl.mpeg) || frames <= 0)
        return 0;
    impl.interleaved.resize(static_cast<size_t>(frames) * static_cast<size_t>(count));
    sf_count_t n = 0;
    if (impl.mpeg) {
        const size_t bytes = impl.interleaved.size() * sizeof(float);
        size_t done = 0;
        while (done < bytes) {
            size_t got = 0;
            const int result =
                mpg123_read(impl.mpeg.get(), reinterpret_cast<unsigned char*>(impl.interleaved.data()) + done,
                            bytes - done, &got);
            done += got;
            if (result == MPG123_DONE)
                break;
            if (result != MPG123_OK && result != MPG123_NEW_FORMAT) {
                error = "cannot read " + impl.path + ": its MPEG audio cannot be decoded after frame " +
                        std::to_string(impl.read + static_cast<int64_t>(
                                                       done / (sizeof(float) * static_cast<size_t>(count)))) +
                        " (the file is damaged)";
                return -1;
            }
        }
        n = static_cast<sf_count_t>(done / (sizeof(float) * static_cast<size_t>(count)));
    } else {
        n = sf_readf_float(impl.file.get(), impl.interleaved.data(), frames);
        // A chained Ogg file goes on with its next link.
        while (n == 0 && impl.nextLink < impl.links.size()) {
            SF_INFO opened{};
            std::string reason;
            impl.file.reset(impl.OpenOggLink(impl.links[impl.nextLink++], opened, reason));
            if (!impl.file) {
                error = "cannot read " + impl.path + ": " + reason;
                return -1;
            }
            n = sf_readf_float(impl.file.get(), impl.interleaved.data(), frames);
        }
    }
    // A file that ends before its header says (cut short, or cut while it is read) ends where
    // its audio ends: GetHeaderLength() tells the frames it lacks.
    if (n < 0) {
        error = "cannot read " + impl.path + ": " + sf_strerror(impl.file.get());
        return -1;
    }
    for (sf_count_t frame = 0; frame < n; ++frame)
        for (int c = 0; c < count; ++c)
            channels[c][frame] = impl.interleaved[static_cast<size_t>(frame * count + c)];
    impl.read += n;
    return n;
}

// ---- the test signal

CTestSignal::CTestSignal(double sampleRate, int channels, double seconds)
    : m_sampleRate(sampleRate), m_channels(channels),
      m_length(static_cast<int64_t>(std::max(0.0, sampleRate * seconds)))
{
}

int64_t CTestSignal::Read(float* const* channels, int64_t frames, std::string& /*error*/)
{
    const int64_t n = std::clamp<int64_t>(m_length - m_position, 0, frames);
    for (int c = 0; c < m_channels; ++c) {
        const double frequency = 110.0 * (1.0 + 0.005 * c);
        for (int64_t i = 0; i < n; ++i) {
            const double phase = std::fmod(static_cast<double>(m_position + i) * frequency / m_sampleRate, 1.0);
            channels[c][i] = static_cast<float>(0.25 * (2.0 * phase - 1.0));
        }
    }
    m_position += n;
    return n;
}

// ---- writing

bool ChooseOutputFormat(const std::string& path, int channels, int rate, int64_t frames, OutputFormatChoice& choice,
                        std::string& reason, uint64_t sizeLimit)
{
    choice = {};
    choice.format = FormatOfPath(path);
    if (choice.format == 0) {
        reason = "the tool writes .wav, .w64, .caf, .aif, .aiff, .au, .flac, .ogg or .oga";
        return false;
    }
    const std::string name = FormatName(path);
    if (!FormatTakes(choice.format, channels, rate)) {
        const std::string takers = FormatsTaking(channels, rate);
        reason = name + " does not take " + std::to_string(channels) + (channels == 1 ? " channel" : " channels") +
                 " at " + std::to_string(rate) + " Hz" +
                 (takers.empty() ? std::string() : ": write " + takers + " instead");
        return false;
    }
    const int container = choice.format & SF_FORMAT_TYPEMASK;
    const uint64_t bytesPerFrame = static_cast<uint64_t>(channels) * sizeof(float);
    const bool sized32 = container == SF_FORMAT_WAV || container == SF_FORMAT_AIFF || container == SF_FORMAT_AU;
    if (container == SF_FORMAT_WAV) {
        // Past 4 GiB a WAV's sizes overflow: RF64 (a WAV with 64-bit sizes) keeps the name. A
        // length not known before the end leaves the choice to libsndfile when it closes the file.
        const bool large = frames >= 0 && static_cast<uint64_t>(frames) * bytesPerFrame + kHeaderRoom > sizeLimit;
        choice.rf64 = large;
        choice.rf64IfLarge = frames < 0;
        if (large || frames < 0)
            choice.format = SF_FORMAT_RF64 | (choice.format & SF_FORMAT_SUBMASK);
        return true;
    }
    if (sized32) {
        choice.byteLimit = sizeLimit;
        if (frames >= 0 && static_cast<uint64_t>(frames) * bytesPerFrame + kHeaderRoom > sizeLimit) {
            // In bytes: rounded to tenths of a GiB, a length just past the limit reads as the limit.
            reason = name + " holds at most " + std::to_string(sizeLimit) + " bytes (" + SizeText(sizeLimit) +
                     ") and " + std::to_string(frames) + " frames take " +
                     std::to_string(static_cast<uint64_t>(frames) * bytesPerFrame + kHeaderRoom) +
                     " bytes with the header: write .wav (RF64 past 4 GiB), .w64 or .caf";
            return false;
        }
    }
    if (container == SF_FORMAT_FLAC) {
        choice.frameLimit = kFlacFrameLimit;
        if (frames >= kFlacFrameLimit) {
            reason = ".flac holds at most " + std::to_string(kFlacFrameLimit - 1) +
                     " frames: write .wav (RF64 past 4 GiB), .w64 or .caf";
            return false;
        }
    }
    return true;
}

namespace {

// A float WAV as the tool writes it (libsndfile's fmt chunk of 16 bytes, without the size of an
// extension, makes readers such as sox warn): the fmt chunk in its 18-byte form (cbSize 0), a
// fact chunk with the frames and, when the file may pass 4 GiB, room for RF64's ds64 chunk (a
// JUNK chunk until then). RF64 gives its sizes in ds64 and 0xFFFFFFFF in the others.
std::string FloatWavHeader(int channels, int rate, uint64_t frames, bool rf64, bool room)
{
    static_assert(std::endian::native == std::endian::little,
                  "the samples are written as they are in memory");
    std::string header;
    auto put = [&header](uint64_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            header += static_cast<char>((value >> (8 * i)) & 0xFF);
    };
    const uint64_t frameBytes = static_cast<uint64_t>(channels) * sizeof(float);
    const uint64_t dataBytes = frames * frameBytes;
    const uint64_t headerBytes = 12 + (rf64 || room ? 36 : 0) + 26 + 12 + 8;
    const uint64_t riffBytes = headerBytes + dataBytes - 8;
    const uint32_t open = 0xFFFFFFFFu;
    header += rf64 ? "RF64" : "RIFF";
    put(rf64 ? open : riffBytes, 4);
    header += "WAVE";
    if (rf64) {
        header += "ds64";
        put(28, 4);
        put(riffBytes, 8);
        put(dataBytes, 8);
        put(frames, 8);
        put(0, 4); // no table of other chunks' sizes
    } else if (room) {
        header += "JUNK";
        put(28, 4);
        header.append(28, '\0');
    }
    header += "fmt ";
    put(18, 4);
    put(3, 2); // WAVE_FORMAT_IEEE_FLOAT
    put(static_cast<uint64_t>(channels), 2);
    put(static_cast<uint64_t>(rate), 4);
    put(static_cast<uint64_t>(rate) * frameBytes, 4);
    put(frameBytes, 2);
    put(32, 2);
    put(0, 2); // cbSize: no extension
    header += "fact";
    put(4, 4);
    put(rf64 ? open : frames, 4);
    header += "data";
    put(rf64 ? open : dataBytes, 4);
    return header;
}

// A float AU as the tool writes it: libsndfile's header stops at the 24 bytes of its fields, and
// readers such as sox expect an annotation of at least 4 bytes after them (sox warns that the header
// is too small). 28 bytes, the annotation empty; the samples follow big-endian.
std::string FloatAuHeader(int channels, int rate, uint64_t frames)
{
    std::string header = ".snd";
    auto put = [&header](uint64_t value) {
        for (int i = 3; i >= 0; --i)
            header += static_cast<char>((value >> (8 * i)) & 0xFF);
    };
    put(28);
    put(frames * static_cast<uint64_t>(channels) * sizeof(float));
    put(6); // 32-bit IEEE float
    put(static_cast<uint64_t>(rate));
    put(static_cast<uint64_t>(channels));
    put(0); // the annotation
    return header;
}

} // namespace

struct CAudioFileWriter::Impl
{
    std::string path;
    std::string name; // the path, or "standard output"
    std::unique_ptr<CoreUtilities::CReplacingFile> target;
    std::FILE* standardOutput = nullptr; // --out -
    std::FILE* stream = nullptr;         // where libsndfile writes: the output's stream or the spool
    std::FILE* spool = nullptr;
    std::unique_ptr<SNDFILE, int (*)(SNDFILE*)> file{nullptr, &sf_close};
    bool floatWav = false; // a float WAV or RF64, written here (FloatWavHeader), not by libsndfile
    bool floatAu = false;  // a float AU, written here (FloatAuHeader)
    std::vector<uint32_t> swapped; // an AU's samples, big-endian
    bool open = false;
    int channels = 0;
    int rate = 0;
    bool clips = false;
    OutputFormatChoice choice;
    uint64_t sizeLimit = kFileSizeLimit32;
    int64_t written = 0;
    bool rf64 = false;
    std::vector<float> interleaved;
    float peak = 0.0f;
    int64_t nonFinite = 0;
    bool finiteOnly = false; // the format holds no NaN or infinity
    std::unique_ptr<CRemoveOnSignal> removeOnSignal;

    ~Impl()
    {
        file.reset();
        if (spool)
            std::fclose(spool);
        if (standardOutput)
            std::fclose(standardOutput);
    }
    bool Fail(std::string& error, const std::string& reason)
    {
        error = "cannot write " + name + ": " + reason;
        return false;
    }
    // Opens standard output; false when it is closed or a terminal.
    bool OpenStandardOutput(std::string& error)
    {
        const int fd = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
        if (fd < 0)
            return Fail(error, "it is closed");
        if (::isatty(fd)) {
            ::close(fd);
            return Fail(error, "it is a terminal: send it into a file or a program (--out - > out.wav, "
                               "--out - | program)");
        }
        standardOutput = ::fdopen(fd, "wb");
        if (!standardOutput) {
            ::close(fd);
            return Fail(error, std::strerror(errno));
        }
        stream = standardOutput;
        // A file opened for appending cannot take the header's final lengths at its start, nor
        // one already written into (a shell's group, another program first): the header would
        // land on what is there.
        const int flags = ::fcntl(fd, F_GETFL);
        if ((flags >= 0 && (flags & O_APPEND)) || ::lseek(fd, 0, SEEK_CUR) > 0)
            return OpenSpoolFile(error);
        return true;
    }
    // Why writing the stream failed: a full spool folder is named, as it need not be the output's.
    std::string StreamFailure(const std::string& otherwise) const
    {
        if (!std::ferror(stream) || errno == 0)
            return otherwise;
        const std::string why = std::strerror(errno);
        return spool ? "the spool file in " + QuoteName(GetSpoolFolder()) + " (TMPDIR) failed: " + why : why;
    }
    bool OpenSpoolFile(std::string& error)
    {
        std::string reason;
        spool = OpenSpool(reason);
        if (!spool)
            return Fail(error, reason);
        stream = spool;
        return true;
    }
};

CAudioFileWriter::CAudioFileWriter() : m_impl(std::make_unique<Impl>()) {}
CAudioFileWriter::~CAudioFileWriter() = default;

void CAudioFileWriter::SetSizeLimit(uint64_t bytes)
{
    m_impl->sizeLimit = bytes;
}

bool CheckOutputPath(const std::string& path, std::string& error)
{
    if (path == "-")
        return true;
    const std::string cannot = "cannot write " + QuoteName(path) + ": ";
    if (path.ends_with('/')) {
        error = cannot + "it names a folder, not a file";
        return false;
    }
    if (FormatOfPath(path) == 0) {
        error = cannot + "the tool writes .wav, .w64, .caf, .aif, .aiff, .au, .flac, .ogg or .oga";
        return false;
    }
    const size_t slash = path.rfind('/');
    const std::string folderPath = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    struct stat folder;
    if (::stat(folderPath.c_str(), &folder) != 0) {
        error = cannot + (errno == ENOENT ? "the folder " + QuoteName(folderPath) + " does not exist"
                                          : OpenFailure(errno));
        return false;
    }
    if (!S_ISDIR(folder.st_mode)) {
        error = cannot + "names a folder that is a file";
        return false;
    }
    struct stat target;
    const bool exists = ::lstat(path.c_str(), &target) == 0;
    if (exists && S_ISDIR(target.st_mode)) {
        error = cannot + "is a folder";
        return false;
    }
    // A new file, or one replaced, is made in the folder (a FIFO or a device is written in place,
    // a link where it leads): a folder that takes no new file (read-only, not ours) is said now.
    if ((!exists || S_ISREG(target.st_mode)) && ::access(folderPath.c_str(), W_OK) != 0) {
        error = cannot + "the folder " + QuoteName(folderPath) + " takes no new file: " + OpenFailure(errno);
        return false;
    }
    return true;
}

bool CAudioFileWriter::Open(const std::string& path, int channels, double sampleRate, std::string& error,
                            int64_t frames)
{
    Impl& impl = *m_impl;
    impl.path = path;
    const bool standardOutput = path == "-";
    impl.name = standardOutput ? "standard output" : QuoteName(path);
    if (channels < 1 || sampleRate < 1.0)
        return impl.Fail(error, "nothing to write");
    if (path.ends_with('/'))
        return impl.Fail(error, "it names a folder, not a file");
    SF_INFO info{};
    info.samplerate = static_cast<int>(std::lround(sampleRate));
    info.channels = channels;
    std::string reason;
    if (!ChooseOutputFormat(standardOutput ? std::string() : path, channels, info.samplerate, frames, impl.choice,
                            reason, impl.sizeLimit))
        return impl.Fail(error, reason);
    info.format = impl.choice.format;
    impl.rf64 = impl.choice.rf64;
    if (standardOutput) {
        if (!impl.OpenStandardOutput(error))
            return false;
    } else {
        const size_t slash = path.rfind('/');
        if (slash != std::string::npos && slash > 0) {
            struct stat folder;
            const std::string folderPath = path.substr(0, slash);
            if (::stat(folderPath.c_str(), &folder) != 0)
                return impl.Fail(error, errno == ENOENT ? "the folder " + QuoteName(folderPath) + " does not exist"
                                                        : OpenFailure(errno));
        }
        // The output the person running the tool named on its command line, wherever it leads.
        impl.target = std::make_unique<CoreUtilities::CReplacingFile>(
            path.c_str(), CoreUtilities::CWritePlaces::Anywhere());
        impl.stream = impl.target->Open();
        if (!impl.stream)
            return impl.Fail(error, impl.target->GetFailure());
        if (!impl.target->GetTemporaryPath().empty())
            impl.removeOnSignal =
                std::make_unique<CRemoveOnSignal>(impl.target->GetTemporaryPath(), QuoteName(path) + " was not written");
    }
    // A pipe or a terminal cannot seek: the file is made in a spool file (on disk, not in
    // memory) and copied once complete.
    if (!impl.spool && ::fseeko(impl.stream, 0, SEEK_CUR) != 0 && !impl.OpenSpoolFile(error))
        return false;
    const int container = info.format & SF_FORMAT_TYPEMASK;
    impl.floatWav = (container == SF_FORMAT_WAV || container == SF_FORMAT_RF64) &&
                    (info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_FLOAT;
    impl.floatAu = container == SF_FORMAT_AU && (info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_FLOAT;
    if (impl.floatWav || impl.floatAu) {
        // The header's final sizes are written when the file is complete.
        const std::string header =
            impl.floatAu ? FloatAuHeader(channels, info.samplerate, 0)
                         : FloatWavHeader(channels, info.samplerate, 0, impl.choice.rf64, impl.choice.rf64IfLarge);
        if (std::fwrite(header.data(), 1, header.size(), impl.stream) != header.size())
            return impl.Fail(error, impl.StreamFailure("the header could not be written"));
    } else {
        SF_VIRTUAL_IO io{&StreamLength, &StreamSeek, &StreamRead, &StreamWrite, &StreamTell};
        impl.file.reset(sf_open_virtual(&io, SFM_WRITE, &info, impl.stream));
        if (!impl.file)
            return impl.Fail(error, sf_strerror(nullptr));
        // Integer formats clip instead of wrapping around.
        sf_command(impl.file.get(), SFC_SET_CLIPPING, nullptr, SF_TRUE);
    }
    impl.open = true;
    impl.rate = info.samplerate;
    impl.channels = channels;
    const int encoding = info.format & SF_FORMAT_SUBMASK;
    impl.clips = encoding != SF_FORMAT_FLOAT && encoding != SF_FORMAT_VORBIS;
    impl.finiteOnly = encoding != SF_FORMAT_FLOAT;
    return true;
}

bool CAudioFileWriter::Write(const float* const* channels, int64_t frames, std::string& error)
{
    Impl& impl = *m_impl;
    if (!impl.open)
        return impl.Fail(error, "it is not open");
    // An input longer than it announced must not overflow the format's sizes.
    const uint64_t bytes = static_cast<uint64_t>(impl.written + frames) * static_cast<uint64_t>(impl.channels) *
                           sizeof(float);
    if (impl.choice.byteLimit > 0 && bytes + kHeaderRoom > impl.choice.byteLimit)
        return impl.Fail(error, FormatName(impl.path) + " holds at most " + SizeText(impl.choice.byteLimit) +
                                    ": write .wav (RF64 past 4 GiB), .w64 or .caf");
    if (impl.choice.frameLimit > 0 && impl.written + frames >= impl.choice.frameLimit)
        return impl.Fail(error, ".flac holds at most " + std::to_string(impl.choice.frameLimit - 1) +
                                    " frames: write .wav (RF64 past 4 GiB), .w64 or .caf");
    if (impl.choice.format == (SF_FORMAT_WAV | SF_FORMAT_FLOAT) && bytes + kHeaderRoom > impl.sizeLimit)
        return impl.Fail(error, "the input is longer than it announced and passes what a .wav holds (" +
                                    SizeText(impl.sizeLimit) + ")");
    const size_t count = static_cast<size_t>(impl.channels);
    constexpr int64_t kChunk = 4096;
    impl.interleaved.resize(static_cast<size_t>(std::min(kChunk, std::max<int64_t>(frames, 1))) * count);
    for (int64_t start = 0; start < frames; start += kChunk) {
        const int64_t n = std::min(kChunk, frames - start);
        for (int64_t frame = 0; frame < n; ++frame)
            for (size_t c = 0; c < count; ++c) {
                float sample = channels[c][start + frame];
                if (!std::isfinite(sample)) {
                    // An encoder given NaN fails or writes noise: 0, or full scale for an infinity.
                    ++impl.nonFinite;
                    if (impl.finiteOnly)
                        sample = std::isnan(sample) ? 0.0f : std::copysign(1.0f, sample);
                } else {
                    impl.peak = std::max(impl.peak, std::fabs(sample));
                }
                impl.interleaved[static_cast<size_t>(frame) * count + c] = sample;
            }
        if (impl.floatWav || impl.floatAu) {
            const size_t bytes = static_cast<size_t>(n) * count * sizeof(float);
            const void* samples = impl.interleaved.data();
            if (impl.floatAu) {
                impl.swapped.resize(static_cast<size_t>(n) * count);
                for (size_t i = 0; i < impl.swapped.size(); ++i)
                    impl.swapped[i] = __builtin_bswap32(std::bit_cast<uint32_t>(impl.interleaved[i]));
                samples = impl.swapped.data();
            }
            if (std::fwrite(samples, 1, bytes, impl.stream) != bytes)
                return impl.Fail(error, impl.StreamFailure("the audio could not be written"));
        } else if (sf_writef_float(impl.file.get(), impl.interleaved.data(), n) != n)
            return impl.Fail(error, impl.StreamFailure(sf_error(impl.file.get()) != SF_ERR_NO_ERROR
                                                           ? sf_strerror(impl.file.get())
                                                           : "the audio library failed to encode it"));
        impl.written += n;
    }
    return true;
}

bool CAudioFileWriter::Commit(std::string& error)
{
    Impl& impl = *m_impl;
    if (!impl.open)
        return impl.Fail(error, "it is not open");
    impl.open = false;
    errno = 0;
    if (impl.floatWav || impl.floatAu) {
        // A length not known before is RF64 only past the size limit (4 GiB: the whole file under
        // 0xFFFFFFFF bytes is a WAV).
        const bool room = impl.choice.rf64 || impl.choice.rf64IfLarge;
        if (impl.floatWav && impl.choice.rf64IfLarge)
            impl.rf64 = StreamLength(impl.stream) >= static_cast<sf_count_t>(impl.sizeLimit);
        const std::string header =
            impl.floatAu
                ? FloatAuHeader(impl.channels, impl.rate, static_cast<uint64_t>(impl.written))
                : FloatWavHeader(impl.channels, impl.rate, static_cast<uint64_t>(impl.written), impl.rf64, room);
        if (std::fflush(impl.stream) != 0 || ::fseeko(impl.stream, 0, SEEK_SET) != 0 ||
            std::fwrite(header.data(), 1, header.size(), impl.stream) != header.size() ||
            std::fflush(impl.stream) != 0)
            return impl.Fail(error, impl.StreamFailure("the header could not be written"));
    } else if (sf_close(impl.file.release()) != 0 || std::ferror(impl.stream)) {
        // Closing writes the header's final lengths.
        return impl.Fail(error, impl.StreamFailure("the audio library failed to finish it"));
    }
    std::FILE* output = impl.standardOutput ? impl.standardOutput : nullptr;
    if (impl.spool) {
        if (!output)
            output = impl.target->Open();
        std::rewind(impl.spool);
        std::vector<char> buffer(size_t{1} << 16);
        size_t n = 0;
        while ((n = std::fread(buffer.data(), 1, buffer.size(), impl.spool)) > 0)
            if (std::fwrite(buffer.data(), 1, n, output) != n)
                break;
        if (std::ferror(impl.spool))
            return impl.Fail(error, "the spool file in " + QuoteName(GetSpoolFolder()) + " (TMPDIR) failed: " +
                                        std::strerror(errno));
    }
    if (impl.standardOutput) {
        errno = 0;
        const bool ok = std::fflush(impl.standardOutput) == 0 && !std::ferror(impl.standardOutput);
        const int failure = errno;
        const bool closed = std::fclose(impl.standardOutput) == 0;
        impl.standardOutput = nullptr;
        if (!ok || !closed)
            return impl.Fail(error, failure ? std::strerror(failure) : std::strerror(errno));
        return true;
    }
    if (!impl.target->Commit())
        return impl.Fail(error, impl.target->GetFailure());
    if (impl.removeOnSignal)
        impl.removeOnSignal->Disarm();
    return true;
}

float CAudioFileWriter::GetPeak() const
{
    return m_impl->peak;
}

int64_t CAudioFileWriter::GetNonFiniteCount() const
{
    return m_impl->nonFinite;
}

bool CAudioFileWriter::Clips() const
{
    return m_impl->clips;
}

bool CAudioFileWriter::IsRF64() const
{
    return m_impl->rf64;
}

bool CAudioFileWriter::IsSpooled() const
{
    return m_impl->spool != nullptr;
}

const std::string& CAudioFileWriter::GetName() const
{
    return m_impl->name;
}

std::string CAudioFileWriter::GetTemporaryPath() const
{
    return m_impl->target ? m_impl->target->GetTemporaryPath() : std::string();
}

// ---- whole files

bool ReadAudioFile(const std::string& path, AudioData& audio, std::string& error)
{
    CAudioFileReader reader;
    if (!reader.Open(path, error))
        return false;
    const size_t channels = static_cast<size_t>(reader.GetChannels());
    audio.sampleRate = reader.GetSampleRate();
    audio.channels.assign(channels, {});
    constexpr int64_t kChunk = 65536;
    std::vector<std::vector<float>> chunk(channels, std::vector<float>(kChunk));
    std::vector<float*> pointers;
    for (std::vector<float>& samples : chunk)
        pointers.push_back(samples.data());
    try {
        for (;;) {
            const int64_t n = reader.Read(pointers.data(), kChunk, error);
            if (n < 0)
                return false;
            if (n == 0)
                return true;
            for (size_t c = 0; c < channels; ++c)
                audio.channels[c].insert(audio.channels[c].end(), chunk[c].begin(), chunk[c].begin() + n);
        }
    } catch (const std::bad_alloc&) {
        error = "cannot read " + QuoteName(path) + ": not enough memory";
        return false;
    }
}

bool WriteAudioFile(const std::string& path, const AudioData& audio, std::string& error)
{
    CAudioFileWriter writer;
    if (!writer.Open(path, static_cast<int>(audio.channels.size()), audio.sampleRate, error))
        return false;
    std::vector<const float*> pointers;
    for (const std::vector<float>& samples : audio.channels)
        pointers.push_back(samples.data());
    return writer.Write(pointers.data(), audio.GetLength(), error) && writer.Commit(error);
}

AudioData MakeTestSignal(double sampleRate, int channels, double seconds)
{
    CTestSignal signal(sampleRate, channels, seconds);
    AudioData audio;
    audio.sampleRate = sampleRate;
    audio.channels.assign(static_cast<size_t>(channels), std::vector<float>(static_cast<size_t>(signal.GetLength())));
    std::vector<float*> pointers;
    for (std::vector<float>& samples : audio.channels)
        pointers.push_back(samples.data());
    std::string error;
    signal.Read(pointers.data(), signal.GetLength(), error);
    return audio;
}

} // namespace Orlo::Tools

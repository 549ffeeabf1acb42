/*
 * Opens files by descriptor and lets only regular ones through, either read whole into a string
 * under a size limit or handed on as a C stream. Both entry points open first and then ask fstat
 * about that same descriptor, so the type check and the later reads concern one file. The bounded
 * read goes on to check the reported size and then counts the bytes it really gets, since the two
 * can differ. Its failures after the open meet at one exit, which closes the descriptor and
 * empties the result.
 */
#include "core/bounded_file.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Orlo::CoreUtilities {

namespace {

std::string SizeText(size_t bytes)
{
    // 16777216 gives "16 MB" but 1500000 gives "1500000 bytes"; the first test keeps 0 as "0
    // bytes", as 0 also divides evenly.
    if (bytes >= (size_t(1) << 20) && bytes % (size_t(1) << 20) == 0)
        return std::to_string(bytes >> 20) + " MB";
    return std::to_string(bytes) + " bytes";
}

const char* KindText(mode_t mode)
{
    if (S_ISDIR(mode))
        return "is a folder";
    if (S_ISFIFO(mode))
        return "is a FIFO, not a regular file";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "is a device, not a regular file";
    return "is not a regular file";
}

} // namespace

// The file is opened without blocking and examined through its descriptor, so a FIFO never
// blocks and a file swapped between a check and the open cannot slip through.
bool ReadBoundedFile(const char* fileName, size_t limit, std::string& content, std::string* reason,
                     EReadFailure* kind)
{
    EReadFailure failure = EReadFailure::kNone;
    // Points at a local when the caller passed null, so the writes below need no check.
    if (!kind)
        kind = &failure;
    *kind = EReadFailure::kNone;
    auto fail = [reason](std::string text) {
        if (reason)
            *reason = std::move(text);
        return false;
    };
    if (!fileName || !*fileName) {
        *kind = EReadFailure::kOpen;
        return fail("no file named");
    }
    const int fd = ::open(fileName, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *kind = EReadFailure::kOpen;
        return fail(std::strerror(errno));
    }
    struct stat info
    {
    };
    bool ok = ::fstat(fd, &info) == 0;
    // The error text is taken here because the close further down may change errno.
    std::string why = ok ? "" : std::strerror(errno);
    *kind = ok ? EReadFailure::kNone : EReadFailure::kRead;
    if (ok && !S_ISREG(info.st_mode)) {
        ok = false;
        why = KindText(info.st_mode);
        *kind = EReadFailure::kNotRegular;
    } else if (ok && (info.st_size < 0 || uint64_t(info.st_size) > limit)) {
        ok = false;
        why = "is larger than " + SizeText(limit);
        *kind = EReadFailure::kTooLarge;
    }
    if (ok) {
        content.clear();
        // Only a hint: the loop reads until end of file, whatever size was reported.
        content.reserve(size_t(info.st_size));
        char block[65536];
        for (;;) {
            // One byte beyond the limit is enough to know a file grew past it.
            const size_t left = limit - content.size();
            // The content never exceeds the limit, so left cannot wrap, and one is added only when
            // left is below the block size, so it cannot overflow. With a limit of 100000 and a
            // full first read of 65536, left is 34464 and 34465 bytes are asked for.
            const size_t wanted = left < sizeof block ? left + 1 : sizeof block;
            const ssize_t got = ::read(fd, block, wanted);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0) {
                ok = false;
                why = std::strerror(errno);
                *kind = EReadFailure::kRead;
                break;
            }
            if (got == 0)
                break;
            if (content.size() + size_t(got) > limit) {
                ok = false;
                why = "is larger than " + SizeText(limit);
                *kind = EReadFailure::kTooLarge;
                break;
            }
            content.append(block, size_t(got));
        }
    }
    ::close(fd);
    if (!ok) {
        // Drops a partly read text; a missing name or failed open returned earlier and left
        // content as it was.
        content.clear();
        return fail(why);
    }
    return true;
}

std::FILE* OpenRegularFile(const char* fileName)
{
    if (!fileName || !*fileName)
        return nullptr;
    const int fd = ::open(fileName, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat info
    {
    };
    const int flags = ::fcntl(fd, F_GETFL);
    // Reads of a regular file never block; the flag goes all the same, for the stream's sake.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || flags < 0 ||
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return nullptr;
    }
    // On success the stream owns the descriptor and fclose closes it; on failure it is still open
    // here.
    std::FILE* file = ::fdopen(fd, "rb");
    if (!file)
        ::close(fd);
    return file;
}

} // namespace Orlo::CoreUtilities

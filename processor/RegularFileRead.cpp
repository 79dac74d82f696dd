#include "RegularFileRead.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velkon
{
std::optional<juce::MemoryBlock> readRegularFile (const juce::File& file, size_t maxBytes)
{
    // Non-blocking: opening a FIFO for reading would otherwise wait for a writer.
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return std::nullopt;

    struct stat info {};
    std::optional<juce::MemoryBlock> result;
    if (::fstat (fd, &info) == 0 && S_ISREG (info.st_mode))
    {
        // One byte past the limit tells a file that grew since fstat from one that fits.
        juce::MemoryBlock bytes (maxBytes + 1);
        size_t filled = 0;
        bool failed = false;
        while (filled < bytes.getSize())
        {
            const auto n = ::read (fd, static_cast<char*> (bytes.getData()) + filled, bytes.getSize() - filled);
            if (n < 0 && errno == EINTR)
                continue;
            failed = n < 0;
            if (n <= 0)
                break;
            filled += (size_t) n;
        }
        if (! failed && filled <= maxBytes)
        {
            bytes.setSize (filled);
            result = std::move (bytes);
        }
    }
    ::close (fd);
    return result;
}
} // namespace velkon

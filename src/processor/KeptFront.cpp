/*
 * Stores a render's six channels block by block in a temporary file and reads them back. Each
 * block is a 32-bit mask followed by the channels the mask leaves out; no block length is written,
 * so a replay must ask for the same block sizes in the same order. The callbacks use this object's
 * streams and must not outlive it.
 */
#include "processor/KeptFront.h"

#include "base/TemporaryFileGuard.h"
#include "processor/OfflineChain.h"

#include <algorithm>
#include <cstdint>

namespace
{
// The kept channels: left, right, then the four keyed gains.
constexpr int firstGain = 2;
}

KeptFront::KeptFront (const juce::File& f) : file (f) {}

KeptFront::~KeptFront()
{
    // Both streams close before the delete, since Windows refuses to delete an open file.
    out.reset();
    in.reset();
    if (guard != nullptr)
        file.deleteFile();
}

FastChain::Kept KeptFront::start (long long frames)
{
    kept = false;
    in.reset();
    const auto bytes = frames * OfflineChain::keptChannels * (long long) sizeof (float);
    if (file.getParentDirectory().getBytesFreeOnVolume() < 2 * bytes + (256LL << 20))
        return {};
    if (guard == nullptr)
        guard = std::make_unique<TemporaryFileGuard> (file);
    // JUCE's output stream appends to an existing file, so an earlier take has to go first.
    file.deleteFile();
    out = file.createOutputStream (1 << 20);
    if (out == nullptr || out->failedToOpen())
    {
        out.reset();
        return {};
    }
    // The keyed compressors seldom act: a block's gain channel that is all 1 is only marked.
    return [this] (const float* const* six, int m)
    {
        std::uint32_t unity = 0;
        // Bits 0 and 1 stay clear, so left and right are always written; gains 2 and 4 at unity
        // give a mask of 20.
        for (int c = firstGain; c < OfflineChain::keptChannels; ++c)
            if (std::all_of (six[c], six[c] + m, [] (float g) { return g == 1.0f; }))
                unity |= 1u << c;
        if (! out->write (&unity, sizeof unity))
            return false;
        for (int c = 0; c < OfflineChain::keptChannels; ++c)
            if ((unity & (1u << c)) == 0 && ! out->write (six[c], (size_t) m * sizeof (float)))
                return false;
        return true;
    };
}

bool KeptFront::finish()
{
    if (out == nullptr)
        return false;
    out->flush();
    // Buffered bytes may fail only when flushed, so the status is read after that.
    kept = ! out->getStatus().failed();
    out.reset();
    return kept;
}

FastChain::Replayed KeptFront::replay (bool& unread)
{
    if (! kept)
        return {};
    in = std::make_unique<juce::FileInputStream> (file);
    if (in->failedToOpen())
    {
        in.reset();
        return {};
    }
    return [this, &unread] (float* const* six, int m)
    {
        std::uint32_t unity = 0;
        // The assignment flags the short read, and its negation returns false.
        if (in->read (&unity, sizeof unity) != (int) sizeof unity)
            return ! (unread = true);
        const int bytes = (int) ((size_t) m * sizeof (float));
        for (int c = 0; c < OfflineChain::keptChannels; ++c)
        {
            if ((unity & (1u << c)) != 0)
                std::fill (six[c], six[c] + m, 1.0f);
            else if (in->read (six[c], bytes) != bytes)
                return ! (unread = true);
        }
        return true;
    };
}

#pragma once

#include "processor/FastChain.h"

#include <juce_core/juce_core.h>

#include <memory>

class TemporaryFileGuard;

// What a loudness target's first render makes before the drive (see OfflineChain::replay),
// kept in a temporary file for the renders after it, which differ only in the drive. Kept only
// where the disk has room to spare: without it each render is made in full, with the same bits.
// [one thread at a time]
class KeptFront
{
public:
    // The file to keep it in; nothing is created before keeping starts.
    explicit KeptFront (const juce::File& file);
    ~KeptFront();

    // Starts keeping a stream of `frames` frames (the region and the chain's latency): the
    // callback for OfflineChain::stream, empty when the disk lacks room or the file cannot be made.
    FastChain::Kept start (long long frames);
    // After the stream: whether all of it was kept.
    bool finish();
    bool available() const noexcept { return kept; }

    // A reader of what was kept, from its start, for OfflineChain::replay; sets `unread` when
    // the file runs short. Empty when nothing is kept or the file cannot be opened.
    FastChain::Replayed replay (bool& unread);

private:
    const juce::File file;
    std::unique_ptr<TemporaryFileGuard> guard;
    std::unique_ptr<juce::FileOutputStream> out;
    std::unique_ptr<juce::FileInputStream> in;
    bool kept = false;

    JUCE_DECLARE_NON_COPYABLE (KeptFront)
};

#pragma once

#include <juce_core/juce_core.h>

// The structure of a file's tag blocks, checked before TagLib reads them: TagLib reads what it
// can of a damaged block and says nothing, so a tag that claims more than the file holds, or
// frames of garbage, would come out as missing or garbled tags instead of a warning. Checks the
// WAV chunks (LIST INFO and ID3 ones included), the AIFF chunks and an ID3v2 tag at the start of
// an MP3 or FLAC file; reads only headers, never a whole block.
struct TagBlockCheck
{
    // Why the file's tag blocks are damaged, in a few words; empty when they are sound (or the
    // file is of no kind checked).
    static juce::String damage (const juce::File& file);
};

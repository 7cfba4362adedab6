#pragma once

// Whatever looks at the blocks the audio engine plays (the realtime display): the engine knows
// only this, not the window that draws it.
class BlockAnalyser
{
public:
    virtual ~BlockAnalyser() = default;

    // [audio thread] One output block after the realtime chain, at least two channels. Must not
    // allocate; may wait only on a guard of its own that the message thread holds briefly.
    virtual void processAudioBlock (const float* const* outputs, int numSamples) noexcept = 0;

    // [device start-up, message thread] The rate of the blocks from now on.
    virtual void setDeviceSampleRate (double rate) = 0;
};

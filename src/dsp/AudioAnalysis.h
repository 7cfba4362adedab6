#pragma once

#include <memory>
#include <vector>

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

// Loudness and peak figures of a whole track, measured with the program's own meters.
struct AudioAnalysis
{
    int channels = 0;
    double sampleRate = 0.0;
    juce::int64 samples = 0;
    float integratedLufs = -300.0f;  // -300 stands for "no value"
    float loudnessRange = 0.0f;
    float maxMomentaryLufs = -300.0f;
    float maxShortTermLufs = -300.0f;
    float samplePeakDb = -300.0f;
    float truePeakDb = -300.0f;
    // NaN and infinite samples of a float file: measured as silence, so that one bad sample
    // does not take every figure with it.
    juce::int64 nonFiniteSamples = 0;

    // Loudness takes every channel with its ITU-R BS.1770 weight.
    static AudioAnalysis measure (const juce::AudioBuffer<float>& buffer, double sampleRate);

    // The same figures for a track that arrives block by block: any block lengths give what
    // measure() gives for the whole track.
    class Meter
    {
    public:
        Meter (int channels, double sampleRate);
        ~Meter();
        void add (const float* const* channels, int numSamples);
        // add() in two halves that touch separate state, so that two threads can each take one
        // half of the same block at once: the peaks (and the count of samples), and the loudness.
        void addPeaks (const float* const* channels, int numSamples);
        void addLoudness (const float* const* channels, int numSamples);
        AudioAnalysis result() const;

    private:
        struct State;
        std::unique_ptr<State> state;
    };
    // The weights for a file of that many channels in WAV order.
    static std::vector<double> channelWeights (int channels);

    // One JSON object with the keys file, channels, sampleRate, samples, integratedLufs,
    // loudnessRange, maxMomentaryLufs, maxShortTermLufs, samplePeakDb, truePeakDb; "no value"
    // is null; nonFiniteSamples when there were any.
    juce::var toVar (const juce::String& file) const;
    // Lines for people.
    juce::String describe (const juce::String& file) const;

    // A source and its master side by side (LUFS, LU, dBFS, dBTP), and the true-peak warning.
    static juce::String summary (const AudioAnalysis& source, const AudioAnalysis& master, float ceilingDb, bool truePeakOn);
    // What to tell the user about a master's true peak; empty when it is under 0 dBTP and the
    // ceiling (within a reading's tolerance).
    static juce::String truePeakWarning (float truePeakDb, float ceilingDb, bool truePeakOn);
};

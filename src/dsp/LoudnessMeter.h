#pragma once

#include "dsp/SecondOrderIIRFilter.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <optional>
#include <vector>

namespace DSP
{

// Programme loudness after ITU-R BS.1770 / EBU R128: K-weighting, momentary (400 ms), short-term
// (3 s), gated integrated loudness and loudness range. -300 stands for no value.
// No locking of its own: the owner serialises prepare, reset, process and the reading of results.
class LoudnessMeter
{
public:
    LoudnessMeter();

    // Sets up for a rate and a sub-block rate (rounded up to a multiple of 10 that divides the
    // rate), then reset(). A rate of 0 or below keeps the previous rate.
    void prepare (double sampleRate, int requestedRate);
    // One weight per channel measured (two channels of weight 1 unless set), then prepare()
    // again. Allocates: not on the audio thread.
    void setChannelWeights (const std::vector<double>& weights);
    // Starts a new measurement at the same rate.
    void reset();
    // [audio thread] measures one block of any length without allocating; the block is not changed.
    void process (const juce::AudioBuffer<float>& block) noexcept;

    float getLoudnessRange() const { return rangeHigh - rangeLow; }

    // The gating blocks behind the integrated loudness, so that several measurements (the tracks
    // of an album) are gated as one programme rather than averaged.
    struct GatingBlocks
    {
        int count = 0;    // blocks over the absolute gate
        double sum = 0.0; // their mean squares added up
        std::vector<int> histogram = std::vector<int> ((size_t) histogramSize, 0);

        // Adds another measurement's blocks, as they would read with a gain (to a tenth of a dB).
        void add (const GatingBlocks& other, double gainDb = 0.0);
        // The integrated loudness of all the blocks, as one meter would give it; -300: none.
        float integrated() const;
    };
    GatingBlocks gatingBlocks() const;

    // Gating-block and short-term loudness histograms in tenths of LU: fixed arrays (so that the
    // audio thread never allocates) covering -100 LU up to +100 LU; louder values count in the top bin.
    static constexpr int histogramLowKey = -1000;
    static constexpr int histogramHighKey = 1000;
    static constexpr int histogramSize = histogramHighKey - histogramLowKey + 1;
    // Samples the working buffer holds; longer blocks are measured in pieces.
    static constexpr int workingSamples = 2048;

    juce::AudioBuffer<float> buffer;
    SecondOrderIIRFilter preFilter;
    SecondOrderIIRFilter highPassFilter;
    int historyLength = 0;
    int subBlockSamples = 0;
    int shortTermSamples = 0;
    int momentarySubBlocks = 0;
    int momentarySamples = 0;
    int gateSubBlocks = 0;
    int gateCounter = 1;
    int gateSteps = 0;
    std::vector<std::vector<double>> subBlockSums;
    int writeIndex = 0;
    int filled = 0;
    std::vector<double> shortTermMeanSquares;
    std::vector<double> momentaryMeanSquares;
    std::vector<double> channelWeights;
    std::vector<int> integratedHistogram;
    float integrated = -300.0f;
    float shortTerm = -300.0f, maxShortTerm = -300.0f;
    float momentary = -300.0f, maxMomentary = -300.0f;
    std::vector<int> rangeHistogram;
    float rangeLow = -300.0f, rangeHigh = -300.0f;
    double sampleRate = 44100.0;
    int requestedSubBlockRate = 20;

private:
    // K-weights the working buffer's channels [firstChannel, firstChannel + count), count 1 or
    // 2, and squares them.
    void weighAndSquare (int firstChannel, int count, int numSamples) noexcept;
    void measurePiece (int numChannels, int numSamples) noexcept;
    void completeSubBlock() noexcept;
    // Every 100 ms: M and S are the weighted momentary and short-term mean squares.
    void gatingStep (double M, double S) noexcept;

    // Mean square of a gating block at each histogram key, so the gating needs no pow per step.
    std::vector<double> keyMeanSquares;

    // The gating the integrated loudness and the range share: the absolute gate, the running
    // mean that sets the relative gate offsetLu below it, and the block's key in the histogram.
    struct Gating
    {
        int count = 0;
        double sum = 0.0;
        double relativeGate = -70.0;
        int topKey = histogramLowKey - 1;

        // The first key at or above the relative gate, or nothing while no block passes it.
        std::optional<int> add (double meanSquare, double offsetLu, std::vector<int>& histogram) noexcept;
        void reset (std::vector<int>& histogram) noexcept;
    };
    Gating integratedGating, rangeGating;
};

} // namespace DSP

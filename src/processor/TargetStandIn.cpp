/*
 * Builds a shortened version of a region and runs it through the chain to measure loudness and
 * peak. The constructor lays out the stretches, collect copies their frames out of the region's
 * blocks, and render feeds the packed result to an OfflineChain, passing on just the measured part
 * of each stretch. The stretch table is shared by all these steps and maps region frames to places
 * in the packed input. Collecting has to be finished before a render, and Front::reuse saves work
 * only after a render with Front::keep.
 */
#include "processor/TargetStandIn.h"

#include "dsp/LoudnessMeter.h"
#include "dsp/MeterTruePeakDetector.h"
#include "processor/OfflineChain.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace
{
constexpr double leadInSeconds = 1.0;   // longer than the dynamics' memory
constexpr double measuredSeconds = 3.0; // a short-term loudness window
constexpr double tailSeconds = 0.25;    // keeps the filters' ringing of a join off the measured part
constexpr double fadeSeconds = 0.01;
// About a sixth of the region, in at most this many stretches: a probe costs a sixth of a
// render, and a long track's stand-in stays a few megabytes.
constexpr double share = 1.0 / 10.0;
// Eight stretches of 4.25 s hold 34 s, within the limit.
static_assert (TargetStandIn::mostStretches * (leadInSeconds + measuredSeconds + tailSeconds) <= TargetStandIn::longestSeconds);
// A first stretch needs a tenth of the region to cover 4.25 s, so a region held whole is shorter
// than about 42.5 s.
static_assert ((leadInSeconds + measuredSeconds + tailSeconds) / share <= TargetStandIn::longestSeconds);
}

TargetStandIn::TargetStandIn (long long regionLength, double sampleRate, int most) : rate (sampleRate)
{
    const auto frames = [sampleRate] (double seconds) { return (long long) std::llround (seconds * sampleRate); };
    const long long lead = frames (leadInSeconds), measured = frames (measuredSeconds), tail = frames (tailSeconds);
    const long long each = lead + measured + tail;
    // At 48000 Hz each is 204000 frames, so a region of 8640000 frames (180 s) gives 864000 /
    // 204000, cut to 4 stretches. A most of zero or less still counts as 1, and max (1, each)
    // avoids a division by zero.
    const int count = (int) std::min<long long> (std::clamp (most, 1, mostStretches), (long long) (regionLength * share) / std::max (1LL, each));
    if (count < 1)
    {
        // The whole region is held and measured, with no lead-in or tail. fadeFrames stays 0, so
        // collect copies it unfaded.
        stretches.push_back ({ 0, regionLength, 0, regionLength, 0 });
        cost_ = 1.0;
    }
    else
    {
        fadeFrames = (int) frames (fadeSeconds);
        // Stretch i is centred on the middle of the i-th of count equal parts of the region.
        for (int i = 0; i < count; ++i)
        {
            // With four stretches the centres lie at 1/8, 3/8, 5/8 and 7/8 of the region.
            const long long centre = (long long) ((2 * i + 1) * (long double) regionLength / (2 * count));
            // The upper bound cannot be negative: count is at least 1 only when a tenth of the
            // region covers a stretch.
            const long long from = std::clamp (centre - each / 2, 0LL, regionLength - each);
            stretches.push_back ({ from, from + each, from + lead, from + lead + measured, (int) (i * each) });
        }
        cost_ = (double) (count * each) / (double) regionLength;
    }
    // Stretches are packed in order, so the end of the last one is the length of the input.
    const auto total = stretches.back().at + (stretches.back().to - stretches.back().from);
    input.setSize (2, (int) total);
    input.clear();
}

void TargetStandIn::collect (const float* left, const float* right, long long first, int m) noexcept
{
    const long long last = first + m;
    for (const auto& s : stretches)
    {
        // The overlap of this block with the stretch; when they do not meet, b is not above a and
        // the loop does nothing. A stretch may be filled over many blocks.
        const long long a = std::max (first, s.from), b = std::min (last, s.to);
        for (long long k = a; k < b; ++k)
        {
            // The distance to the nearer end drives a raised-cosine fade. With fadeFrames = 480,
            // distance 0 gives weight 0, 240 gives 0.5 and 480 or more gives 1, so neighbouring
            // stretches meet at zero without a step.
            const long long inStretch = k - s.from, toEnd = s.to - 1 - k;
            float w = 1.0f;
            if (fadeFrames > 0 && std::min (inStretch, toEnd) < fadeFrames)
                w = (float) (0.5 - 0.5 * std::cos (juce::MathConstants<double>::pi * (double) std::min (inStretch, toEnd) / fadeFrames));
            input.setSample (0, s.at + (int) inStretch, w * left[k - first]);
            input.setSample (1, s.at + (int) inStretch, w * right[k - first]);
        }
    }
}

int TargetStandIn::measuredLength() const noexcept
{
    long long total = 0;
    for (const auto& s : stretches)
        total += s.measuredTo - s.measuredFrom;
    return (int) total;
}

juce::AudioBuffer<float> TargetStandIn::measuredInput() const
{
    juce::AudioBuffer<float> out (2, measuredLength());
    // Parts are packed in stretch order, the order in which render's drain meets them, which keeps
    // the two buffers lined up.
    int at = 0;
    for (const auto& s : stretches)
    {
        const int m = (int) (s.measuredTo - s.measuredFrom);
        for (int c = 0; c < 2; ++c)
            out.copyFrom (c, at, input, c, s.at + (int) (s.measuredFrom - s.from), m);
        at += m;
    }
    return out;
}

LoudnessTargetSearch::Measurement TargetStandIn::render (const ChainSettings& settings, DSP::LoudnessMeter* into,
                                                         juce::AudioBuffer<float>* measured, MasteringRun::Front front)
{
    if (measured != nullptr)
        measured->setSize (2, measuredLength(), false, false, true);
    int measuredAt = 0;
    OfflineChain chain (settings, rate);
    DSP::LoudnessMeter own;
    // A meter passed in is neither prepared nor reset here.
    if (into == nullptr)
        own.prepare (rate, 0);
    DSP::LoudnessMeter& meter = into != nullptr ? *into : own;
    const DSP::MeterTruePeakDetector detector (rate);
    std::optional<DSP::MeterTruePeakDetector::Stream> truePeaks[2];
    if (settings.truePeak)
        for (auto& t : truePeaks)
            t.emplace (detector);
    float peak = 0.0f;

    const int total = input.getNumSamples();
    // Input and output are counted apart, so the chain's output blocks need not match its input
    // blocks. drained is used as a position in the packed input, which relies on the output being
    // lined up with it.
    int filled = 0, drained = 0;
    const auto fill = [&] (float* left, float* right, int m)
    {
        std::copy_n (input.getReadPointer (0) + filled, m, left);
        std::copy_n (input.getReadPointer (1) + filled, m, right);
        filled += m;
        return true;
    };
    const auto drain = [&] (const float* left, const float* right, int m)
    {
        for (const auto& s : stretches)
        {
            // The part of this block inside the measured frames. If those are 48000 to 192000 and
            // a block of 512 starts at 47872, a is 48000 and b is 48384, so 384 frames are used
            // from offset 128.
            const int a = std::max (drained, s.at + (int) (s.measuredFrom - s.from));
            const int b = std::min (drained + m, s.at + (int) (s.measuredTo - s.from));
            if (b <= a)
                continue;
            // The buffer passed to the meter wraps these pointers without copying, and its
            // constructor takes non-const ones.
            float* part[2] = { const_cast<float*> (left) + (a - drained), const_cast<float*> (right) + (a - drained) };
            meter.process (juce::AudioBuffer<float> (part, 2, b - a));
            if (measured != nullptr)
            {
                for (int c = 0; c < 2; ++c)
                    measured->copyFrom (c, measuredAt, part[c], b - a);
                measuredAt += b - a;
            }
            for (int c = 0; c < 2; ++c)
            {
                if (settings.truePeak)
                    truePeaks[c]->add (part[c], b - a);
                else
                    for (int k = 0; k < b - a; ++k)
                        peak = std::max (peak, std::abs (part[c][k]));
            }
        }
        drained += m;
        return true;
    };
    // The size shows whether the kept work is complete for this input length and latency. On a
    // mismatch, or when nothing was kept, a reuse render falls through to the full run.
    const size_t keptFloats = (size_t) OfflineChain::keptChannels * (size_t) (total + chain.latency());
    if (front == MasteringRun::Front::reuse && kept.size() == keptFloats)
    {
        size_t at = 0;
        chain.replay (total,
                      [&] (float* const* six, int m)
                      {
                          // Blocks lie one after another, each channel by channel, and their
                          // lengths are not stored. The replay therefore has to ask for the same
                          // block lengths as the run that kept them, or channels would mix.
                          for (int c = 0; c < OfflineChain::keptChannels; ++c, at += (size_t) m)
                              std::copy_n (kept.data() + at, m, six[c]);
                          return true;
                      },
                      drain);
    }
    else
    {
        // Any full run drops the earlier kept work, including one at Front::make.
        kept.clear();
        FastChain::Kept keep;
        // Above the limit keep stays an empty function: this render still runs, and later reuse
        // renders run in full too.
        if (front == MasteringRun::Front::keep && keptFloats * sizeof (float) <= mostKeptBytes)
        {
            kept.reserve (keptFloats);
            keep = [this] (const float* const* six, int m)
            {
                for (int c = 0; c < OfflineChain::keptChannels; ++c)
                    kept.insert (kept.end(), six[c], six[c] + m);
                return true;
            };
        }
        chain.stream (total, fill, drain, keep);
    }
    // The detectors are read after the last block has been drained; without true peak, peak
    // already holds the largest sample magnitude.
    if (settings.truePeak)
        peak = std::max (truePeaks[0]->peak(), truePeaks[1]->peak());
    return { (double) meter.integrated, (double) peak };
}

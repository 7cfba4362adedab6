/*
 * Measures loudness and peak figures and formats them as JSON, as lines of text and as a
 * comparison table. Samples enter through Meter::add, which runs a peak half and a loudness half
 * over the same blocks; each half swaps non-finite samples for zeros in buffers of its own.
 * result() then turns the linear peaks into decibels and copies the loudness meter's readings, and
 * measure() takes that path for one whole buffer. A level of -300 means that there is none, and
 * the formatters show it as null or -inf.
 */
#include "dsp/AudioAnalysis.h"

#include "dsp/LoudnessMeter.h"
#include "dsp/MeterTruePeakDetector.h"

#include <algorithm>
#include <cmath>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace
{
constexpr float noValue = -300.0f;

// Two decimals for the JSON: -14.126 becomes -14.13. The sentinel, anything below it, NaN and
// infinity give a void var, which is written as null.
juce::var rounded (float value)
{
    if (! (value > noValue) || ! std::isfinite (value))
        return {};
    return std::round ((double) value * 100.0) / 100.0;
}

juce::String text (float value, const char* unit)
{
    if (! (value > noValue) || ! std::isfinite (value))
        return "-inf " + juce::String (unit);
    return juce::String (value, 2) + " " + unit;
}
}

std::vector<double> AudioAnalysis::channelWeights (int channels)
{
    // WAV channel order: front left, right, centre, LFE, back left and right, side left and right.
    // Surrounds count 1.41, the LFE not at all (the five-channel case of EBU Tech 3341 and its
    // 5.1 and 7.1 extensions); channels of any other layout count alike.
    switch (channels)
    {
        case 5: return { 1.0, 1.0, 1.0, 1.41, 1.41 };
        case 6: return { 1.0, 1.0, 1.0, 0.0, 1.41, 1.41 };
        case 8: return { 1.0, 1.0, 1.0, 0.0, 1.41, 1.41, 1.41, 1.41 };
        // The max keeps the list from being empty for a channel count of zero.
        default: return std::vector<double> ((size_t) std::max (1, channels), 1.0);
    }
}

struct AudioAnalysis::Meter::State
{
    // Carries the format and the running counts; the levels keep their defaults here and are set
    // on the copy that result() returns.
    AudioAnalysis figures;
    std::unique_ptr<DSP::LoudnessMeter> loudness = std::make_unique<DSP::LoudnessMeter>();
    // Read as BS.1770 true-peak meters read it, as TRUE PEAK scales a master: a master made with
    // it shows its ceiling here, as it does in those meters.
    std::unique_ptr<DSP::MeterTruePeakDetector> truePeakDetector;
    // One per channel, built on the shared detector above; empty when the constructor got no
    // channels or no usable rate.
    std::vector<DSP::MeterTruePeakDetector::Stream> truePeaks;
    // Linear magnitude across all channels, written by the peak half alone.
    float peak = 0.0f;

    // Each half of add() has its own, so that two threads can run them at once.
    struct Half
    {
        std::vector<const float*> pointers;
        std::vector<std::vector<float>> cleaned; // a block's channel with its non-finite samples zeroed
    } peaks, loud;
};

namespace
{
// Fed block by block, as the realtime display feeds it.
constexpr int meterBlock = 4096;

// The largest magnitude of the samples, in the same pass as asking whether all are numbers.
float finitePeak (const float* x, int n, bool& finite) noexcept
{
    int i = 0;
    float m = 0.0f;
    finite = true;
#if defined(__SSE2__)
    // Clearing the sign bit gives the magnitude. One that is not at or below the largest float is
    // infinite or NaN, as a comparison with NaN is false, and it clears its lane of ok for good.
    const __m128 sign = _mm_set1_ps (-0.0f), largest = _mm_set1_ps (std::numeric_limits<float>::max());
    __m128 p = _mm_setzero_ps(), ok = _mm_castsi128_ps (_mm_set1_epi32 (-1));
    for (; i + 4 <= n; i += 4)
    {
        const __m128 a = _mm_andnot_ps (sign, _mm_loadu_ps (x + i));
        ok = _mm_and_ps (ok, _mm_cmple_ps (a, largest));
        // The operand order matters: this instruction returns its second operand when either is
        // NaN, so p keeps the running maximum past a NaN sample.
        p = _mm_max_ps (a, p);
    }
    alignas (16) float lane[4];
    _mm_store_ps (lane, p);
    m = std::max ({ lane[0], lane[1], lane[2], lane[3] });
    // One bit per lane: 0xf means that all four lanes saw finite samples throughout.
    finite = _mm_movemask_ps (ok) == 0xf;
#endif
    // The up to three samples left by the vector loop, or the whole block without SSE2.
    for (; i < n; ++i)
    {
        finite = finite && std::isfinite (x[i]);
        // A NaN leaves m as it was, but an infinity gets in, so the result is a usable peak only
        // when finite is true.
        m = std::max (m, std::abs (x[i]));
    }
    return m;
}

// The channel's samples, or a copy with the non-finite ones zeroed (counted into `count`).
const float* finiteSamples (const float* in, int n, std::vector<float>& copy, juce::int64* count)
{
    // A full block whatever n is, so later calls reuse the memory; n must not exceed meterBlock.
    // The returned pointer is good until the next call with the same copy.
    copy.resize ((size_t) meterBlock);
    for (int i = 0; i < n; ++i)
    {
        const bool finite = std::isfinite (in[i]);
        if (count != nullptr)
            *count += finite ? 0 : 1;
        copy[(size_t) i] = finite ? in[i] : 0.0f;
    }
    return copy.data();
}
} // namespace

// With no channels or a rate of zero or less the meter stays unprepared; both halves of add() and
// result() test for that before they touch the loudness meter or the true-peak streams.
AudioAnalysis::Meter::Meter (int channels, double sampleRate) : state (std::make_unique<State>())
{
    state->figures.channels = channels;
    state->figures.sampleRate = sampleRate;
    for (auto* half : { &state->peaks, &state->loud })
    {
        half->pointers.resize ((size_t) std::max (1, channels));
        half->cleaned.resize ((size_t) std::max (1, channels));
    }
    if (channels == 0 || sampleRate <= 0.0)
        return;
    state->loudness->setChannelWeights (channelWeights (channels));
    state->loudness->prepare (sampleRate, 0);
    state->truePeakDetector = std::make_unique<DSP::MeterTruePeakDetector> (sampleRate);
    for (int c = 0; c < channels; ++c)
        state->truePeaks.emplace_back (*state->truePeakDetector);
}

AudioAnalysis::Meter::~Meter() = default;

void AudioAnalysis::Meter::add (const float* const* channels, int numSamples)
{
    addPeaks (channels, numSamples);
    addLoudness (channels, numSamples);
}

// Writes figures, peak and truePeaks, while addLoudness reads just the channel count and rate from
// figures. Those two stay fixed after construction, and this is what lets the halves overlap.
void AudioAnalysis::Meter::addPeaks (const float* const* channels, int numSamples)
{
    auto& s = *state;
    const int count = s.figures.channels;
    if (count == 0 || s.figures.sampleRate <= 0.0 || numSamples <= 0)
        return;
    s.figures.samples += numSamples;
    // 10000 samples go in as 4096, 4096 and 1808.
    for (int start = 0; start < numSamples; start += meterBlock)
    {
        const int n = std::min (meterBlock, numSamples - start);
        for (int c = 0; c < count; ++c)
        {
            const float* in = channels[c] + start;
            bool finite = true;
            float p = finitePeak (in, n, finite);
            if (! finite)
            {
                in = finiteSamples (in, n, s.peaks.cleaned[(size_t) c], &s.figures.nonFiniteSamples);
                // Measured again on the cleaned copy, since an infinity would otherwise become the
                // track's peak.
                p = finitePeak (in, n, finite);
            }
            s.peak = std::max (s.peak, p);
            // The stream gets this channel's peak for this block, not the running maximum over all
            // channels.
            s.truePeaks[(size_t) c].add (in, n, p);
        }
    }
}

void AudioAnalysis::Meter::addLoudness (const float* const* channels, int numSamples)
{
    auto& s = *state;
    const int count = s.figures.channels;
    if (count == 0 || s.figures.sampleRate <= 0.0 || numSamples <= 0)
        return;
    for (int start = 0; start < numSamples; start += meterBlock)
    {
        const int n = std::min (meterBlock, numSamples - start);
        for (int c = 0; c < count; ++c)
        {
            const float* in = channels[c] + start;
            bool finite = true;
            finitePeak (in, n, finite);
            // No counter is passed: addPeaks already counts the same bad samples, and writing the
            // count here would double it and share it between two threads.
            s.loud.pointers[(size_t) c] = finite ? in : finiteSamples (in, n, s.loud.cleaned[(size_t) c], nullptr);
        }
        // The buffer refers to the samples without copying them. Its constructor wants writable
        // pointers, hence the cast; the block itself is const.
        const juce::AudioBuffer<float> block (const_cast<float* const*> (s.loud.pointers.data()), count, n);
        s.loudness->process (block);
    }
}

// Works on a copy of the figures, so it can be called between blocks, but not while either half is
// still adding.
AudioAnalysis AudioAnalysis::Meter::result() const
{
    auto a = state->figures;
    if (a.channels == 0 || a.samples == 0 || a.sampleRate <= 0.0)
        return a;
    const auto& loudness = *state->loudness;
    a.integratedLufs = loudness.integrated;
    // This field's empty value is 0, not -300, so a range without an integrated loudness and a
    // negative reading both end up at 0.
    a.loudnessRange = loudness.integrated > noValue ? std::max (0.0f, loudness.getLoudnessRange()) : 0.0f;
    a.maxMomentaryLufs = loudness.maxMomentary;
    a.maxShortTermLufs = loudness.maxShortTerm;
    // A peak of 0.5 gives 20 * log10 (0.5) = -6.02 dB. Silence has no finite logarithm and gets
    // the sentinel.
    a.samplePeakDb = state->peak > 0.0f ? 20.0f * std::log10 (state->peak) : noValue;
    float truePeak = 0.0f;
    for (const auto& t : state->truePeaks)
        truePeak = std::max (truePeak, t.peak());
    a.truePeakDb = truePeak > 0.0f ? 20.0f * std::log10 (truePeak) : noValue;
    return a;
}

AudioAnalysis AudioAnalysis::measure (const juce::AudioBuffer<float>& buffer, double sampleRate)
{
    Meter meter (buffer.getNumChannels(), sampleRate);
    meter.add (buffer.getArrayOfReadPointers(), buffer.getNumSamples());
    auto a = meter.result();
    // The meter counts nothing without channels or a usable rate; the buffer's length is reported
    // even then.
    a.samples = buffer.getNumSamples();
    return a;
}

juce::var AudioAnalysis::toVar (const juce::String& file) const
{
    // Reference counted: the var returned below takes it over, so it is not deleted here.
    auto* o = new juce::DynamicObject();
    o->setProperty ("file", file);
    o->setProperty ("channels", channels);
    o->setProperty ("sampleRate", sampleRate);
    o->setProperty ("samples", samples);
    o->setProperty ("integratedLufs", rounded (integratedLufs));
    // Has no sentinel to turn into null, so it is written as a number even when nothing was
    // measured.
    o->setProperty ("loudnessRange", std::round ((double) loudnessRange * 100.0) / 100.0);
    o->setProperty ("maxMomentaryLufs", rounded (maxMomentaryLufs));
    o->setProperty ("maxShortTermLufs", rounded (maxShortTermLufs));
    o->setProperty ("samplePeakDb", rounded (samplePeakDb));
    o->setProperty ("truePeakDb", rounded (truePeakDb));
    if (nonFiniteSamples > 0)
        o->setProperty ("nonFiniteSamples", nonFiniteSamples);
    return juce::var (o);
}

juce::String AudioAnalysis::describe (const juce::String& file) const
{
    juce::String s;
    // The seconds fall back to 0 without a usable rate; 441000 samples at 44100 Hz print as 10.00
    // s.
    s << file << "\n"
      << "  channels:            " << channels << "\n"
      << "  sample rate:         " << juce::String (sampleRate, 0) << " Hz\n"
      << "  length:              " << juce::String ((juce::int64) samples) << " samples ("
      << juce::String (sampleRate > 0.0 ? (double) samples / sampleRate : 0.0, 2) << " s)\n"
      << "  integrated loudness: " << text (integratedLufs, "LUFS") << "\n"
      << "  loudness range:      " << juce::String (loudnessRange, 2) << " LU\n"
      << "  max momentary:       " << text (maxMomentaryLufs, "LUFS") << "\n"
      << "  max short-term:      " << text (maxShortTermLufs, "LUFS") << "\n"
      << "  sample peak:         " << text (samplePeakDb, "dBFS") << "\n"
      << "  true peak:           " << text (truePeakDb, "dBTP") << "\n";
    return s;
}

juce::String AudioAnalysis::summary (const AudioAnalysis& source, const AudioAnalysis& master, float ceilingDb, bool truePeakOn)
{
    // Nine characters, right-aligned like the headings. With sign set, a positive value gets a
    // plus: 0.3 prints as +0.30.
    auto cell = [] (float value, bool sign)
    {
        const auto t = ! (value > noValue) || ! std::isfinite (value) ? juce::String ("-inf")
                                                                       : (sign && value > 0.0f ? "+" : "") + juce::String (value, 2);
        return t.paddedLeft (' ', 9);
    };
    // The order of the cells has to match the headings written below.
    auto row = [&cell] (const char* name, const AudioAnalysis& a)
    {
        return juce::String (name).paddedRight (' ', 8) + cell (a.integratedLufs, false) + cell (a.loudnessRange, false)
               + cell (a.samplePeakDb, true) + cell (a.truePeakDb, true) + "\n";
    };

    juce::String s;
    s << juce::String().paddedRight (' ', 8) << juce::String ("LUFS").paddedLeft (' ', 9) << juce::String ("LU").paddedLeft (' ', 9)
      << juce::String ("dBFS").paddedLeft (' ', 9) << juce::String ("dBTP").paddedLeft (' ', 9) << "\n"
      << row ("source", source) << row ("master", master);
    // The master alone is judged; the source's true peak is shown without comment.
    const auto warning = truePeakWarning (master.truePeakDb, ceilingDb, truePeakOn);
    if (warning.isNotEmpty())
        s << warning << "\n";
    return s;
}

juce::String AudioAnalysis::truePeakWarning (float truePeakDb, float ceilingDb, bool truePeakOn)
{
    // A master scaled onto its ceiling reads on it give or take this much.
    constexpr float tolerance = 0.05f;
    // Without a reading there is nothing to warn about.
    if (! (truePeakDb > noValue) || ! std::isfinite (truePeakDb))
        return {};

    const auto peak = "true peak " + juce::String (truePeakDb > 0.0f ? "+" : "") + juce::String (truePeakDb, 1) + " dBTP: ";
    // Without TRUE PEAK the limit is the lower of 0 dBTP and the ceiling. At a ceiling of -1.0 the
    // threshold is -0.95: a reading of -0.9 gets this advice, -0.97 none.
    if (! truePeakOn && truePeakDb > std::min (0.0f, ceilingDb) + tolerance)
        return peak + "inter-sample overs, turn TRUE PEAK on";
    if (truePeakDb > ceilingDb + tolerance)
        return peak + "over the ceiling of " + juce::String (ceilingDb, 1) + " dB";
    // Reached with TRUE PEAK on and a ceiling above 0: at a ceiling of +1.0 a reading of +0.5
    // passes the test above but is still over full scale.
    if (truePeakDb > tolerance)
        return peak + "inter-sample overs";
    return {};
}

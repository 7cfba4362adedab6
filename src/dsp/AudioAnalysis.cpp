#include "dsp/AudioAnalysis.h"

#include "dsp/LoudnessMeter.h"
#include "dsp/MeterTruePeakDetector.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float noValue = -300.0f;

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
        default: return std::vector<double> ((size_t) std::max (1, channels), 1.0);
    }
}

struct AudioAnalysis::Meter::State
{
    AudioAnalysis figures;
    std::unique_ptr<DSP::LoudnessMeter> loudness = std::make_unique<DSP::LoudnessMeter>();
    // Read as BS.1770 true-peak meters read it, as TRUE PEAK scales a master: a master made with
    // it shows its ceiling here, as it does in those meters.
    std::unique_ptr<DSP::MeterTruePeakDetector> truePeakDetector;
    std::vector<DSP::MeterTruePeakDetector::Stream> truePeaks;
    float peak = 0.0f;
    std::vector<float*> pointers;
    std::vector<std::vector<float>> cleaned; // a block's channel with its non-finite samples zeroed
};

AudioAnalysis::Meter::Meter (int channels, double sampleRate) : state (std::make_unique<State>())
{
    state->figures.channels = channels;
    state->figures.sampleRate = sampleRate;
    state->pointers.resize ((size_t) std::max (1, channels));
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
    auto& s = *state;
    const int count = s.figures.channels;
    if (count == 0 || s.figures.sampleRate <= 0.0 || numSamples <= 0)
        return;
    s.figures.samples += numSamples;
    // Fed block by block, as the realtime display feeds it.
    constexpr int blockSize = 4096;
    for (int start = 0; start < numSamples; start += blockSize)
    {
        const int n = std::min (blockSize, numSamples - start);
        for (int c = 0; c < count; ++c)
        {
            s.pointers[(size_t) c] = const_cast<float*> (channels[c]) + start;
            const float* in = s.pointers[(size_t) c];
            if (! std::all_of (in, in + n, [] (float x) { return std::isfinite (x); }))
            {
                s.cleaned.resize ((size_t) count);
                auto& copy = s.cleaned[(size_t) c];
                copy.resize ((size_t) blockSize);
                for (int i = 0; i < n; ++i)
                {
                    const bool finite = std::isfinite (in[i]);
                    s.figures.nonFiniteSamples += finite ? 0 : 1;
                    copy[(size_t) i] = finite ? in[i] : 0.0f;
                }
                s.pointers[(size_t) c] = copy.data();
            }
            const auto range = juce::FloatVectorOperations::findMinAndMax (s.pointers[(size_t) c], n);
            s.peak = std::max (s.peak, juce::jmax (range.getStart(), -range.getStart(), range.getEnd(), -range.getEnd()));
            s.truePeaks[(size_t) c].add (s.pointers[(size_t) c], n);
        }
        const juce::AudioBuffer<float> block (s.pointers.data(), count, n);
        s.loudness->process (block);
    }
}

AudioAnalysis AudioAnalysis::Meter::result() const
{
    auto a = state->figures;
    if (a.channels == 0 || a.samples == 0 || a.sampleRate <= 0.0)
        return a;
    const auto& loudness = *state->loudness;
    a.integratedLufs = loudness.integrated;
    a.loudnessRange = loudness.integrated > noValue ? std::max (0.0f, loudness.getLoudnessRange()) : 0.0f;
    a.maxMomentaryLufs = loudness.maxMomentary;
    a.maxShortTermLufs = loudness.maxShortTerm;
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
    a.samples = buffer.getNumSamples();
    return a;
}

juce::var AudioAnalysis::toVar (const juce::String& file) const
{
    auto* o = new juce::DynamicObject();
    o->setProperty ("file", file);
    o->setProperty ("channels", channels);
    o->setProperty ("sampleRate", sampleRate);
    o->setProperty ("samples", samples);
    o->setProperty ("integratedLufs", rounded (integratedLufs));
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
    auto cell = [] (float value, bool sign)
    {
        const auto t = ! (value > noValue) || ! std::isfinite (value) ? juce::String ("-inf")
                                                                       : (sign && value > 0.0f ? "+" : "") + juce::String (value, 2);
        return t.paddedLeft (' ', 9);
    };
    auto row = [&cell] (const char* name, const AudioAnalysis& a)
    {
        return juce::String (name).paddedRight (' ', 8) + cell (a.integratedLufs, false) + cell (a.loudnessRange, false)
               + cell (a.samplePeakDb, true) + cell (a.truePeakDb, true) + "\n";
    };

    juce::String s;
    s << juce::String().paddedRight (' ', 8) << juce::String ("LUFS").paddedLeft (' ', 9) << juce::String ("LU").paddedLeft (' ', 9)
      << juce::String ("dBFS").paddedLeft (' ', 9) << juce::String ("dBTP").paddedLeft (' ', 9) << "\n"
      << row ("source", source) << row ("master", master);
    const auto warning = truePeakWarning (master.truePeakDb, ceilingDb, truePeakOn);
    if (warning.isNotEmpty())
        s << warning << "\n";
    return s;
}

juce::String AudioAnalysis::truePeakWarning (float truePeakDb, float ceilingDb, bool truePeakOn)
{
    // A master scaled onto its ceiling reads on it give or take this much.
    constexpr float tolerance = 0.05f;
    if (! (truePeakDb > noValue) || ! std::isfinite (truePeakDb))
        return {};

    const auto peak = "true peak " + juce::String (truePeakDb > 0.0f ? "+" : "") + juce::String (truePeakDb, 1) + " dBTP: ";
    if (! truePeakOn && truePeakDb > std::min (0.0f, ceilingDb) + tolerance)
        return peak + "inter-sample overs, turn TRUE PEAK on";
    if (truePeakDb > ceilingDb + tolerance)
        return peak + "over the ceiling of " + juce::String (ceilingDb, 1) + " dB";
    if (truePeakDb > tolerance)
        return peak + "inter-sample overs";
    return {};
}

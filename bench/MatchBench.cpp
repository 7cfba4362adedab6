#include "MusicLikePiece.h"
#include "cli/ReferenceMatch.h"
#include "dsp/LongTermSpectrum.h"
#include "presets/FactoryPresets.h"
#include "processor/ProcessorTypeI.h"

#include <benchmark/benchmark.h>
#include <juce_audio_formats/juce_audio_formats.h>

namespace
{
// Four minutes of the music-like piece at 44.1 kHz (twenty seconds of it, repeated) as a 16-bit
// WAV, made once per run.
const juce::File& fourMinuteReference()
{
    static const juce::File file = []
    {
        auto f = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("tamberlo-bench-reference-4min.wav");
        const double rate = 44100.0;
        const auto piece = bench::makeMusicLikePiece (rate, 20.0);
        f.deleteFile();
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (f.createOutputStream().release(), rate, 2, 16, {}, 0));
        for (int i = 0; i < 12; ++i)
            writer->writeFromAudioSampleBuffer (piece, 0, piece.getNumSamples());
        return f;
    }();
    return file;
}
}

// Seconds to take a 4-minute reference in (decoding, loudness, long-term spectrum), against
// masterOneRender below: the analysis should cost less than one render of the same track.
static void analyseFourMinuteReference (benchmark::State& state)
{
    const auto& file = fourMinuteReference();
    for (auto _ : state)
    {
        juce::String why;
        const auto reference = ReferenceMatch::load (file, why);
        benchmark::DoNotOptimize (reference->targetLufs);
    }
}
BENCHMARK (analyseFourMinuteReference)->Unit (benchmark::kSecond)->Iterations (1)->UseRealTime();

// Seconds to match a 4-minute track to a reference at -9 LUFS with the first factory preset: its
// spectrum, then the drive searched and the correction measured through the chain on the loudness
// search's stand-in. Against masterOneRender and analyseFourMinuteReference (the spectrum alone).
static void matchFourMinuteTrack (benchmark::State& state)
{
    const auto& file = fourMinuteReference();
    juce::String why;
    const auto reference = ReferenceMatch::load (file, why);
    ProcessorTypeI track;
    track.loadFile (file.getFullPathName());
    const auto controls = getFactoryPresets().front().controls;
    for (auto _ : state)
    {
        const auto spectrum = DSP::LongTermSpectrum::analyse (*track.sourceBuffer, track.sourceSampleRate);
        const auto curve = reference->curveFor (track, spectrum, controls, -9.0f, 1.0f);
        benchmark::DoNotOptimize (curve.bandDb[0]);
    }
}
BENCHMARK (matchFourMinuteTrack)->Unit (benchmark::kSecond)->Iterations (1)->UseRealTime();

// One render of the same four minutes with the first factory preset, no loudness target.
static void masterOneRender (benchmark::State& state)
{
    const auto& file = fourMinuteReference();
    ProcessorTypeI loader;
    loader.loadFile (file.getFullPathName());
    for (auto _ : state)
    {
        ProcessorTypeI p;
        p.sourceBuffer = loader.sourceBuffer;
        p.numChannels = loader.numChannels;
        p.numSamples = loader.numSamples;
        p.sourceSampleRate = loader.sourceSampleRate;
        p.nearPeakLevel = loader.nearPeakLevel.load();
        p.normaliseGain = loader.normaliseGain.load();
        p.processedSampleRate = 0.0;
        MasteringSettings settings;
        settings.controls = getFactoryPresets().front().controls;
        p.process (settings);
        benchmark::DoNotOptimize (p.processedBuffer->getSample (0, 1000));
    }
}
BENCHMARK (masterOneRender)->Unit (benchmark::kSecond)->Iterations (1)->UseRealTime();

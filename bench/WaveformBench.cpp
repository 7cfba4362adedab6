#include "ui/displays/WaveFormView.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <thread>

namespace
{
// Ten minutes of stereo music-like content at 44.1 kHz (two tones and noise), made once.
std::shared_ptr<juce::AudioBuffer<float>> tenMinuteTrack()
{
    static const auto track = []
    {
        const int length = 10 * 60 * 44100;
        auto buffer = std::make_shared<juce::AudioBuffer<float>> (2, length);
        juce::Random random (1234);
        for (int c = 0; c < 2; ++c)
        {
            float* out = buffer->getWritePointer (c);
            for (int i = 0; i < length; ++i)
            {
                const double t = i / 44100.0;
                out[i] = (float) (0.4 * std::sin (2.0 * juce::MathConstants<double>::pi * 110.0 * t)
                                  + 0.2 * std::sin (2.0 * juce::MathConstants<double>::pi * (1234.5 + c) * t))
                         + 0.3f * (random.nextFloat() - 0.5f);
            }
        }
        return buffer;
    }();
    return track;
}
}

// The drawing itself, on the calling thread, at the size of the main screen's views.
static void drawTenMinuteWaveform (benchmark::State& state)
{
    Components::Modules::WaveFormView view;
    view.setSize (866, 120);
    view.buffer = tenMinuteTrack();
    for (auto _ : state)
        view.drawWaveform();
    state.counters["samples_per_s"] = benchmark::Counter ((double) view.buffer->getNumSamples() * (double) state.iterations(),
                                                          benchmark::Counter::kIsRate);
}
BENCHMARK (drawTenMinuteWaveform)->Unit (benchmark::kMillisecond)->Iterations (5);

// As the scene sees it: the drawing thread runs while the 50 ms timer polls and paints the
// view; progress_paints counts the paints that showed a partly drawn waveform.
static void drawTenMinuteWaveformWhileShowingProgress (benchmark::State& state)
{
    Components::Modules::WaveFormView view;
    view.setSize (866, 120);
    view.buffer = tenMinuteTrack();
    juce::Image screen (juce::Image::RGB, 866, 120, true);
    int progressPaints = 0;

    for (auto _ : state)
    {
        view.startDrawing();
        while (view.drawingState.load() != Components::Modules::WaveFormView::finished)
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (50));
            view.pollDrawingState();
            if (view.lastPolledState == Components::Modules::WaveFormView::drawing)
            {
                juce::Graphics g (screen);
                view.paint (g);
                ++progressPaints;
            }
        }
        view.cancelDrawing();
    }
    state.counters["progress_paints"] = progressPaints / (double) state.iterations();
}
BENCHMARK (drawTenMinuteWaveformWhileShowingProgress)->Unit (benchmark::kMillisecond)->Iterations (3)->UseRealTime();

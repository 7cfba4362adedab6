#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace DSP
{
// Gated integrated loudness (LUFS) of samples [start, start + length) of a buffer, measured with
// the program's LoudnessMeter as heard on two outputs (a mono buffer feeds both); -300 when
// there is none (silence, or shorter than one gating block). Allocates: not for the audio thread.
float integratedLoudness (const juce::AudioBuffer<float>& buffer, int start, int length, double sampleRate);
}

/*
 * Each of two channels runs through two second-order high-pass sections in series. setCorner
 * writes only the coefficients, while process advances the states z1 and z2 from which the next
 * block continues, so a channel's blocks must arrive in order. reset clears those states before
 * unrelated material.
 */
#include "dsp/LowCutFilter.h"

#include <cmath>
#include <initializer_list>

namespace DSP
{

void LowCutFilter::setCorner (double newCornerHz, double sampleRate) noexcept
{
    cornerHz = newCornerHz;
    constexpr double pi = 3.141592653589793238;
    for (auto& channel : sections)
        for (int k = 0; k < numSections; ++k)
        {
            auto& s = channel[k];
            // Written as a negated test so that a NaN corner or rate also lands here and gets
            // unity coefficients.
            if (! (newCornerHz > 0.0 && sampleRate > 0.0))
            {
                s.a0 = 1.0;
                s.a1 = s.a2 = s.b1 = s.b2 = 0.0;
                continue;
            }
            // The Butterworth poles of order 4 in conjugate pairs: Q = 1 / (2 cos ((2k + 1) pi / 8)).
            s.type = highPass;
            // With two sections, k = 0 gives Q = 0.541 and k = 1 gives Q = 1.307; only in series
            // do they make the flat Butterworth passband.
            s.q = 1.0 / (2.0 * std::cos ((2 * k + 1) * pi / (4 * numSections)));
            s.gainDb = 0.0;
            s.frequency = newCornerHz / sampleRate;
            s.calculateCoefficients();
        }
}

void LowCutFilter::reset() noexcept
{
    for (auto& channel : sections)
        for (auto& s : channel)
            s.z1 = s.z2 = 0.0;
}

void LowCutFilter::process (int channel, float* samples, int n) noexcept
{
    auto& first = sections[channel][0];
    auto& second = sections[channel][1];
    for (int i = 0; i < n; ++i)
        samples[i] = (float) second.process (first.process ((double) samples[i]));
    flushSubnormals();
}

void LowCutFilter::process (float* left, float* right, int n) noexcept
{
    // The loop runs on local copies, so without the write-back below the states would be lost.
    // Whole sections go back, coefficients included, so setCorner must not run meanwhile.
    Biquad l1 = sections[0][0], l2 = sections[0][1], r1 = sections[1][0], r2 = sections[1][1];
    for (int i = 0; i < n; ++i)
    {
        left[i] = (float) l2.process (l1.process ((double) left[i]));
        right[i] = (float) r2.process (r1.process ((double) right[i]));
    }
    sections[0][0] = l1;
    sections[0][1] = l2;
    sections[1][0] = r1;
    sections[1][1] = r2;
    flushSubnormals();
}

// After silence the states decay into subnormals, which cost many times more per operation;
// far below anything a float sample can show, they become 0.
void LowCutFilter::flushSubnormals() noexcept
{
    for (auto& channel : sections)
        for (auto& s : channel)
        {
            if (std::abs (s.z1) < 1.0e-100)
                s.z1 = 0.0;
            if (std::abs (s.z2) < 1.0e-100)
                s.z2 = 0.0;
        }
}

// The coefficients and cornerHz stay this filter's own.
void LowCutFilter::takeStateFrom (const LowCutFilter& other) noexcept
{
    for (int c = 0; c < 2; ++c)
        for (int k = 0; k < numSections; ++k)
        {
            sections[c][k].z1 = other.sections[c][k].z1;
            sections[c][k].z2 = other.sections[c][k].z2;
        }
}

} // namespace DSP

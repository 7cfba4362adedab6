/*
 * Runs a set of FIR low-pass filters over a stereo block, two filters at a time, by packing both
 * channels of both filters into one four-lane vector. design() must run before process(), as it
 * sets the sizes and allocates the buffers that process() fills. The history buffer carries the
 * latest input from one block to the next, and also supplies the delayed dry signal.
 */
#include "processor/BlockLowPassBank.h"

#include "dsp/FIRFilter.h"

void BlockLowPassBank::design (int taps, double sampleRate, const std::vector<double>& cutoffs)
{
    numTaps = taps;
    numFilters = (int) cutoffs.size();
    // Rounded up: three cutoffs give two pairs, and the second pair's lanes 2 and 3 get zero
    // coefficients.
    numPairs = (numFilters + 1) / 2;
    coefficients.assign ((size_t) (numPairs * numTaps), Vec (0.0f));

    alignas (16) float lanes[4];
    DSP::FIRFilter<float> first, second;
    for (int pair = 0; pair < numPairs; ++pair)
    {
        const int a = 2 * pair, b = 2 * pair + 1;
        first.designLowPass (taps, sampleRate, cutoffs[(size_t) a]);
        if (b < numFilters)
            second.designLowPass (taps, sampleRate, cutoffs[(size_t) b]);
        for (int i = 0; i < taps; ++i)
        {
            lanes[0] = lanes[1] = first.coefficients[(size_t) i];
            lanes[2] = lanes[3] = b < numFilters ? second.coefficients[(size_t) i] : 0.0f;
            coefficients[(size_t) (pair * numTaps + i)] = Vec::fromRawArray (lanes);
        }
    }

    // Room for the past frames plus one full block. Zeroing it makes the first block after a
    // design start from silence.
    history.assign ((size_t) (numTaps - 1 + blockSize), Vec (0.0f));
    results.assign ((size_t) (numPairs * blockSize), Vec (0.0f));
}

void BlockLowPassBank::process (const float* left, const float* right, int n, float* const* outLeft,
                                float* const* outRight, float* dryLeft, float* dryRight) noexcept
{
    // n must not exceed blockSize, which bounds both history and results. Frame j lands at past +
    // j, so a window starting at j ends on that frame, oldest first.
    const int past = numTaps - 1;
    alignas (16) float lanes[4];
    for (int j = 0; j < n; ++j)
    {
        lanes[0] = lanes[2] = left[j];
        lanes[1] = lanes[3] = right[j];
        history[(size_t) (past + j)] = Vec::fromRawArray (lanes);
    }

    for (int pair = 0; pair < numPairs; ++pair)
    {
        const Vec* c = coefficients.data() + pair * numTaps;
        Vec* out = results.data() + pair * blockSize;
        int j = 0;
        // Eight outputs at a time keep the adder busy; each is its own ordered sum.
        for (; j + 8 <= n; j += 8)
        {
            // The furthest read, h[numTaps - 1 + 7], is at most history[past + n - 1], the newest
            // frame, because j + 8 <= n.
            const Vec* h = history.data() + j;
            Vec s0 (0.0f), s1 (0.0f), s2 (0.0f), s3 (0.0f), s4 (0.0f), s5 (0.0f), s6 (0.0f), s7 (0.0f);
            for (int l = 0; l < numTaps; ++l)
            {
                const Vec k = c[l];
                s0 = s0 + h[l] * k;
                s1 = s1 + h[l + 1] * k;
                s2 = s2 + h[l + 2] * k;
                s3 = s3 + h[l + 3] * k;
                s4 = s4 + h[l + 4] * k;
                s5 = s5 + h[l + 5] * k;
                s6 = s6 + h[l + 6] * k;
                s7 = s7 + h[l + 7] * k;
            }
            out[j] = s0;
            out[j + 1] = s1;
            out[j + 2] = s2;
            out[j + 3] = s3;
            out[j + 4] = s4;
            out[j + 5] = s5;
            out[j + 6] = s6;
            out[j + 7] = s7;
        }
        for (; j < n; ++j)
        {
            const Vec* h = history.data() + j;
            Vec s (0.0f);
            for (int l = 0; l < numTaps; ++l)
                s = s + h[l] * c[l];
            out[j] = s;
        }

        for (int k = 0; k < 2; ++k)
        {
            // Pair 1 with k = 0 is filter 2, left in lane 0 and right in lane 1; k = 1 uses lanes
            // 2 and 3. The break skips the padding of an odd count.
            const int filter = 2 * pair + k;
            if (filter >= numFilters)
                break;
            for (int i = 0; i < n; ++i)
            {
                outLeft[filter][i] = out[i].get ((size_t) (2 * k));
                outRight[filter][i] = out[i].get ((size_t) (2 * k + 1));
            }
        }
    }

    // The dry signal is taken from the middle of the filter window: with 5 taps it lags by 2
    // frames, the delay of a symmetric filter of that length.
    const int delay = numTaps / 2;
    for (int j = 0; j < n; ++j)
    {
        const Vec& d = history[(size_t) (past + j - delay)];
        dryLeft[j] = d.get (0);
        dryRight[j] = d.get (1);
    }

    // The last taps - 1 frames are the history of the next block.
    std::copy (history.begin() + n, history.begin() + n + past, history.begin());
}

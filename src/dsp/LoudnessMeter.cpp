/*
 * Measures momentary, short-term and gated integrated loudness and the two ends of the loudness
 * range. process copies the input piece by piece into a working buffer, where it is weighted and
 * squared in place, then summed into a ring of sub-blocks per channel. Each finished sub-block
 * refreshes the 0.4 s and 3 s readings, and about every tenth of a second these go into two
 * histograms that yield the gated values. Histograms keep memory and work bounded however long the
 * programme runs. prepare fixes the layout and starts a new measurement; GatingBlocks joins
 * several measurements into one result.
 */
#include "dsp/LoudnessMeter.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#if defined(__SSE2__)
 #include <emmintrin.h>
#endif

namespace DSP
{

namespace
{
    // Loudness of a weighted mean square, -300 when there is none.
    float toLoudness (double meanSquare)
    {
        // Written as a negation so that a mean square that is not a number also reads as -300.
        if (! (meanSquare > 0.0))
            return -300.0f;

        return (float) std::max (-300.0, 10.0 * std::log10 (meanSquare) - 0.691);
    }

    double blockLoudness (double meanSquare)
    {
        // Minus infinity fails both the -70 and the -100 test in Gating::add, so silence enters
        // neither the gate's mean nor the histogram.
        return meanSquare > 0.0 ? 10.0 * std::log10 (meanSquare) - 0.691
                                : -std::numeric_limits<double>::infinity();
    }

    // Nearest tenth of LU, halves away from zero; G is above -100.
    int histogramKey (double loudness)
    {
        const double key = std::round (loudness * 10.0);
        // The comparison comes before the cast, so a huge or infinite loudness lands in the top
        // bin instead of overflowing the int. A loudness of -23.04 gives key -230.
        return key >= LoudnessMeter::histogramHighKey ? LoudnessMeter::histogramHighKey : (int) key;
    }
} // namespace

LoudnessMeter::LoudnessMeter()
    : buffer (2, workingSamples),
      preFilter (1.53512485958697, -2.69169618940638, 1.19839281085285, -1.69065929318241, 0.73248077421585),
      highPassFilter (1.0, -2.0, 1.0, -1.99004745483398, 0.99007225036621),
      integratedHistogram ((size_t) histogramSize, 0),
      rangeHistogram ((size_t) histogramSize, 0),
      keyMeanSquares ((size_t) histogramSize)
{
    // The mean square at the centre of each bin, the inverse of blockLoudness: key -230 is -23
    // LUFS, about 0.00588. The table spares gatingStep a power function per bin.
    for (int key = histogramLowKey; key <= histogramHighKey; ++key)
        keyMeanSquares[(size_t) (key - histogramLowKey)] = std::pow (10.0, (key * 0.1 + 0.691) * 0.1);

    // prepare takes the channel count from the weights, so they must be set first.
    channelWeights.assign (2, 1.0);
    prepare (44100.0, 20);
}

void LoudnessMeter::setChannelWeights (const std::vector<double>& weights)
{
    if (weights.empty())
        return;
    // The number of weights is the number of channels measured. prepare lays out the rings for it
    // and clears the measurement, so new weights start over.
    channelWeights = weights;
    prepare (sampleRate, requestedSubBlockRate);
}

void LoudnessMeter::prepare (double newSampleRate, int requestedRate)
{
    if (newSampleRate > 0.0)
        sampleRate = newSampleRate;
    requestedSubBlockRate = requestedRate;

    const double fs = sampleRate;
    const int numChannels = (int) channelWeights.size();

    if (buffer.getNumChannels() != numChannels || buffer.getNumSamples() != workingSamples)
        buffer.setSize (numChannels, workingSamples);

    preFilter.prepare (fs, numChannels);
    highPassFilter.prepare (fs, numChannels);

    // Sub-blocks per second: the request rounded up to a multiple of 10, so that 0.1 s and 0.4 s
    // are whole numbers of sub-blocks. The loop then seeks a count that divides the sample rate:
    // at 44100 Hz a request of 35 becomes 40, which leaves 20 over, then 50, with 882 samples
    // each. Past half the sample rate it settles for 10.
    int r = requestedRate > 9 ? ((requestedRate - 1) / 10) * 10 + 10 : 10;
    while ((int) fs % r != 0)
    {
        r += 10;
        if (r > fs * 0.5)
        {
            r = 10;
            break;
        }
    }

    historyLength = 3 * r;
    // At least one sample, so that absurdly low rates cannot stall the measuring loop.
    subBlockSamples = std::max (1, (int) (fs / r));
    // At 44100 Hz and r = 20 a sub-block has 2205 samples, the short-term window 60 sub-blocks
    // (132300 samples) and the momentary one 8 (17640), with a gating step every 2.
    shortTermSamples = r * subBlockSamples * 3;
    gateSubBlocks = (int) (r * 0.1);
    momentarySubBlocks = (int) (r * 0.4);
    momentarySamples = subBlockSamples * momentarySubBlocks;
    writeIndex = 0;
    filled = 0;
    gateCounter = 1;

    subBlockSums.assign ((size_t) numChannels, std::vector<double> ((size_t) historyLength, 0.0));
    shortTermMeanSquares.assign ((size_t) numChannels, 0.0);
    momentaryMeanSquares.assign ((size_t) numChannels, 0.0);

    reset();
}

// Clears the sums, gates and readings, but not the filters, the ring position or the fill of the
// current sub-block; prepare zeroes the last two itself before calling this.
void LoudnessMeter::reset()
{
    for (auto& ring : subBlockSums)
        std::fill (ring.begin(), ring.end(), 0.0);

    std::fill (shortTermMeanSquares.begin(), shortTermMeanSquares.end(), 0.0);
    std::fill (momentaryMeanSquares.begin(), momentaryMeanSquares.end(), 0.0);
    gateSteps = 0;
    gateCounter = 1;
    integratedGating.reset (integratedHistogram);
    rangeGating.reset (rangeHistogram);
    integrated = shortTerm = maxShortTerm = momentary = maxMomentary = rangeLow = rangeHigh = -300.0f;
}

void LoudnessMeter::process (const juce::AudioBuffer<float>& block) noexcept
{
    // Channels beyond the weights are ignored. A ring without an input channel gets no new sums
    // and falls to zero as its slots are cleared, while time runs on for all.
    const int channels = std::min ((int) channelWeights.size(), block.getNumChannels());
    const int numSamples = block.getNumSamples();

    // The filters carry their state from piece to piece, so the pieces measure exactly what one
    // pass over the whole block would.
    for (int start = 0; start < numSamples; start += workingSamples)
    {
        const int length = std::min (workingSamples, numSamples - start);

        if (channels > 0)
        {
            for (int c = 0; c < channels; ++c)
                buffer.copyFrom (c, 0, block, c, start, length);

            for (int c = 0; c < channels; c += 2)
                weighAndSquare (c, std::min (2, channels - c), length);
        }

        measurePiece (channels, length);
    }
}

namespace
{
    // One step of a second-order section, as SecondOrderIIRFilter::process takes it.
    struct Section
    {
        double b0, b1, b2, a1, a2;
        double s1, s2;

        // Works on copies of the coefficients and state. The filter is unchanged until store
        // writes the state back; without that the next piece would start from an old state.
        Section (const SecondOrderIIRFilter& f, int c) noexcept
            : b0 (f.b0), b1 (f.b1), b2 (f.b2), a1 (f.a1), a2 (f.a2), s1 (f.z1[(size_t) c]), s2 (f.z2[(size_t) c])
        {
        }

        inline float step (float x) noexcept
        {
            const double w = x - a1 * s1 - a2 * s2;
            // The order of the additions affects rounding and is repeated in SectionPair; change
            // both together or paired and single channels drift apart.
            double y = b1 * s1 + b0 * w + b2 * s2;
            // Only the output is flushed to zero, the state keeps its value. A y that is not a
            // number fails both tests and passes through.
            if (y >= -1e-8 && y <= 1e-8)
                y = 0.0;
            s2 = s1;
            s1 = w;
            return (float) y;
        }

        void store (SecondOrderIIRFilter& f, int c) const noexcept
        {
            f.z1[(size_t) c] = s1;
            f.z2[(size_t) c] = s2;
        }
    };

#if defined(__SSE2__)
    // The same step for two channels in the two lanes of a register: the same operations in the
    // same order, so each lane holds exactly what Section gives.
    struct SectionPair
    {
        __m128d b0, b1, b2, a1, a2, s1, s2;

        // The low lane is channel c and the high lane c + 1, here and in store, so channel c + 1
        // must exist.
        SectionPair (const SecondOrderIIRFilter& f, int c) noexcept
            : b0 (_mm_set1_pd (f.b0)), b1 (_mm_set1_pd (f.b1)), b2 (_mm_set1_pd (f.b2)), a1 (_mm_set1_pd (f.a1)),
              a2 (_mm_set1_pd (f.a2)), s1 (_mm_set_pd (f.z1[(size_t) c + 1], f.z1[(size_t) c])),
              s2 (_mm_set_pd (f.z2[(size_t) c + 1], f.z2[(size_t) c]))
        {
        }

        // Rounds the output to float as Section::step does; passing doubles on to the next filter
        // would give other results than a single channel gets.
        inline __m128 step (__m128 x) noexcept { return _mm_cvtpd_ps (stepWide (_mm_cvtps_pd (x))); }

        inline __m128d stepWide (__m128d in) noexcept
        {
            const __m128d w = _mm_sub_pd (_mm_sub_pd (in, _mm_mul_pd (a1, s1)), _mm_mul_pd (a2, s2));
            __m128d y = _mm_add_pd (_mm_add_pd (_mm_mul_pd (b1, s1), _mm_mul_pd (b0, w)), _mm_mul_pd (b2, s2));
            const __m128d magnitude = _mm_andnot_pd (_mm_set1_pd (-0.0), y);
            // The mask is set where the magnitude is at most 1e-8, and andnot clears those lanes:
            // the same flush as in Section.
            y = _mm_andnot_pd (_mm_cmple_pd (magnitude, _mm_set1_pd (1e-8)), y);
            s2 = s1;
            s1 = w;
            return y;
        }

        void store (SecondOrderIIRFilter& f, int c) const noexcept
        {
            _mm_storel_pd (&f.z1[(size_t) c], s1);
            _mm_storeh_pd (&f.z1[(size_t) c + 1], s1);
            _mm_storel_pd (&f.z2[(size_t) c], s2);
            _mm_storeh_pd (&f.z2[(size_t) c + 1], s2);
        }
    };
#endif
} // namespace

// Both weighting filters of up to two channels in one loop: each filter waits on its previous
// sample, so running the channels side by side (in one register where the processor allows)
// and the two filters interleaved keeps it busy where one filter over one channel at a time
// would stall. The arithmetic is the filters' own, step for step.
void LoudnessMeter::weighAndSquare (int firstChannel, int count, int numSamples) noexcept
{
    // The samples are replaced in place by their weighted squares, which measurePiece then adds
    // up.
    float* const a = buffer.getWritePointer (firstChannel);
    if (count == 2)
    {
        float* const b = buffer.getWritePointer (firstChannel + 1);
#if defined(__SSE2__)
        SectionPair pre (preFilter, firstChannel), highPass (highPassFilter, firstChannel);
        alignas (16) float y[4];
        int i = 0;
        // Two samples of both channels a turn: fewer moves between lanes, the same steps.
        for (; i + 2 <= numSamples; i += 2)
        {
            // Interleaves to a[i], b[i], a[i + 1], b[i + 1], so the low half is one moment of both
            // channels.
            const __m128 pairs = _mm_unpacklo_ps (_mm_loadl_pi (_mm_setzero_ps(), reinterpret_cast<const __m64*> (a + i)),
                                                  _mm_loadl_pi (_mm_setzero_ps(), reinterpret_cast<const __m64*> (b + i)));
            const __m128 first = highPass.step (_mm_cvtpd_ps (pre.stepWide (_mm_cvtps_pd (pairs))));
            // Must follow the line above, as both advance the same filter state. movehl brings the
            // later samples down to the lanes that cvtps_pd reads.
            const __m128 second = highPass.step (_mm_cvtpd_ps (pre.stepWide (_mm_cvtps_pd (_mm_movehl_ps (pairs, pairs)))));
            __m128 squares = _mm_movelh_ps (first, second); // a[i], b[i], a[i + 1], b[i + 1]
            squares = _mm_mul_ps (squares, squares);
            // Reorders to a[i], a[i + 1], b[i], b[i + 1], so that each half is stored to one
            // channel.
            squares = _mm_shuffle_ps (squares, squares, _MM_SHUFFLE (3, 1, 2, 0));
            _mm_storel_pi (reinterpret_cast<__m64*> (a + i), squares);
            _mm_storeh_pi (reinterpret_cast<__m64*> (b + i), squares);
        }
        // Takes the one sample left when numSamples is odd.
        for (; i < numSamples; ++i)
        {
            const __m128 weighted = highPass.step (pre.step (_mm_setr_ps (a[i], b[i], 0.0f, 0.0f)));
            _mm_store_ps (y, _mm_mul_ps (weighted, weighted));
            a[i] = y[0];
            b[i] = y[1];
        }
        pre.store (preFilter, firstChannel);
        highPass.store (highPassFilter, firstChannel);
#else
        Section preA (preFilter, firstChannel), highA (highPassFilter, firstChannel);
        Section preB (preFilter, firstChannel + 1), highB (highPassFilter, firstChannel + 1);
        for (int i = 0; i < numSamples; ++i)
        {
            const float ya = highA.step (preA.step (a[i]));
            const float yb = highB.step (preB.step (b[i]));
            a[i] = ya * ya;
            b[i] = yb * yb;
        }
        preA.store (preFilter, firstChannel);
        highA.store (highPassFilter, firstChannel);
        preB.store (preFilter, firstChannel + 1);
        highB.store (highPassFilter, firstChannel + 1);
#endif
        return;
    }

    // The last channel of an odd count runs alone.
    Section pre (preFilter, firstChannel), highPass (highPassFilter, firstChannel);
    for (int i = 0; i < numSamples; ++i)
    {
        const float y = highPass.step (pre.step (a[i]));
        a[i] = y * y;
    }
    pre.store (preFilter, firstChannel);
    highPass.store (highPassFilter, firstChannel);
}

void LoudnessMeter::measurePiece (int channels, int numSamples) noexcept
{
    int i = 0;
    while (i < numSamples)
    {
        // Stops at the sub-block's end: with 2205 samples to a sub-block, 2000 filled and 500 to
        // come, it takes 205, completes the sub-block, then takes 295.
        const int length = std::min (subBlockSamples - filled, numSamples - i);

        int c = 0;
        // Two channels in one loop: each sum waits on its last addition, so two keep the
        // processor busier; each still adds its samples in order.
        for (; c + 2 <= channels; c += 2)
        {
            const float* const first = buffer.getReadPointer (c, i);
            const float* const second = buffer.getReadPointer (c + 1, i);
            // Carries on the sum an earlier piece left in this slot; a new slot starts at zero.
            double sumFirst = subBlockSums[(size_t) c][(size_t) writeIndex];
            double sumSecond = subBlockSums[(size_t) c + 1][(size_t) writeIndex];
            for (int j = 0; j < length; ++j)
            {
                sumFirst += first[j];
                sumSecond += second[j];
            }
            subBlockSums[(size_t) c][(size_t) writeIndex] = sumFirst;
            subBlockSums[(size_t) c + 1][(size_t) writeIndex] = sumSecond;
        }
        for (; c < channels; ++c)
        {
            const float* const squares = buffer.getReadPointer (c, i);
            double sum = subBlockSums[(size_t) c][(size_t) writeIndex];
            for (int j = 0; j < length; ++j)
                sum += squares[j];
            subBlockSums[(size_t) c][(size_t) writeIndex] = sum;
        }

        filled += length;
        i += length;

        if (filled >= subBlockSamples)
            completeSubBlock();
    }
}

void LoudnessMeter::completeSubBlock() noexcept
{
    for (size_t c = 0; c < channelWeights.size(); ++c)
    {
        const auto& ring = subBlockSums[c];

        // Adding the whole ring afresh keeps rounding errors from building up as in a running
        // total. The divisor is the full window, so slots not yet filled count as silence: one
        // second of steady sound after prepare reads about 4.8 LU low.
        double sum = 0.0;
        for (int slot = 0; slot < historyLength; ++slot)
            sum += ring[(size_t) slot];
        shortTermMeanSquares[c] = sum / shortTermSamples;

        sum = 0.0;
        // Walks back from the sub-block just finished, wrapping at the start: with 30 slots,
        // writeIndex 1 and 4 sub-blocks it adds slots 1, 0, 29 and 28.
        int slot = writeIndex;
        for (int n = 0; n < momentarySubBlocks; ++n)
        {
            sum += ring[(size_t) slot];
            slot = slot == 0 ? historyLength - 1 : slot - 1;
        }
        momentaryMeanSquares[c] = sum / momentarySamples;
    }

    double S = 0.0, M = 0.0;
    for (size_t c = 0; c < channelWeights.size(); ++c)
    {
        S += channelWeights[c] * shortTermMeanSquares[c];
        M += channelWeights[c] * momentaryMeanSquares[c];
    }

    shortTerm = toLoudness (S);
    momentary = toLoudness (M);
    // The maxima take only the finished read-outs, never a half-updated pair of channels.
    maxShortTerm = std::max (maxShortTerm, shortTerm);
    maxMomentary = std::max (maxMomentary, momentary);

    // The counter starts at 1 because it includes the sub-block just finished; with gateSubBlocks
    // 2, every second one makes a gating step.
    if (gateCounter == gateSubBlocks)
    {
        ++gateSteps;
        gateCounter = 1;
        gatingStep (M, S);
    }
    else
    {
        ++gateCounter;
    }

    // The next slot holds the oldest sub-block. It is cleared only after the windows above have
    // used it, and must be zero because measurePiece adds to what it finds.
    writeIndex = (writeIndex + 1) % historyLength;
    for (auto& ring : subBlockSums)
        ring[(size_t) writeIndex] = 0.0;
    filled = 0;
}

std::optional<int> LoudnessMeter::Gating::add (double meanSquare, double offsetLu, std::vector<int>& histogram) noexcept
{
    // Files one block and returns the lowest key that passes the relative gate, or nothing when no
    // filed block lies above it; gatingStep then leaves its last reading standing.
    const double G = blockLoudness (meanSquare);
    if (G > -70.0)
    {
        ++count;
        sum += meanSquare;
        // offsetLu includes the formula's 0.691, so 10.691 means 10 LU under the mean: a mean
        // square of 0.01 is -20.691 LUFS and puts the gate at -30.691.
        relativeGate = 10.0 * std::log10 (sum / count) - offsetLu;
    }

    if (G > -100.0)
    {
        const int key = histogramKey (G);
        ++histogram[(size_t) (key - histogramLowKey)];
        topKey = std::max (topKey, key);
    }

    // The cast cuts towards zero, which for a negative gate gives the first key above it: -30.691
    // gives -306.
    if (topKey >= histogramLowKey && relativeGate < topKey / 10.0)
        return std::max (histogramLowKey, (int) (relativeGate * 10.0));
    return std::nullopt;
}

void LoudnessMeter::Gating::reset (std::vector<int>& histogram) noexcept
{
    count = 0;
    sum = 0.0;
    relativeGate = -70.0;
    std::fill (histogram.begin(), histogram.end(), 0);
    // One below the lowest key marks an empty histogram, which add tests for.
    topKey = histogramLowKey - 1;
}

LoudnessMeter::GatingBlocks LoudnessMeter::gatingBlocks() const
{
    GatingBlocks blocks;
    blocks.count = integratedGating.count;
    blocks.sum = integratedGating.sum;
    blocks.histogram = integratedHistogram;
    return blocks;
}

void LoudnessMeter::GatingBlocks::add (const GatingBlocks& other, double gainDb)
{
    // The count is taken over as it is: the gain scales the sum but does not put blocks through
    // the -70 gate again.
    count += other.count;
    sum += other.sum * std::pow (10.0, gainDb / 10.0);
    // The histogram moves by whole tenths: a gain of 3.04 dB shifts it 30 bins, while the sum
    // takes the exact gain. Blocks pushed past either end gather in the end bin.
    const int shift = (int) std::lround (gainDb * 10.0);
    for (int i = 0; i < (int) other.histogram.size(); ++i)
        if (other.histogram[(size_t) i] != 0)
            histogram[(size_t) std::clamp (i + shift, 0, histogramSize - 1)] += other.histogram[(size_t) i];
}

float LoudnessMeter::GatingBlocks::integrated() const
{
    // The same gates and sums as gatingStep, over the blocks of every measurement at once.
    const double relativeGate = count > 0 ? 10.0 * std::log10 (sum / count) - 10.691 : -70.0;
    // No top key is kept for joined blocks, so the highest filled bin is searched for; one below
    // the lowest key again means empty.
    int top = histogramLowKey - 1;
    for (int key = histogramHighKey; key >= histogramLowKey; --key)
        if (histogram[(size_t) (key - histogramLowKey)] != 0)
        {
            top = key;
            break;
        }
    if (top < histogramLowKey || relativeGate >= top / 10.0)
        return -300.0f;
    double total = 0.0;
    long long n = 0;
    for (int key = std::max (histogramLowKey, (int) (relativeGate * 10.0)); key <= top; ++key)
        if (const int k = histogram[(size_t) (key - histogramLowKey)])
        {
            total += k * std::pow (10.0, (key * 0.1 + 0.691) * 0.1);
            n += k;
        }
    return n < 1 ? -300.0f : (float) (10.0 * std::log10 (total / (double) n) - 0.691);
}

void LoudnessMeter::gatingStep (double M, double S) noexcept
{
    if (const auto first = integratedGating.add (M, 10.691, integratedHistogram))
    {
        // Averages the bins from the gate up. One block at -10 LUFS and one at -30 have a mean of
        // about -12.97, so the gate is -22.97 and the first key -229; the quieter block drops out
        // and the result is -10.
        double sum = 0.0;
        int count = 0;
        for (int key = *first; key <= integratedGating.topKey; ++key)
        {
            const size_t bin = (size_t) (key - histogramLowKey);
            if (const int n = integratedHistogram[bin])
            {
                sum += n * keyMeanSquares[bin];
                count += n;
            }
        }

        integrated = count < 1 ? -300.0f : (float) (10.0 * std::log10 (sum / count) - 0.691);
    }

    if (const auto first = rangeGating.add (S, 20.691, rangeHistogram))
    {
        // The range takes the short-term values with a gate 20 LU under their mean. The top bin
        // always passes, so total is at least 1.
        const int top = rangeGating.topKey;
        int total = 0;
        for (int key = *first; key <= top; ++key)
            total += rangeHistogram[(size_t) (key - histogramLowKey)];

        int running = 0;
        for (int key = *first; key <= top; ++key)
        {
            if (const int n = rangeHistogram[(size_t) (key - histogramLowKey)])
            {
                running += n;
                // The 10th percentile, counted up from the gate: with 40 blocks, the bin holding
                // the 4th quietest.
                if (running >= total * 0.1)
                {
                    rangeLow = (float) (key / 10.0);
                    break;
                }
            }
        }

        running = 0;
        for (int key = top; key >= *first; --key)
        {
            if (const int n = rangeHistogram[(size_t) (key - histogramLowKey)])
            {
                running += n;
                // The 95th percentile, counted down from the top: with 40 blocks, the bin holding
                // the 2nd loudest.
                if (running >= total * 0.05)
                {
                    rangeHigh = (float) (key / 10.0);
                    break;
                }
            }
        }
    }
}

} // namespace DSP

/*
 * Runs audio through the chain offline and hides its delay, so that output sample i belongs to
 * input sample i. stream pulls input through fill and pushes output through drain; process wraps
 * it for two buffers in memory, and replay feeds work kept by an earlier pass instead of input.
 * Both go through lineUp, which drops the delay at the start and regroups the rest into blocks. A
 * false from any callback ends the pass and comes back as the result.
 */
#include "processor/OfflineChain.h"

#include "processor/GroupFilterDesign.h"

#include <algorithm>
#include <vector>

OfflineChain::OfflineChain (const ChainSettings& s, double sampleRate)
{
    MasteringChain::setUp (stages, s, offlineTuning, sampleRate);

    std::vector<double> splits { s.firstSplitHz };
    splits.insert (splits.end(), offlineTuning.splitsAboveFirst.begin(),
                   offlineTuning.splitsAboveFirst.begin() + offlineTuning.numSplitsAboveFirst);
    // Needs the look-ahead lengths that setUp has just given the stages.
    latencySamples = MasteringChain::latency (stages, s.taps);
    chain.prepare (s.taps, blockSize, FastChain::Filtering::fft);
    chain.setLowCut (s.lowCutHz, sampleRate);
    auto kernels = designGroupFilters (s.taps, sampleRate, splits,
                                       std::vector<float> (s.bandGains.begin(), s.bandGains.begin() + (long) splits.size()));
    // The match is worked into the group filters' kernels, so it has to happen before the chain
    // receives them.
    applyMatchCurve (kernels, s.match, sampleRate);
    chain.setFilters (kernels);
}

bool OfflineChain::process (float* left, float* right, int n, const std::function<bool (int done)>& progress,
                            const FastChain::Kept& keep, const FastChain::Replayed& replayed)
{
    // In place: an output sample is written only after the input at its place has been read.
    int read = 0, written = 0;
    const auto drain = [&] (const float* l, const float* r, int m)
    {
        std::copy (l, l + m, left + written);
        std::copy (r, r + m, right + written);
        written += m;
        return progress == nullptr || progress (written);
    };
    // The input is not read on this path; left and right only receive the output.
    if (replayed != nullptr)
        return replay (n, replayed, drain);
    return stream (
        n,
        [&] (float* l, float* r, int m)
        {
            std::copy (left + read, left + read + m, l);
            std::copy (right + read, right + read + m, r);
            read += m;
            return true;
        },
        drain, keep);
}

bool OfflineChain::stream (int n, const std::function<bool (float*, float*, int)>& fill,
                           const std::function<bool (const float*, const float*, int)>& drain, const FastChain::Kept& keep)
{
    int filled = 0;
    return lineUp (n, drain,
                   [&] (const std::function<bool (const float*, const float*, int)>& delayed)
                   {
                       // The chain is run latencySamples past the input, otherwise the last
                       // samples would stay inside its delays.
                       return chain.processStream (
                           stages, n + latencySamples,
                           [&] (float* l, float* r, int m)
                           {
                               // filled also counts the padding, so n - filled may go negative.
                               // With n = 1000 and requests of 512, take is 512, then 488, then 0;
                               // the rest is zeros and fill is not called again.
                               const int take = std::max (0, std::min (m, n - filled));
                               filled += m;
                               if (take > 0 && ! fill (l, r, take))
                                   return false;
                               std::fill (l + take, l + m, 0.0f);
                               std::fill (r + take, r + m, 0.0f);
                               return true;
                           },
                           delayed, keep);
                   });
}

bool OfflineChain::replay (int n, const FastChain::Replayed& replayed, const std::function<bool (const float*, const float*, int)>& drain)
{
    // Asks for the same n + latencySamples as stream, so the kept work must come from a pass over
    // the same n.
    return lineUp (n, drain,
                   [&] (const std::function<bool (const float*, const float*, int)>& delayed)
                   { return chain.replayStream (stages, n + latencySamples, replayed, delayed); });
}

bool OfflineChain::lineUp (int n, const std::function<bool (const float*, const float*, int)>& drain,
                           const std::function<bool (const std::function<bool (const float*, const float*, int)>&)>& run)
{
    const int latency = latencySamples;
    // The output after the latency, handed on in whole blocks again (the last one excepted), as
    // a caller that stores it block by block expects.
    std::vector<float> carry ((size_t) (2 * blockSize));
    float* const held[2] = { carry.data(), carry.data() + blockSize };
    int skipped = 0, drained = 0, holding = 0;
    const bool ok = run (
        [&] (const float* l, const float* r, int m)
        {
            // With a latency of 700, n = 1000 and pieces of 512, the first piece is skipped whole,
            // the second skips 188 and gives 324, the third gives 512 and the last 164, which
            // makes 1000.
            const int skip = std::min (m, latency - skipped);
            skipped += skip;
            const int give = std::max (0, std::min (m - skip, n - drained));
            drained += give;
            for (int at = 0; at < give;)
            {
                // A piece may finish one block and begin the next, so it is copied in parts, each
                // up to the end of the held block or of the piece.
                const int k = std::min (blockSize - holding, give - at);
                std::copy (l + skip + at, l + skip + at + k, held[0] + holding);
                std::copy (r + skip + at, r + skip + at + k, held[1] + holding);
                holding += k;
                at += k;
                if (holding == blockSize)
                {
                    // The held block is reused for the next samples, so drain must be done with
                    // the pointers when it returns.
                    holding = 0;
                    if (! drain (held[0], held[1], blockSize))
                        return false;
                }
            }
            return true;
        });
    // The short last block goes out only if the run succeeded; when n is a multiple of blockSize
    // nothing is left, and drain gets no empty call.
    return ok && (holding == 0 || drain (held[0], held[1], holding));
}

/*
 * Runs the mastering chain over blocks of audio, either in place on one thread or split between
 * two. Each block passes through front, middle, back and the DC block in that order, while the
 * group signals and keyed gains travel between these steps in a numbered scratch set. The filters'
 * state lives in this object and the dynamics' state in the caller's Stages, so blocks must reach
 * each step in sequence. prepare has to come first, since it picks the filter engine and lays out
 * the scratch that the rest relies on.
 */
#include "processor/FastChain.h"

#include "dsp/BlockDynamics.h"

#include "base/HelperThread.h"

#include <condition_variable>
#include <mutex>
#include <thread>

void FastChain::prepare (int newTaps, int newMaxBlock, Filtering newFiltering)
{
    taps = newTaps;
    maxBlock = newMaxBlock;
    filtering = newFiltering;
    if (filtering == Filtering::direct)
    {
        fir.prepare (taps, maxBlock);
    }
    else
    {
        // Four times the filter length (at least 4096) costs the fewest operations per sample.
        int fftSize = 4096;
        // 512 or 1024 taps stay at 4096, while 2048 taps need 8192.
        while (fftSize < 4 * taps)
            fftSize *= 2;
        convolver.prepare (taps, fftSize);
    }
    // A whole track keeps a few blocks in flight between its two threads; the live chain one.
    sets = filtering == Filtering::fft ? maxSets : 2;
    // Each set holds ten channels of maxBlock samples: three groups for each of two channels, then
    // four keyed gains.
    scratch.assign ((size_t) (10 * sets * maxBlock), 0.0f);
    for (int set = 0; set < sets; ++set)
    {
        // These pointers lead into scratch, so they must be set again whenever it is reassigned.
        // With maxBlock 512, set 1 starts at sample 5120.
        float* base = scratch.data() + (size_t) (10 * set * maxBlock);
        for (int c = 0; c < 2; ++c)
            for (int g = 0; g < 3; ++g)
                groups[set][c][g] = base + (size_t) ((3 * c + g) * maxBlock);
        for (int k = 0; k < 4; ++k)
            keyedGains[set][k] = base + (size_t) ((6 + k) * maxBlock);
    }
}

// Only the engine chosen by prepare receives the kernels, so a change of filtering needs them set
// again.
void FastChain::setFilters (const std::array<std::vector<float>, 3>& kernels) noexcept
{
    if (filtering == Filtering::direct)
        fir.setFilters (kernels);
    else
        convolver.setFilters (kernels);
}

void FastChain::setLowCut (double cornerHz, double sampleRate) noexcept
{
    lowCut.setCorner (cornerHz, sampleRate);
    // The DC block stays at the floor whatever corner the knob asks for; it is set here because it
    // depends on the sample rate too.
    dcBlock.setCorner (lowCutFloorHz, sampleRate);
}

// Clears filter memory only. The compressors and limiters belong to the caller's Stages and keep
// their state.
void FastChain::reset() noexcept
{
    lowCut.reset();
    dcBlock.reset();
    if (filtering == Filtering::direct)
        fir.reset();
    else
        convolver.reset();
}

void FastChain::process (const MasteringChain::Stages& stages, float* left, float* right, int n) noexcept
{
    // Scratch set 0 is enough because each block is finished before the next begins. maxBlock must
    // be positive, or the offset would never advance.
    for (int offset = 0; offset < n; offset += maxBlock)
    {
        const int m = std::min (maxBlock, n - offset);
        front (stages, 0, left + offset, right + offset, m);
        middle (stages, 0, left + offset, right + offset, m);
        back (stages, 0, left + offset, right + offset, m);
        dcBlock.process (left + offset, right + offset, m);
    }
}

void FastChain::processOnTwoCores (const MasteringChain::Stages& stages, float* left, float* right, int n,
                                   const std::function<bool (int done)>& progress)
{
    // Rounds up so that a short last block counts: 1000 samples with maxBlock 512 make two blocks,
    // of 512 and 488.
    const int blocks = (n + maxBlock - 1) / maxBlock;
    auto length = [&] (int b) { return std::min (maxBlock, n - b * maxBlock); };
    // The first block has no predecessor to overlap with, so its front runs here before the loop.
    if (blocks > 0)
        front (stages, 0, left, right, length (0));
    HelperThread helper;
    for (int b = 0; b < blocks; ++b)
    {
        // The helper works on the other scratch set and the next stretch of the buffer, and front
        // shares no filter or compressor with the steps below, so the two threads touch separate
        // data.
        if (b + 1 < blocks)
            helper.start ([&, b] { front (stages, (b + 1) % 2, left + (b + 1) * maxBlock, right + (b + 1) * maxBlock, length (b + 1)); });
        middle (stages, b % 2, left + b * maxBlock, right + b * maxBlock, length (b));
        back (stages, b % 2, left + b * maxBlock, right + b * maxBlock, length (b));
        dcBlock.process (left + b * maxBlock, right + b * maxBlock, length (b));
        // The next turn reads the groups the helper is writing and then hands this set to it, so
        // both threads must meet here. When progress stops the run, the following block has
        // therefore already been through front in place.
        helper.wait();
        // False from the caller stops the run here (a cancel); the helper has been joined.
        if (! progress (b * maxBlock + length (b)))
            return;
    }
}

bool FastChain::processStream (const MasteringChain::Stages& stages, int n, const std::function<bool (float*, float*, int)>& fill,
                               const std::function<bool (const float*, const float*, int)>& drain, const Kept& keep)
{
    return pipeline (
        n,
        [&] (int set, float* left, float* right, int m)
        {
            // A refused block never reaches front, so the filters and group compressors stay as
            // the previous block left them.
            if (! fill (left, right, m))
                return false;
            front (stages, set, left, right, m);
            return true;
        },
        [&] (int set, float* left, float* right, int m)
        {
            middle (stages, set, left, right, m);
            // keep has to sit between middle and back, because back overwrites left and right. The
            // pointers lead into storage that later blocks reuse, so a receiver must copy what it
            // wants to hold on to.
            if (keep != nullptr)
            {
                const float* const kept[keptChannels] = { left, right, keyedGains[set][0], keyedGains[set][1], keyedGains[set][2], keyedGains[set][3] };
                if (! keep (kept, m))
                    return false;
            }
            back (stages, set, left, right, m);
            dcBlock.process (left, right, m);
            return drain (left, right, m);
        });
}

bool FastChain::replayStream (const MasteringChain::Stages& stages, int n, const Replayed& replayed,
                              const std::function<bool (const float*, const float*, int)>& drain)
{
    return pipeline (
        n,
        [&] (int set, float* left, float* right, int m)
        {
            // The restored gains go into the set that back reads. front and middle are skipped, so
            // the group filters, the group compressors and the side filters do not advance during
            // a replay.
            float* const into[keptChannels] = { left, right, keyedGains[set][0], keyedGains[set][1], keyedGains[set][2], keyedGains[set][3] };
            if (! replayed (into, m))
                return false;
            back (stages, set, left, right, m);
            return true;
        },
        [&] (int, float* left, float* right, int m)
        {
            // The last stage here, where the two threads' shares come out most even.
            dcBlock.process (left, right, m);
            return drain (left, right, m);
        });
}

// Returns true only if each block went through both steps. With n = 0 neither step is called and
// the result is true.
bool FastChain::pipeline (int n, const Step& ahead, const Step& behind)
{
    streamed.resize ((size_t) (2 * sets * maxBlock));
    auto channel = [this] (int set, int c) { return streamed.data() + (size_t) ((2 * set + c) * maxBlock); };
    const int blocks = (n + maxBlock - 1) / maxBlock;
    auto length = [&] (int b) { return std::min (maxBlock, n - b * maxBlock); };

    // The helper runs `ahead` on blocks in order, up to `sets` ahead of this thread, which
    // runs `behind` on each in order: each thread runs whenever it gets a core, so a busy
    // machine holds them up less than a meeting at every block would. Block b uses scratch set
    // b % sets, which the helper takes again only once this thread is done with it.
    std::mutex lock;
    std::condition_variable changed;
    // fronted counts blocks that ahead has completed and finished those that behind is done with.
    // Both counts and both flags are read and written under the lock while the helper runs.
    int fronted = 0, finished = 0;
    bool unfilled = false, stop = false;
    std::thread helper ([&]
                        {
                            for (int b = 0; b < blocks; ++b)
                            {
                                {
                                    std::unique_lock<std::mutex> held (lock);
                                    // With three sets, block 3 reuses set 0 and so waits until
                                    // finished reaches 1.
                                    changed.wait (held, [&] { return stop || b < finished + sets; });
                                    if (stop)
                                        return;
                                }
                                const int set = b % sets;
                                // Runs without the lock held, otherwise the two threads would take
                                // turns instead of overlapping.
                                const bool filled = ahead (set, channel (set, 0), channel (set, 1), length (b));
                                {
                                    const std::lock_guard<std::mutex> held (lock);
                                    if (filled)
                                        fronted = b + 1;
                                    else
                                        unfilled = true;
                                }
                                changed.notify_all();
                                if (! filled)
                                    return;
                            }
                        });
    bool ok = true;
    for (int b = 0; b < blocks && ok; ++b)
    {
        {
            std::unique_lock<std::mutex> held (lock);
            // Blocks completed before ahead gave up are still handled: if it refuses block 5,
            // blocks 0 to 4 pass through behind and only then does the loop end with false.
            changed.wait (held, [&] { return unfilled || b < fronted; });
            if (b >= fronted)
                ok = false;
        }
        if (! ok)
            break;
        const int set = b % sets;
        ok = behind (set, channel (set, 0), channel (set, 1), length (b));
        {
            const std::lock_guard<std::mutex> held (lock);
            finished = b + 1;
            // Set under the lock and followed by a notify, so a helper waiting for a free set
            // wakes up and leaves. One that is inside ahead finishes that call first.
            stop = ! ok;
        }
        changed.notify_all();
    }
    // The helper refers to this function's locals and the caller's steps, so it must end before
    // they go out of scope.
    helper.join();
    return ok;
}

void FastChain::front (const MasteringChain::Stages& s, int set, float* left, float* right, int n) noexcept
{
    lowCut.process (left, right, n);

    auto& g = groups[set];
    float* outLeft[3] = { g[0][0], g[0][1], g[0][2] };
    float* outRight[3] = { g[1][0], g[1][1], g[1][2] };
    if (filtering == Filtering::direct)
        fir.process (left, right, n, outLeft, outRight);
    else
        convolver.process (left, right, n, outLeft, outRight);

    // The six group compressors side by side.
    float* lo[2] = { g[0][0], g[1][0] };
    float* mi[2] = { g[0][1], g[1][1] };
    float* hi[2] = { g[0][2], g[1][2] };
    // Entry i here compresses signal i of banded, so the two lists must keep the same order: low,
    // mid, high, with left before right.
    DSP::Compressor<float>* bands[6] = { &s.lowBandCompressors[0],  &s.lowBandCompressors[1], &s.midBandCompressors[0],
                                         &s.midBandCompressors[1],  &s.highBandCompressors[0], &s.highBandCompressors[1] };
    float* const banded[6] = { lo[0], lo[1], mi[0], mi[1], hi[0], hi[1] };
    DSP::processBlock<6> (bands, banded, nullptr, banded, n);
    // The groups stay in scratch after being summed, because middle derives the keyed compressors'
    // detector signals from them.
    for (int i = 0; i < n; ++i)
    {
        left[i] = lo[0][i] + mi[0][i] + hi[0][i];
        right[i] = lo[1][i] + mi[1][i] + hi[1][i];
    }
}

void FastChain::middle (const MasteringChain::Stages& s, int set, float* left, float* right, int n) noexcept
{
    auto& g = groups[set];
    float* lo[2] = { g[0][0], g[1][0] };
    float* mi[2] = { g[0][1], g[1][1] };
    float* hi[2] = { g[0][2], g[1][2] };

    // Mid/side: the one place where the channels meet.
    const auto st = s.stereo();
    for (int i = 0; i < n; ++i)
    {
        // Left 1 and right 0 give mid 0.5 and d -0.5. If the side filters passed d unchanged, mid
        // - side and mid + side would return 1 and 0. Only the difference is filtered, so mid goes
        // through unaltered.
        const float mid = (float) ((double) (left[i] + right[i]) * 0.5);
        const float d = mid - left[i];
        const float highPassed = (float) st.sideHighPass.process ((double) d);
        const float side = (float) st.sideHighShelf.process ((double) highPassed);
        left[i] = mid - side;
        right[i] = mid + side;
    }

    // The keyed compressors' detectors hear only the groups, so their gains are found first,
    // side by side: each channel's compressed mid and high groups for the upper ones (in the
    // low group's storage, free by now), its mid group for the others.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < n; ++i)
            lo[c][i] = mi[c][i] + hi[c][i];
    DSP::Compressor<float>* keyed[4] = { &st.upperKeyedCompressors[0], &st.upperKeyedCompressors[1],
                                         &st.midKeyedCompressors[0], &st.midKeyedCompressors[1] };
    const float* const keys[4] = { lo[0], lo[1], mi[0], mi[1] };
    float* const* gains = keyedGains[set];
    // Only the gains are worked out here; back multiplies them in later, at two different points
    // of the bus.
    DSP::compressorGains<4> (keyed, keys, keys, gains, n);
}

// Needs the gains of the same block in the same set, from middle or from a replay. Each stage
// works in place on the previous one's output, so the order of the calls is the order of the
// chain.
void FastChain::back (const MasteringChain::Stages& s, int set, float* left, float* right, int n) noexcept
{
    const auto st = s.stereo();
    float* const* gains = keyedGains[set];
    float* y[2] = { left, right };
    DSP::processBlock<2> (st.loudnessLimiters, y, y, n);
    for (int c = 0; c < 2; ++c)
        DSP::compressorApply (st.upperKeyedCompressors[c], y[c], gains[c], y[c], n);
    DSP::processBlock<2> (st.peakLimiters, y, y, n);
    DSP::processBlock<2> (st.glueCompressors, y, nullptr, y, n);
    // Gains 0 and 1 belong to the upper-keyed pair, 2 and 3 to this one.
    for (int c = 0; c < 2; ++c)
        DSP::compressorApply (st.midKeyedCompressors[c], y[c], gains[2 + c], y[c], n);
}

#include "processor/OfflineChain.h"

#include "processor/GroupFilterDesign.h"

OfflineChain::OfflineChain (const ChainSettings& s, double sampleRate)
{
    MasteringChain::setUp (stages, s, offlineTuning, sampleRate);

    std::vector<double> splits { s.firstSplitHz };
    splits.insert (splits.end(), offlineTuning.splitsAboveFirst.begin(),
                   offlineTuning.splitsAboveFirst.begin() + offlineTuning.numSplitsAboveFirst);
    chain.prepare (s.taps, blockSize, FastChain::Filtering::fft);
    chain.setLowCut (s.lowCutHz, sampleRate);
    chain.setFilters (designGroupFilters (s.taps, sampleRate, splits,
                                          std::vector<float> (s.bandGains.begin(), s.bandGains.begin() + (long) splits.size())));
}

void OfflineChain::process (float* left, float* right, int n, const std::function<bool (int done)>& progress)
{
    chain.processOnTwoCores (stages, left, right, n, progress);
}

bool OfflineChain::stream (int n, const std::function<bool (float*, float*, int)>& fill,
                           const std::function<bool (const float*, const float*, int)>& drain)
{
    return chain.processStream (stages, n, fill, drain);
}

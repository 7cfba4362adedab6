#pragma once

#include <array>
#include <vector>

namespace DSP
{
// Three FIR filters of one length applied to a stereo pair by direct convolution, for the live
// chain. Every output is the same ordered sum of products however the input is cut into
// blocks, and equal channels give equal results: block sizes never change the sound. Two
// consecutive frames (left, right, left, right) share one four-lane register, so a pass over
// the taps yields six outputs per tap with one load of the history.
class GroupFir
{
public:
    static constexpr int numFilters = 3;

    // [message thread] allocates; calls of up to maxBlock samples run in one piece.
    void prepare (int taps, int maxBlock);

    // [message thread, before the bank plays] kernels[f][d] weights the input of d
    // samples ago; keeps the history. Never allocates.
    void setFilters (const std::array<std::vector<float>, numFilters>& kernels) noexcept;

    void reset() noexcept;
    // [audio thread] the input history of another bank of the same length and block size,
    // so that a new design carries on where the old one was. Never allocates.
    void takeHistoryFrom (const GroupFir& other) noexcept;
    bool historyIsClear() const noexcept;

    // [audio thread] outLeft[f][i], outRight[f][i]: filter f's output for sample i.
    void process (const float* left, const float* right, int n, float* const* outLeft, float* const* outRight) noexcept;

    int getTaps() const noexcept { return taps; }

private:
    void processPiece (const float* left, const float* right, int n, float* const* outLeft, float* const* outRight) noexcept;

    int taps = 0, maxBlock = 0;
    std::vector<float> coefficients; // numFilters x taps x 4 lanes, lanes equal
    std::vector<float> frames;       // interleaved left/right: taps - 1 earlier frames, the block, one spare
};
}

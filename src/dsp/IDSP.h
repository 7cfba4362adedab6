#pragma once

namespace DSP
{

// Common base of the per-sample DSP blocks.
class IDSP
{
public:
    virtual ~IDSP() = default;
    virtual void reset() {}
};

} // namespace DSP

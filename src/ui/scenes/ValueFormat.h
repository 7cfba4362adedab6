#pragma once

#include <cmath>
#include <sstream>
#include <string>

// x rounded half away from zero to n decimals, written as a stream writes a float by default
// (six significant digits, no trailing zeros): fmt (12.0f, 1) is "12", fmt (-0.44f, 1) "-0.4".
inline std::string fmt (float x, int n)
{
    const float a = std::pow (10.0f, (float) n);
    // Adding 0 turns a rounded -0 into 0, so a value just below zero reads "0", not "-0".
    const float c = std::roundf (x * a) + 0.0f;
    std::ostringstream s;
    s << c / a;
    return s.str();
}

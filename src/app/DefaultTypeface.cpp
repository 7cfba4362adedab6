#include "app/DefaultTypeface.h"

namespace DefaultTypeface
{

juce::String useWideCoverage (const juce::StringArray& preferred)
{
    const auto installed = juce::Font::findAllTypefaceNames();
    for (const auto& name : preferred)
    {
        if (installed.contains (name))
        {
            juce::LookAndFeel::getDefaultLookAndFeel().setDefaultSansSerifTypefaceName (name);
            // A font looked up before this keeps its old typeface otherwise.
            juce::Typeface::clearTypefaceCache();
            return name;
        }
    }
    return {};
}

} // namespace DefaultTypeface

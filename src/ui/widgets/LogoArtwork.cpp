/*
 * Two SVG documents are joined at compile time from shared string macros, and the one matching the
 * requested kind is parsed into a JUCE drawable. Sharing the opening tag and the cube faces keeps
 * both logos on the same 400 by 400 coordinates.
 */
#include "ui/widgets/LogoArtwork.h"

// The faces are an isometric cube: white top, lighter right side, darker left side, with a
// 10-unit vertical gap between the two sides.
#define TAMBERLO_CUBE_FACES                                                                       \
    "<polygon fill=\"#FFFFFF\" points=\"82.526,111.377 200,178.247 317.474,111.377 200,75.231\"/>\n" \
    "<polygon fill=\"#999999\" points=\"82.526,111.377 195,175.401 195,339.325 82.526,275.301\"/>\n" \
    "<polygon fill=\"#CCCCCC\" points=\"317.474,111.377 205,175.401 205,339.325 317.474,275.301\"/>\n"

#define TAMBERLO_SVG_OPEN                                                                           \
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"                                                    \
    "<svg version=\"1.1\" id=\"Selected_Items\" xmlns=\"http://www.w3.org/2000/svg\" x=\"0px\" y=\"0px\"" \
    " width=\"400px\" height=\"400px\" viewBox=\"0 0 400 400\">\n"

// The ring is one path of two circles around 200,200 with radii 190 and 180. The even-odd rule
// leaves the area inside both unfilled, so a band 10 units wide remains and the cube stands clear
// of it.
const char* const logoSvg =
    TAMBERLO_SVG_OPEN
    "<path fill=\"#999999\" fill-opacity=\"0.8863\" fill-rule=\"evenodd\" d=\""
    "M390,200A190,190 0 1,1 10,200A190,190 0 1,1 390,200Z"
    "M380,200A180,180 0 1,1 20,200A180,180 0 1,1 380,200Z\"/>\n"
    TAMBERLO_CUBE_FACES
    "<path fill=\"none\" d=\"M0,0H400V400H0Z\"/>\n"
    "</svg>\n";

const char* const cubeSvg =
    TAMBERLO_SVG_OPEN
    TAMBERLO_CUBE_FACES
    "</svg>\n";

#undef TAMBERLO_CUBE_FACES
#undef TAMBERLO_SVG_OPEN

std::unique_ptr<juce::Drawable> createLogoDrawable (int kind)
{
    const char* text = kind == logoWithRing ? logoSvg
                     : kind == logoCubeOnly ? cubeSvg
                                            : nullptr;
    if (text == nullptr)
        return nullptr;

    // Malformed XML gives a null parse result and falls through to the null return.
    if (auto xml = juce::XmlDocument::parse (juce::String (text)))
        return juce::Drawable::createFromSVG (*xml);

    return nullptr;
}

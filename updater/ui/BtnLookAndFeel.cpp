/*
 * Draws a button's face as one filled outline and two stroked halves of that outline, all built
 * from the same corner points so they line up. cornerWay gives each corner, taken clockwise, the
 * point where a straight edge reaches it and, when rounded, the box and angles of its quarter arc.
 * traceCorner joins these, buildRoundedOutline closes all four, and traceOpenEdge makes the two
 * halves. Connected edges change both the inset and which corners are rounded.
 */
#include "BtnLookAndFeel.h"

namespace
{
constexpr float connectedIndent = 0.1f;
// A connected edge is inset 0.1 and a free one 1.25, half the bevel's width, so a stroke centred
// on a free edge stays inside the button.
constexpr float freeIndent = 1.25f;
constexpr float smallestFaceSide = 2.5f;
constexpr float bevelWidth = 2.5f;

// Angles of juce::Path::addArc: clockwise from twelve o'clock.
constexpr float topAngle = 0.0f;
constexpr float rightAngle = juce::MathConstants<float>::halfPi;
constexpr float bottomAngle = juce::MathConstants<float>::pi;
constexpr float leftAngle = 1.5f * juce::MathConstants<float>::pi;
// Ends at 2π rather than 0, so the top-left arc runs clockwise from three-quarters of a turn to a
// full one.
constexpr float topAgainAngle = juce::MathConstants<float>::twoPi;

float indentFor (const juce::Button& button, int connectedFlag)
{
    return (button.getConnectedEdgeFlags() & connectedFlag) != 0 ? connectedIndent : freeIndent;
}

// The face and its corner size.
struct Box
{
    float x, y, width, height, cs;
};

enum class Corner
{
    topLeft,
    topRight,
    bottomRight,
    bottomLeft
};

// How the outline passes a corner, clockwise: a rounded corner is reached at
// `approach` and turned as a quarter circle of radius cs in the 2 cs box at `arcBox`;
// a square one is the point `square`.
struct CornerWay
{
    juce::Point<float> approach, square, arcBox;
    float arcSize, fromAngle, toAngle;
};

CornerWay cornerWay (Corner corner, const Box& b)
{
    const float right = b.x + b.width;
    const float bottom = b.y + b.height;
    const float d = 2.0f * b.cs;

    switch (corner)
    {
        case Corner::topLeft:
            // The edge arrives from below at (x, y + cs), and the arc, centred at (x + cs, y +
            // cs), ends at (x + cs, y) on the top edge.
            return { { b.x, b.y + b.cs }, { b.x, b.y }, { b.x, b.y }, d, leftAngle, topAgainAngle };
        case Corner::topRight:
            // With x = y = 0, width 80, height 20 and cs 10: approach (70, 0), arc box at (60, 0)
            // sized 20, a quarter turn from (70, 0) to (80, 10).
            return { { right - b.cs, b.y }, { right, b.y }, { right - d, b.y }, d, topAngle, rightAngle };
        case Corner::bottomRight:
            return { { right, bottom - b.cs }, { right, bottom }, { right - d, bottom - d }, d, rightAngle, bottomAngle };
        case Corner::bottomLeft:
            break;
    }

    return { { b.x + b.cs, bottom }, { b.x, bottom }, { b.x, bottom - d }, d, bottomAngle, leftAngle };
}

void moveOrLineTo (juce::Path& path, juce::Point<float> point, bool startsPath)
{
    if (startsPath)
        path.startNewSubPath (point);
    else
        path.lineTo (point);
}

// Goes to the corner (or starts there) and, when it is rounded, around it; every arc
// continues the current sub-path.
void traceCorner (juce::Path& path, const CornerWay& way, bool rounded, bool startsPath)
{
    if (! rounded)
    {
        moveOrLineTo (path, way.square, startsPath);
        return;
    }

    moveOrLineTo (path, way.approach, startsPath);
    // The arc's first point equals the approach point, so appending it without a new sub-path adds
    // no visible joint.
    path.addArc (way.arcBox.x, way.arcBox.y, way.arcSize, way.arcSize, way.fromAngle, way.toAngle, false);
}

struct CornerShape
{
    Corner corner;
    bool rounded;
};

// One half of the outline: from the first corner (arc included) round the middle one to
// where the last corner begins.
void traceOpenEdge (juce::Path& path, const Box& box, CornerShape first, CornerShape middle, CornerShape last)
{
    traceCorner (path, cornerWay (first.corner, box), first.rounded, true);
    traceCorner (path, cornerWay (middle.corner, box), middle.rounded, false);

    const auto end = cornerWay (last.corner, box);
    // The last corner is only reached, not turned: the other half begins there and draws that
    // corner's arc, so the two halves meet without overlapping.
    path.lineTo (last.rounded ? end.approach : end.square);
}
} // namespace

void BtnLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button,
                                           const juce::Colour& colour,
                                           bool /*isMouseOverButton*/, bool isButtonDown)
{
    const auto leftIndent = indentFor (button, juce::Button::ConnectedOnLeft);
    const auto rightIndent = indentFor (button, juce::Button::ConnectedOnRight);
    const auto topIndent = indentFor (button, juce::Button::ConnectedOnTop);
    const auto bottomIndent = indentFor (button, juce::Button::ConnectedOnBottom);

    // A 100 × 24 button with no connected edge gets a face at (1.25, 1.25) measuring 97.5 × 21.5.
    drawBevelledShape (g, colour, leftIndent, topIndent,
                       (float) button.getWidth() - leftIndent - rightIndent,
                       (float) button.getHeight() - topIndent - bottomIndent,
                       button.isConnectedOnLeft(), button.isConnectedOnRight(),
                       button.isConnectedOnTop(), button.isConnectedOnBottom(),
                       isButtonDown);
}

void BtnLookAndFeel::drawBevelledShape (juce::Graphics& g, const juce::Colour& colour,
                                        float x, float y, float width, float height,
                                        bool connectedLeft, bool connectedRight,
                                        bool connectedTop, bool connectedBottom,
                                        bool isButtonDown)
{
    // A face of 2.5 or less on either side is skipped, leaving the button with no background at
    // all.
    if (width <= smallestFaceSide || height <= smallestFaceSide)
        return;

    // Half the shorter side, so each rounded end of a wide button is a full semicircle: a 97.5 ×
    // 21.5 face has cs 10.75.
    const auto cs = juce::jmin (width, height) * 0.5f;
    // A corner is rounded only when both edges that meet there are free.
    const bool topLeft = ! connectedLeft && ! connectedTop;
    const bool topRight = ! connectedRight && ! connectedTop;
    const bool bottomLeft = ! connectedLeft && ! connectedBottom;
    const bool bottomRight = ! connectedRight && ! connectedBottom;

    juce::Path outline;
    buildRoundedOutline (outline, x, y, width, height, cs, topLeft, topRight, bottomRight, bottomLeft);
    g.setColour (colour);
    g.fillPath (outline);

    // Mitered joins keep square corners sharp, and butt ends stop each half exactly where the
    // other one begins.
    const juce::PathStrokeType stroke (bevelWidth, juce::PathStrokeType::mitered,
                                       juce::PathStrokeType::butt);

    juce::Path upperLeft;
    buildUpperLeftEdge (upperLeft, x, y, width, height, cs, topLeft, topRight, bottomLeft);
    // The light and dark halves swap while the button is down, so the face looks pressed in.
    g.setColour (isButtonDown ? juce::Colours::black : juce::Colours::white);
    g.strokePath (upperLeft, stroke);

    juce::Path lowerRight;
    buildLowerRightEdge (lowerRight, x, y, width, height, cs, topRight, bottomRight, bottomLeft);
    g.setColour (isButtonDown ? juce::Colours::white : juce::Colours::black);
    g.strokePath (lowerRight, stroke);
}

void BtnLookAndFeel::buildRoundedOutline (juce::Path& path, float x, float y, float width, float height,
                                          float cs, bool topLeft, bool topRight,
                                          bool bottomRight, bool bottomLeft)
{
    const Box box { x, y, width, height, cs };
    // Starts at the top-left and goes clockwise; closeSubPath adds the last stretch of the left
    // edge back to the start.
    traceCorner (path, cornerWay (Corner::topLeft, box), topLeft, true);
    traceCorner (path, cornerWay (Corner::topRight, box), topRight, false);
    traceCorner (path, cornerWay (Corner::bottomRight, box), bottomRight, false);
    traceCorner (path, cornerWay (Corner::bottomLeft, box), bottomLeft, false);
    path.closeSubPath();
}

void BtnLookAndFeel::buildUpperLeftEdge (juce::Path& path, float x, float y, float width, float height,
                                         float cs, bool topLeft, bool topRight, bool bottomLeft)
{
    // Upper-left half: the bottom-left arc, up the left side, round the top-left, then along the
    // top to where the top-right arc starts.
    traceOpenEdge (path, { x, y, width, height, cs },
                   { Corner::bottomLeft, bottomLeft }, { Corner::topLeft, topLeft }, { Corner::topRight, topRight });
}

void BtnLookAndFeel::buildLowerRightEdge (juce::Path& path, float x, float y, float width, float height,
                                          float cs, bool topRight, bool bottomRight, bool bottomLeft)
{
    // Lower-right half: the top-right arc, down the right side, round the bottom-right, then along
    // the bottom to where the bottom-left arc starts.
    traceOpenEdge (path, { x, y, width, height, cs },
                   { Corner::topRight, topRight }, { Corner::bottomRight, bottomRight }, { Corner::bottomLeft, bottomLeft });
}

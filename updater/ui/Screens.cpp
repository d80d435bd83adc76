// The screens: what the window shows for each state. updateScreen lays out the state's
// text once into glyphs and sets up the children; paint only draws; resized places the
// children. Every area and place is computed from the component's size.

#include "MainComponent.h"

#include "AlineButton.h"
#include "TxtLoader.h"
#include "WarningIcon.h"

#include <initializer_list>

namespace
{
constexpr float fontHeight = 13.0f;            // also the line pitch of the line limits
constexpr float minimumHorizontalScale = 0.7f;
constexpr int headingTop = 20;

const juce::Colour backgroundColour (0xFFEAEAEA);
const juce::Colour textColour (0xFF000000);
const juce::Colour firstSectionBarColour (0xFFFA32C8);
const juce::Colour laterSectionBarColour (0xFF080808);
const juce::Rectangle<int> iconPlace (20, 15, 64, 64);

juce::Rectangle<int> headingArea (int w, int h)         { return { 20, headingTop, w - 40, h - headingTop }; }
juce::Rectangle<int> bodyArea (int w, int h, int top)   { return { 40, top, w - 60, h - top }; }
juce::Rectangle<int> errorArea (int w, int h)           { return { 105, headingTop, w - 125, h - headingTop }; }
juce::Rectangle<int> listPlace (int w, int h)           { return { 20, h - 80, w - 40, 20 }; }
juce::Rectangle<int> rightButtonPlace (int w, int h)    { return { w - 120, h - 40, 100, 20 }; }
juce::Rectangle<int> leftButtonPlace (int w, int h)     { return { w - 230, h - 40, 100, 20 }; }

bool isTransferScreen (UpdateState s) { return s >= stateBeginBlock && s <= statePollBlock; }

// The text of one screen: a first block (heading, or the error text) and, on some
// screens, a body below it.
struct ScreenText
{
    juce::String first;
    bool firstIsBold = false;
    bool firstInErrorArea = false;
    juce::String body;
};

juce::String fillIn (const juce::String& pattern, const juce::String& a1 = {}, const juce::String& a2 = {})
{
    return MainComponent::formatText (pattern, a1, a2, {}, {});
}

// "\n\nError ID:\t0x" and the state in four upper-case hex digits; the same in every language.
juce::String errorIdLine (UpdateState s)
{
    return "\n\nError ID:\t" + errorIdText (s);
}

// One version line: "%s.%02s" filled with the major digit and the two minor digits of
// a version text such as 1.02.
juce::String versionLine (const juce::String& pattern, const juce::String& version)
{
    return fillIn (pattern, version.substring (0, 1), version.substring (2, 4));
}

ScreenText screenTextFor (UpdateState s, const TxtLoader& texts, int fileReady,
                          const juce::String& deviceVersion, const juce::String& fileVersion)
{
    const auto text = [&texts] (int id) { return texts.getText (id); };
    const auto model = text (textModelName);

    if (s == stateInitial)
        return { text (textLanguageHeading) + "\n\n", true, false, text (textLanguagePrompt) };

    if (s == stateReady && fileReady == 8)
        return { fillIn (text (textUpdateHeading), model), true, false,
                 versionLine (text (textCurrentVersion), deviceVersion) + "\n"
                     + versionLine (text (textUpdateVersion), fileVersion) };

    if (isTransferScreen (s))
        return { fillIn (text (textUpdatingHeading), model) + "\n\n", true, false, text (textPleaseWait) };

    if (s == stateCompleted)
        return { fillIn (text (textComplete), model), false, false, {} };

    if (isFileError (s))
        return { text (textFileError) + errorIdLine (s), false, true, {} };

    if (s == errorNotConnected)
        return { fillIn (text (textNotConnected), model) + errorIdLine (s), false, true, {} };

    if (s >= errorDeviceVersion && s <= errorUnexpected)
        return { text (textErrorOccurred) + "\n" + text (textUpdateFailed) + errorIdLine (s), false, true, {} };

    return {};
}

void layOutBlock (juce::GlyphArrangement& glyphs, const juce::String& fontName, bool bold,
                  const juce::String& text, juce::Rectangle<int> area)
{
    const juce::Font font (fontName, fontHeight, bold ? juce::Font::bold : juce::Font::plain);
    const int lineLimit = (int) ((float) area.getHeight() / fontHeight);

    glyphs.addFittedText (font, text, (float) area.getX(), (float) area.getY(),
                          (float) area.getWidth(), (float) area.getHeight(),
                          juce::Justification::topLeft, lineLimit, minimumHorizontalScale);
}

void setUpButton (AlineButton& button, bool visible, const juce::String& label, juce::Rectangle<int> place)
{
    button.setVisible (visible);

    if (visible)
    {
        button.setText (label);
        button.setBounds (place);
    }
}

// The buttons of the state; states that the table does not name leave them as they are.
void setUpButtons (UpdateState s, AlineButton& ok, AlineButton& cancel, const TxtLoader& texts, int w, int h)
{
    const auto text = [&texts] (int id) { return texts.getText (id); };

    if (s == stateInitial || s == stateReady)
    {
        setUpButton (ok, true, text (s == stateInitial ? textOk : textStart), rightButtonPlace (w, h));
        setUpButton (cancel, true, text (s == stateInitial ? textCancel : textClose), leftButtonPlace (w, h));
    }
    else if (isTransferScreen (s))
    {
        ok.setVisible (false);
        cancel.setVisible (false);
    }
    else if (s == stateCompleted)
    {
        setUpButton (ok, true, text (textOk), rightButtonPlace (w, h));
    }
    else if (isErrorState (s))
    {
        ok.setVisible (false);
        setUpButton (cancel, true, text (textClose), rightButtonPlace (w, h));
    }
}

// taker gets the keyboard focus unless one of holders (or a component inside one) has
// it. A component that is not on screen cannot take the focus: drawing into an image,
// or before the window is shown, leaves the focus alone.
void takeFocusUnlessHeld (juce::Component& taker, std::initializer_list<juce::Component*> holders)
{
    for (auto* holder : holders)
        if (holder->hasKeyboardFocus (true))
            return;

    if (taker.isShowing())
        taker.grabKeyboardFocus();
}
} // namespace

void MainComponent::updateScreen()
{
    // One reading of the state and the engine's fields, taken before anything else and
    // used for the whole refresh: the worker may move on meanwhile, and then the next
    // refresh's inputs differ from these.
    shownInputs = screenInputs();
    const auto& in = shownInputs;

    const auto& texts = *TxtLoader::getInstance();
    const auto fontName = texts.getCurrentFontName();
    const int w = getWidth(), h = getHeight();

    juce::Font::setFallbackFontName (fontName);

    if (auto* window = getParentComponent())
        window->setName (texts.getText (textWindowTitle));

    const UpdateState shown = in.state;
    const auto text = screenTextFor (shown, texts, in.fileReady, in.deviceVersionText, in.fileVersionText);

    glyphs.clear();

    if (text.first.isNotEmpty())
        layOutBlock (glyphs, fontName, text.firstIsBold, text.first,
                     text.firstInErrorArea ? errorArea (w, h) : headingArea (w, h));

    if (text.body.isNotEmpty())
        layOutBlock (glyphs, fontName, false, text.body, bodyArea (w, h, bodyTop()));

    langs->setVisible (shown == stateInitial);

    if (shown == stateInitial)
    {
        langs->setSelectedId (texts.language + 1, juce::sendNotificationAsync);
        langs->resized();
    }

    const bool showsProgress = isTransferScreen (shown);
    progressBar->setVisible (showsProgress);
    progressMirror.follow (showsProgress);

    if (showsProgress)
    {
        if (in.currentSection == 0)
            progressBar->setColour (juce::ProgressBar::backgroundColourId, firstSectionBarColour);
        else if (! in.firstSectionErased)
            progressBar->setColour (juce::ProgressBar::backgroundColourId, laterSectionBarColour);
    }

    okButton->setFontName (fontName);
    cancelButton->setFontName (fontName);
    setUpButtons (shown, *okButton, *cancelButton, texts, w, h);

    repaint();
}

// The bottom of the last glyph laid so far, taken from that glyph's own box: a line
// feed that the typeface gives no width still has the height of its line, so the body
// starts one line below the heading's last line whatever the typeface. With nothing
// laid yet, the body takes the heading's place.
int MainComponent::bodyTop() const
{
    if (glyphs.getNumGlyphs() == 0)
        return headingTop;

    const auto& last = *(glyphs.end() - 1);
    return juce::roundToInt (last.getBounds().getBottom());
}

void MainComponent::resized()
{
    updateScreen();

    const int w = getWidth(), h = getHeight();
    langs->setBounds (listPlace (w, h));
    progressBar->setBounds (listPlace (w, h));

    if (okButton->isVisible())
    {
        okButton->setBounds (rightButtonPlace (w, h));
        cancelButton->setBounds (leftButtonPlace (w, h));
    }
    else
    {
        cancelButton->setBounds (rightButtonPlace (w, h));
    }
}

void MainComponent::paint (juce::Graphics& g)
{
    const UpdateState shown = state.load();

    g.fillAll (backgroundColour);

    if (isErrorState (shown))
    {
        const auto icon = juce::ImageCache::getFromMemory (warning_png, warning_pngSize);
        g.drawImage (icon, iconPlace.getX(), iconPlace.getY(), iconPlace.getWidth(), iconPlace.getHeight(),
                     0, 0, icon.getWidth(), icon.getHeight(), false);
    }

    g.setColour (textColour);
    glyphs.draw (g);

    // The default button: Return answers it.
    if (shown == stateInitial)
        takeFocusUnlessHeld (*okButton, { langs, okButton, cancelButton });
    else if (shown == stateReady)
        takeFocusUnlessHeld (*okButton, { okButton, cancelButton });
    else if (shown == stateCompleted)
        takeFocusUnlessHeld (*okButton, { okButton });
    else if (isErrorState (shown))
        takeFocusUnlessHeld (*cancelButton, { cancelButton });
}

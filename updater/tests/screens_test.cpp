// The screens of the real main component at 406 x 154, on a real message thread, in
// English, Russian, Japanese and Portuguese: the laid-out texts with their fonts and
// areas, bold headings and button labels drawn heavier than plain ones, the body top, the
// title, the children by state, the progress bar's colours, the warning icon, and the
// body top's rule for a line feed without width.

#include "AlineButton.h"
#include "MainComponent.h"
#include "TxtLoader.h"
#include "WarningIcon.h"

#include "support/ComponentSnapshot.h"
#include "support/Ink.h"
#include "support/MainComponentHost.h"
#include "support/StateText.h"

#include <gtest/gtest.h>

#include <optional>

namespace
{
// Each test passes one of these as the first argument of MainComponentHost, and the expected
// titles, texts and fonts are that language's.
constexpr int english = 0x0409;
constexpr int russian = 0x0419;
constexpr int portuguese = 0x0816;
constexpr int japanese = 0x0411;

// The fill that paint is expected to give the content. imageOfGlyphs fills with it too, so the
// hand-laid text and the component's snapshot are measured on the same ground. The icon test
// expects exactly this colour where the icon is transparent.
const juce::Colour background (0xFFEAEAEA);
// The progress bar's expected background colours. firstSectionBar is for runs that touch the first
// section. laterSectionBar is the colour the bar is made with, and the one it keeps for a run that
// skips the first section.
const juce::Colour firstSectionBar (0xFFFA32C8);
const juce::Colour laterSectionBar (0xFF080808);

// Decodes the UTF-8 literals in this file, such as the Cyrillic and Japanese texts, into
// juce::String before they are compared with what the component laid out.
juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }

// The characters of the laid-out glyphs. Where a line was wrapped without a line feed
// the framework drops the space at the break; a space stands for it here.
juce::String laidText (const juce::GlyphArrangement& glyphs, int start = 0, int end = -1)
{
    juce::String text;
    // The glyph appended last, kept so that a drop to a lower baseline can be seen.
    const juce::PositionedGlyph* previous = nullptr;

    // An end of -1 means up to the last glyph. So laidText (glyphs, firstCount) reads everything
    // from the end of the first block on, which is the body.
    for (int i = start; i < (end < 0 ? glyphs.getNumGlyphs() : end); ++i)
    {
        const auto& glyph = *(glyphs.begin() + i);

        // A glyph on a lower baseline starts a new line. If the line before ended in neither a
        // line feed nor whitespace, the wrap swallowed a space, and one is put back. A line ending
        // in "the" followed by one starting with "update" then reads "the update", as in the
        // source text.
        if (previous != nullptr && glyph.getBaselineY() > previous->getBaselineY()
            && previous->getCharacter() != '\n' && ! previous->isWhitespace())
            text << ' ';

        // Turns the glyph's character into a one-character string, so Cyrillic and Japanese
        // characters come through unchanged.
        text << juce::String::charToString (glyph.getCharacter());
        // Points into glyphs, which is not changed while this loop runs.
        previous = &glyph;
    }

    return text;
}

// Lays a block as the screens must: the language's typeface at height 13, top-left
// justified, the area's line limit, 0.7 as the minimum horizontal scale.
void layOut (juce::GlyphArrangement& glyphs, const juce::String& fontName, bool bold,
             const juce::String& text, juce::Rectangle<int> area)
{
    // The line limit is the area's height divided by 13, using integer division. For the full
    // first area 134 / 13 gives 10 lines. For a body at B = 46 the height 108 gives 8 lines. The
    // 0.7 lets addFittedText squeeze a line to 70% of its width before it wraps.
    glyphs.addFittedText (juce::Font (fontName, 13.0f, bold ? juce::Font::bold : juce::Font::plain), text,
                          (float) area.getX(), (float) area.getY(), (float) area.getWidth(), (float) area.getHeight(),
                          juce::Justification::topLeft, area.getHeight() / 13, 0.7f);
}

// The glyphs in black over the background, as the component draws its text.
juce::Image imageOfGlyphs (const juce::GlyphArrangement& glyphs)
{
    // The content's 406 x 154, so this image and snapshotOf (component) have the same size. The
    // same ink rectangle can then be counted in both.
    juce::Image image (juce::Image::ARGB, 406, 154, true);
    juce::Graphics g (image);
    g.fillAll (background);
    g.setColour (juce::Colours::black);
    // Draws each glyph with its own font and position from the arrangement, in the black set
    // above.
    glyphs.draw (g);
    return image;
}

// The top and left of the glyphs from index start on, whitespace left out.
juce::Point<float> topLeftOfInk (const juce::GlyphArrangement& glyphs, int start, int end)
{
    // Starts far outside any 406 x 154 area, so the first non-whitespace glyph sets both
    // coordinates. If every glyph in the range is whitespace, the corner stays at 1e6 and the
    // callers' position checks fail.
    juce::Point<float> corner { 1.0e6f, 1.0e6f };

    for (int i = start; i < end; ++i)
    {
        const auto& glyph = *(glyphs.begin() + i);
        // Whitespace draws no ink. A line feed can sit anywhere on its line, even with no width,
        // and counting it would move the corner.
        if (! glyph.isWhitespace())
            corner = { juce::jmin (corner.x, glyph.getLeft()), juce::jmin (corner.y, glyph.getTop()) };
    }

    return corner;
}

//==============================================================================
struct TextCase
{
    // Also becomes the test's name, through the naming lambda of the instantiation.
    const char* name;
    int language;
    UpdateState state;
    // The expected text of the first block, a heading or an error message, including the line
    // feeds that separate it from the body.
    const char* first;
    // Chooses the bold font for the hand layout and turns on the check that the drawn heading is
    // darker than the plain one.
    bool firstIsBold;
    // True puts the first block to the right of the warning icon, from x 105. False gives it the
    // full width from x 20.
    bool inErrorArea;
    const char* body;    // nullptr: none
    // This is the rounded bottom of the first block's last glyph. Lines start at 20 and are 13
    // high. A one-line heading ending in two line feeds puts its last line feed on line two, so B
    // = 46. A heading with no line feeds gives 33. A heading that wraps onto two lines gives 59.
    int bodyTop;         // B, where there is a body
    // The expected window name, checked against host.window().
    const char* title;
};

// No shared fixture: each case builds its own host, so a language or state from an earlier case
// cannot carry over.
class ScreenTexts : public ::testing::TestWithParam<TextCase>
{
};

TEST_P (ScreenTexts, LayTheStateTextInTheLanguageTypefaceInItsAreas)
{
    const auto& c = GetParam();
    MainComponentHost host (c.language);

    host.call ([&] (MainComponent& component)
    {
        // StatesWithoutTextLayNoGlyphs shows that the ready state with fileReady 0 lays no glyphs.
        // So a nonzero value is set here, along with the two version strings that the version
        // screen's body prints as 1.02 and 1.05.
        component.fileReady = 8;
        component.deviceVersionText = "1.02";
        component.fileVersionText = "1.05";
        component.state = c.state;
        component.updateScreen();

        const auto first = utf8 (c.first);
        const auto body = c.body != nullptr ? utf8 (c.body) : juce::String();
        // Read inside host.call, on the message thread, like every other access to the window and
        // the component.
        EXPECT_EQ (host.window().getName(), utf8 (c.title));

        // The same texts laid by hand in the language's typeface and the areas for
        // 406 x 154 give the very same glyphs: the typeface, style, height and areas.
        const auto fontName = TxtLoader::getInstance()->getCurrentFontName();
        // Error texts start at x 105, to the right of the icon, which is drawn 64 wide at (20,
        // 15). Other screens use x 20 with a width of 366. Both kinds of area end at x 386 and
        // reach the bottom at 154.
        const auto firstArea = c.inErrorArea ? juce::Rectangle<int> (105, 20, 281, 134)
                                             : juce::Rectangle<int> (20, 20, 366, 134);
        juce::GlyphArrangement expected;
        // expected takes the first block now and the body later. Its glyph indices therefore line
        // up one for one with component.glyphs.
        layOut (expected, fontName, c.firstIsBold, first, firstArea);
        // Splits component.glyphs into the first block, indices 0 up to firstCount, and the body
        // after it.
        const int firstCount = expected.getNumGlyphs();
        EXPECT_EQ (laidText (component.glyphs, 0, firstCount), first);
        // With no body the expected text is empty, so any extra glyph the component laid fails the
        // case.
        EXPECT_EQ (laidText (component.glyphs, firstCount), body);

        if (c.body != nullptr)
        {
            // Ends the case before glyphs past the first block are read when the component laid no
            // body.
            ASSERT_GT (component.glyphs.getNumGlyphs(), firstCount);
            const auto& lastOfFirst = *(component.glyphs.begin() + firstCount - 1);
            // Rounded because glyph bounds are floats. For example 20 + 2 × 13 = 46 for a heading
            // ending in two line feeds.
            EXPECT_EQ (juce::roundToInt (lastOfFirst.getBounds().getBottom()), c.bodyTop) << "B";
            // The body area runs from (40, B) to the right margin at 386, so it is 346 wide, and
            // down to the bottom. For B = 46 that is 108 high.
            layOut (expected, fontName, false, body, { 40, c.bodyTop, 346, 154 - c.bodyTop });
        }

        // Equal counts are asserted first so that the loop below can index both arrangements
        // safely.
        ASSERT_EQ (component.glyphs.getNumGlyphs(), expected.getNumGlyphs());
        for (int i = 0; i < expected.getNumGlyphs(); ++i)
        {
            const auto& laid = *(component.glyphs.begin() + i);
            const auto& wanted = *(expected.begin() + i);
            EXPECT_EQ (laid.getCharacter(), wanted.getCharacter()) << "glyph " << i;
            EXPECT_EQ (laid.getBounds(), wanted.getBounds()) << "glyph " << i;
            // Every glyph, line feeds included, must be exactly the 13-pixel font height used for
            // the layout.
            EXPECT_FLOAT_EQ (laid.getBounds().getHeight(), 13.0f) << "glyph " << i;
        }

        // A bold block draws heavier than the same block in the plain font: the
        // language's typeface has a bold weight (a CJK stand-in too), and it is used.
        if (c.firstIsBold)
        {
            juce::GlyphArrangement plainFirst;
            layOut (plainFirst, fontName, false, first, firstArea);
            // Bounding box of all the plain glyphs with whitespace left out (false), rounded out
            // to whole pixels. This is the region in which both images are counted.
            const auto ink = plainFirst.getBoundingBox (0, -1, false).getSmallestIntegerContainer();
            // The component's real drawing, compared with the same text in the plain font drawn
            // over the same background.
            const int drawn = darkPixelCount (snapshotOf (component), ink);
            const int plain = darkPixelCount (imageOfGlyphs (plainFirst), ink);
            EXPECT_TRUE (looksBolder (drawn, plain)) << "dark pixels of the heading " << drawn << ", in the plain font " << plain;
        }

        // The first block starts at its area's corner, the body at (40, B).
        const auto firstCorner = topLeftOfInk (component.glyphs, 0, firstCount);
        // x gets 1.5 pixels of slack. y must be exactly the area's top, 20, because each glyph's
        // top is placed there.
        EXPECT_NEAR (firstCorner.x, (float) firstArea.getX(), 1.5f);
        EXPECT_FLOAT_EQ (firstCorner.y, 20.0f);

        if (c.body != nullptr)
        {
            const auto bodyCorner = topLeftOfInk (component.glyphs, firstCount, component.glyphs.getNumGlyphs());
            EXPECT_NEAR (bodyCorner.x, 40.0f, 1.5f);
            EXPECT_FLOAT_EQ (bodyCorner.y, (float) c.bodyTop);
        }

        // The right margin is 406 − 20 = 386. The 0.01 absorbs float rounding in glyph right
        // edges.
        for (const auto& glyph : component.glyphs)
            EXPECT_LE (glyph.getRight(), 386.01f) << "inside the content's right margin";
    });
}

constexpr const char* englishTitle = "Updater Program";
// It ends in two line feeds, which is why the bodies of the updating screens start at B = 46.
constexpr const char* englishUpdating = "Updating your QRV-150 firmware.\n\n";
constexpr const char* englishWait = "Please wait for a few moments until the update process is complete.";
constexpr const char* englishFailed = "An error has occurred.\nIt was not possible to update the program.\n\nError ID:\t0x";
constexpr const char* russianTitle = "Программа обновления";
constexpr const char* japaneseTitle = "アップデートプログラム";
constexpr const char* portugueseTitle = "Programa de Atualização";

// The naming lambda turns each case's name into the test's name, for example
// States/ScreenTexts.English_Version.
INSTANTIATE_TEST_SUITE_P (States, ScreenTexts, ::testing::Values (
    TextCase { "English_Language", english, stateInitial, "Language Selections\n\n", true, false,
               "Please select a language.", 46, englishTitle },
    TextCase { "English_Version", english, stateReady, "Updates the version of your QRV-150 firmware.", true, false,
               "Current Version: Ver. 1.02\nUpdate Version: Ver. 1.05", 33, englishTitle },
    TextCase { "English_BeginBlock", english, stateBeginBlock, englishUpdating, true, false, englishWait, 46, englishTitle },
    TextCase { "English_TransferBlock", english, stateTransferBlock, englishUpdating, true, false, englishWait, 46, englishTitle },
    TextCase { "English_SendChecksum", english, stateSendChecksum, englishUpdating, true, false, englishWait, 46, englishTitle },
    TextCase { "English_PollBlock", english, statePollBlock, englishUpdating, true, false, englishWait, 46, englishTitle },
    TextCase { "English_Completed", english, stateCompleted,
               "The update of your version of the QRV-150 firmware is now complete.", false, false, nullptr, 0, englishTitle },
    TextCase { "English_NoUpdateFile", english, errorNoUpdateFile,
               "There is an error in the update file.\n\nError ID:\t0x0E01", false, true, nullptr, 0, englishTitle },
    TextCase { "English_FileSize", english, errorFileSize,
               "There is an error in the update file.\n\nError ID:\t0x0E03", false, true, nullptr, 0, englishTitle },
    TextCase { "English_FileCrc", english, errorFileCrc,
               "There is an error in the update file.\n\nError ID:\t0x0E05", false, true, nullptr, 0, englishTitle },
    TextCase { "English_DeviceVersion", english, errorDeviceVersion,
               "An error has occurred.\nIt was not possible to update the program.\n\nError ID:\t0x0E11", false, true, nullptr, 0, englishTitle },
    TextCase { "English_NotConnected", english, errorNotConnected,
               "Your QRV-150 is not connected.\n\nError ID:\t0x0E21", false, true, nullptr, 0, englishTitle },
    TextCase { "English_NoReply", english, errorNoReply,
               "An error has occurred.\nIt was not possible to update the program.\n\nError ID:\t0x0E36", false, true, nullptr, 0, englishTitle },
    TextCase { "English_DeviceRemoved", english, errorDeviceRemoved,
               "An error has occurred.\nIt was not possible to update the program.\n\nError ID:\t0x0E37", false, true, nullptr, 0, englishTitle },
    TextCase { "English_Unexpected", english, errorUnexpected,
               "An error has occurred.\nIt was not possible to update the program.\n\nError ID:\t0x0E41", false, true, nullptr, 0, englishTitle },
    TextCase { "Russian_Language", russian, stateInitial, "Выбор языка\n\n", true, false,
               "Пожалуйста, выберите язык.", 46, russianTitle },
    TextCase { "Russian_Version", russian, stateReady,
               "Обновляет версию Вашего встроенного программного обеспечения QRV-150.", true, false,
               "Настоящая версия: Версия 1.02\nОбновленная версия: Версия 1.05", 33, russianTitle },
    // A heading of two lines: the body starts one empty line below its second line.
    TextCase { "Russian_TransferBlock", russian, stateTransferBlock,
               "Обновление Вашего встроенного программного обеспечения QRV-150.\n\n", true, false,
               "Пожалуйста, немного подождите завершения процесса обновления.", 59, russianTitle },
    TextCase { "Russian_Completed", russian, stateCompleted,
               "Обновление версии Вашего встроенного программного обеспечения QRV-150 завершено.", false, false, nullptr, 0, russianTitle },
    TextCase { "Russian_NotConnected", russian, errorNotConnected,
               "Устройство QRV-150 не подсоединено.\n\nError ID:\t0x0E21", false, true, nullptr, 0, russianTitle },
    TextCase { "Japanese_Language", japanese, stateInitial, "言語の選択\n\n", true, false,
               "ご使用になる言語を選択してください。", 46, japaneseTitle },
    TextCase { "Japanese_Version", japanese, stateReady, "QRV-150ファームウェアのバージョンアップを行います。", true, false,
               "現在のバージョン: Ver1.02\n更新バージョン: Ver1.05", 33, japaneseTitle },
    TextCase { "Japanese_PollBlock", japanese, statePollBlock, "QRV-150ファームウェアのアップデートを実行中です。\n\n", true, false,
               "アップデートが完了するまでしばらくお待ちください。", 46, japaneseTitle },
    TextCase { "Japanese_Completed", japanese, stateCompleted, "QRV-150ファームウェアのアップデートが完了しました。", false, false,
               nullptr, 0, japaneseTitle },
    TextCase { "Japanese_DeviceRemoved", japanese, errorDeviceRemoved,
               "エラーが発生しました。\nアップデートは行われませんでした。\n\nError ID:\t0x0E37", false, true, nullptr, 0, japaneseTitle },
    // "% s" adds nothing before the argument: the model name is joined to "seu".
    TextCase { "Portuguese_BeginBlock", portuguese, stateBeginBlock, "Atualizando o firmware do seuQRV-150.\n\n", true, false,
               "A executar a actualização. Aguarde até a actualização estar concluída.", 46, portugueseTitle },
    TextCase { "Portuguese_Version", portuguese, stateReady, "Atualizar a versão do firmware do QRV-150.", true, false,
               "Versão actual: Ver. 1.02\nActualizar versão: Ver. 1.05", 33, portugueseTitle },
    TextCase { "Portuguese_Completed", portuguese, stateCompleted, "A versão foi actualizada.", false, false,
               nullptr, 0, portugueseTitle }),
    [] (const auto& info) { return std::string (info.param.name); });

//==============================================================================
// What a screen shows of the children.
struct ChildrenView
{
    bool listShown, barShown;
    bool okShown;
    juce::String okLabel;
    juce::Rectangle<int> okPlace;
    bool cancelShown;
    juce::String cancelLabel;
    juce::Rectangle<int> cancelPlace;
};

// Called inside host.call, so the children are read on the message thread. The result is copied
// into plain values that the EXPECTs check afterwards on the test thread.
ChildrenView childrenOf (MainComponent& c)
{
    return { c.langs->isVisible(), c.progressBar->isVisible(),
             c.okButton->isVisible(), c.okButton->getButtonText(), c.okButton->getBounds(),
             c.cancelButton->isVisible(), c.cancelButton->getButtonText(), c.cancelButton->getBounds() };
}

// rightPlace is a 100 x 20 button whose right edge is at 386 and bottom at 134, each 20 pixels in
// from the 406 x 154 content. leftPlace is 10 pixels further left, and listPlace spans the margins
// at y = 154 − 80 = 74.
const juce::Rectangle<int> rightPlace (286, 114, 100, 20);
const juce::Rectangle<int> leftPlace (176, 114, 100, 20);
const juce::Rectangle<int> listPlace (20, 74, 366, 20);

struct ChildrenCase
{
    const char* name;
    std::vector<UpdateState> before;    // screens shown first, in order
    UpdateState state;
    bool listShown, barShown;
    bool okShown;
    const char* okLabel;                // of a shown button
    bool cancelShown;
    const char* cancelLabel;
    // True when Close is expected in the right place, because OK is hidden. False when it sits in
    // the left place beside OK.
    bool cancelAtRight;
};

class ScreenChildren : public ::testing::TestWithParam<ChildrenCase>
{
};

TEST_P (ScreenChildren, FollowTheStateAndKeepWhatItLeavesUnchanged)
{
    const auto& c = GetParam();
    MainComponentHost host (english);

    // The earlier screens run first, in order, on the same component. So whatever a screen leaves
    // unchanged, such as buttons shown by the version screen, is what gets checked.
    const auto view = host.call ([&] (MainComponent& component)
    {
        for (auto s : c.before)
        {
            component.state = s;
            component.updateScreen();
        }
        component.state = c.state;
        component.updateScreen();
        return childrenOf (component);
    });

    EXPECT_EQ (view.listShown, c.listShown);
    EXPECT_EQ (view.barShown, c.barShown);
    // Asserted, so that the labels and places of a button that should be hidden are never
    // compared.
    ASSERT_EQ (view.okShown, c.okShown);
    ASSERT_EQ (view.cancelShown, c.cancelShown);

    if (c.okShown)
    {
        EXPECT_EQ (view.okLabel, c.okLabel);
        // Whenever OK is shown, every case expects it in the right place.
        EXPECT_EQ (view.okPlace, rightPlace);
    }

    if (c.cancelShown)
    {
        EXPECT_EQ (view.cancelLabel, c.cancelLabel);
        EXPECT_EQ (view.cancelPlace, c.cancelAtRight ? rightPlace : leftPlace);
    }
}

// The cases with earlier screens test what a screen keeps. After the version screen, the completed
// screen still shows Close. After the transfer screens have hidden Close, it stays hidden.
INSTANTIATE_TEST_SUITE_P (States, ScreenChildren, ::testing::Values (
    ChildrenCase { "Language", {}, stateInitial, true, false, true, "OK", true, "Cancel", false },
    ChildrenCase { "Version", {}, stateReady, false, false, true, "Start", true, "Close", false },
    ChildrenCase { "EraseKeepsTheVersionButtons", { stateReady }, stateErase, false, false, true, "Start", true, "Close", false },
    ChildrenCase { "BeginBlock", { stateReady, stateErase }, stateBeginBlock, false, true, false, nullptr, false, nullptr, false },
    ChildrenCase { "PollBlock", { stateReady, stateErase }, statePollBlock, false, true, false, nullptr, false, nullptr, false },
    ChildrenCase { "CompletedAfterTransfer", { stateReady, stateErase, stateTransferBlock }, stateCompleted,
                   false, false, true, "OK", false, nullptr, false },
    ChildrenCase { "CompletedKeepsAShownClose", { stateReady }, stateCompleted, false, false, true, "OK", true, "Close", false },
    ChildrenCase { "FileErrorOnLanguageScreen", {}, errorFileCrc, false, false, false, nullptr, true, "Close", true },
    ChildrenCase { "NotConnected", {}, errorNotConnected, false, false, false, nullptr, true, "Close", true },
    ChildrenCase { "RemovedDuringTransfer", { stateReady, stateErase, stateTransferBlock }, errorDeviceRemoved,
                   false, false, false, nullptr, true, "Close", true },
    // In the error range without being an error ID: Close and no text.
    ChildrenCase { "UnnamedErrorValue", {}, 0xE06, false, false, false, nullptr, true, "Close", true },
    // Outside every range: the buttons stay as they were.
    ChildrenCase { "UnnamedValue", { stateReady }, 0x999, false, false, true, "Start", true, "Close", false }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST (Screens, StatesWithoutTextLayNoGlyphs)
{
    MainComponentHost host (english);

    // The cases are: the ready state with fileReady 0, erase, a value in the error range without
    // an error ID, a value outside every range, and -1. Each is expected to leave component.glyphs
    // empty.
    for (auto [s, fileReady] : std::initializer_list<std::pair<UpdateState, int>> {
             { stateReady, 0 }, { stateErase, 8 }, { 0xE06, 8 }, { 0x999, 8 }, { -1, 8 } })
    {
        // Structured bindings are copied by init-capture, because capturing them by name is not
        // allowed before C++20.
        const int glyphCount = host.call ([s = s, fileReady = fileReady] (MainComponent& c)
        {
            c.fileReady = fileReady;
            c.state = s;
            c.updateScreen();
            return c.glyphs.getNumGlyphs();
        });
        EXPECT_EQ (glyphCount, 0) << hexId (s);
    }
}

TEST (Screens, ResizePlacesTheChildrenFromTheSize)
{
    MainComponentHost host (english);

    host.call ([] (MainComponent& c)
    {
        EXPECT_EQ (c.langs->getBounds(), listPlace);
        EXPECT_EQ (c.progressBar->getBounds(), listPlace);
        EXPECT_EQ (c.okButton->getBounds(), rightPlace);
        EXPECT_EQ (c.cancelButton->getBounds(), leftPlace);

        // The size the main window gives first, before its own title bar is used.
        c.setSize (404, 126);
        // The children follow the size. Width 404 gives a list 404 − 40 = 364 wide. Height 126
        // puts it at y = 126 − 80 = 46. The buttons sit at 284 = 404 − 20 − 100 and 86 = 126 − 20
        // − 20, with Cancel 110 to the left at 174.
        EXPECT_EQ (c.langs->getBounds(), juce::Rectangle<int> (20, 46, 364, 20));
        EXPECT_EQ (c.progressBar->getBounds(), juce::Rectangle<int> (20, 46, 364, 20));
        EXPECT_EQ (c.okButton->getBounds(), juce::Rectangle<int> (284, 86, 100, 20));
        EXPECT_EQ (c.cancelButton->getBounds(), juce::Rectangle<int> (174, 86, 100, 20));

        // With OK hidden, Close takes the right place.
        c.state = errorNoReply;
        // Back to 406 x 154. This is a real change from 404 x 126, so the component is laid out
        // again.
        c.setSize (406, 154);
        EXPECT_FALSE (c.okButton->isVisible());
        EXPECT_EQ (c.cancelButton->getBounds(), rightPlace);
    });
}

TEST (Screens, LanguageScreenSelectsTheCurrentLanguageAndASwitchRebuildsEverything)
{
    MainComponentHost host (english);

    host.call ([] (MainComponent& c)
    {
        // ComboBox item ids must be nonzero in JUCE, so each language's id is its index + 1.
        EXPECT_EQ (c.langs->getSelectedId(), languageEnglish + 1);
        const auto englishFont = TxtLoader::getInstance()->getCurrentFontName();
        // The current language's font is expected to be the framework's fallback font as well.
        EXPECT_EQ (juce::Font::getFallbackFontName(), englishFont);

        // The user picks Japanese: the list reports it, and one refresh rebuilds it all.
        c.langs->setSelectedId (languageJapanese + 1, juce::sendNotificationSync);
    });
    // Lets what the selection set off on the message thread finish before a second call reads the
    // results.
    host.messageThread().settle();

    host.call ([&host] (MainComponent& c)
    {
        const auto& texts = *TxtLoader::getInstance();
        EXPECT_EQ (texts.language, languageJapanese);
        // The Japanese font must differ from the English one, which shows that the typeface was
        // switched.
        EXPECT_NE (texts.getCurrentFontName(), texts.getFontName (languageEnglish));
        EXPECT_EQ (juce::Font::getFallbackFontName(), texts.getCurrentFontName());
        EXPECT_EQ (host.window().getName(), utf8 ("アップデートプログラム"));
        EXPECT_EQ (c.cancelButton->getButtonText(), utf8 ("キャンセル"));
        // The heading and the body, read as one text.
        EXPECT_EQ (laidText (c.glyphs), utf8 ("言語の選択\n\nご使用になる言語を選択してください。"));
        EXPECT_EQ (c.langs->getSelectedId(), languageJapanese + 1);
    });
}

// The language list offers the languages with an installed locale, in language order,
// each with its index + 1 as its id, and shows the detected one.
struct LanguageListCase
{
    const char* name;
    int user;
    std::vector<std::uint16_t> installed;
    // The item ids expected in list order. The list follows language order, not the order of
    // installed.
    std::vector<int> ids;
    int selectedId;
};

class LanguageList : public ::testing::TestWithParam<LanguageListCase> {};

TEST_P (LanguageList, OffersOnlyTheInstalledLanguages)
{
    const auto& c = GetParam();
    // The third argument is the list of locale ids reported as installed.
    MainComponentHost host (c.user, false, c.installed);

    host.call ([&c] (MainComponent& component)
    {
        std::vector<int> ids;
        for (int i = 0; i < component.langs->getNumItems(); ++i)
            ids.push_back (component.langs->getItemId (i));
        EXPECT_EQ (ids, c.ids);
        EXPECT_EQ (component.langs->getSelectedId(), c.selectedId);
    });
}

// In someWithTheUsers, the installed set gives ids 1, 3 and 12, and the user's 0x0407 is id 3. A
// Japanese user without Japanese installed gets only English, id 1, selected.
INSTANTIATE_TEST_SUITE_P (Screens, LanguageList, ::testing::Values (
    LanguageListCase { "all", english, { std::begin (languageIdTable), std::end (languageIdTable) },
                       { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12 }, 1 },
    LanguageListCase { "someWithTheUsers", 0x0407, { 0x0411, 0x0407, 0x0409 }, { 1, 3, 12 }, 3 },
    LanguageListCase { "onlyEnglishForAJapaneseUser", japanese, { 0x0409 }, { 1 }, 1 }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST (Screens, WithoutParentTheRestOfTheRefreshIsDone)
{
    MainComponentHost host (english);

    host.call ([&host] (MainComponent& c)
    {
        // The name is set before the component is detached. It stays "before" if updateScreen,
        // lacking a parent, leaves the title alone while still laying the text and relabelling
        // Close.
        host.window().setName ("before");
        host.window().removeChildComponent (&c);
        c.state = errorNotConnected;
        c.updateScreen();
        EXPECT_EQ (laidText (c.glyphs), "Your QRV-150 is not connected.\n\nError ID:\t0x0E21");
        EXPECT_EQ (c.cancelButton->getButtonText(), "Close");
        EXPECT_EQ (host.window().getName(), "before");
    });
}

//==============================================================================
TEST (Screens, BarIsPinkForTheFirstSectionAndStaysPinkOnceItWasErased)
{
    MainComponentHost host (english);

    // Sets the section, the erased flag and the state, refreshes, and returns the bar's
    // background. All calls share one host, so each sees the colour the previous one left.
    const auto barColourAt = [&host] (int section, bool firstErased, UpdateState s)
    {
        return host.call ([=] (MainComponent& c)
        {
            c.currentSection = section;
            c.firstSectionErased = firstErased;
            c.state = s;
            c.updateScreen();
            return c.progressBar->findColour (juce::ProgressBar::backgroundColourId);
        });
    };

    // The language screen does not recolour the bar, so it still has the colour it was made with.
    EXPECT_EQ (barColourAt (0, false, stateInitial), laterSectionBar) << "the colour it was made with";
    EXPECT_EQ (barColourAt (0, true, stateBeginBlock), firstSectionBar);
    EXPECT_EQ (barColourAt (1, true, stateTransferBlock), firstSectionBar);
    EXPECT_EQ (barColourAt (2, true, statePollBlock), firstSectionBar);
    // Section 2 with the first section not erased keeps the later colour.
    EXPECT_EQ (barColourAt (2, false, stateSendChecksum), laterSectionBar) << "a run that skips the first section";
    // Section 0 turns the bar pink even before the first section is erased.
    EXPECT_EQ (barColourAt (0, false, stateTransferBlock), firstSectionBar);
    // Depends on the call above: the completed screen sets no colour, so the pink left there
    // remains.
    EXPECT_EQ (barColourAt (0, false, stateCompleted), firstSectionBar) << "other screens leave it";
}

TEST (Screens, ShownBarFollowsTheWorkersProgress)
{
    MainComponentHost host (english);

    host.call ([] (MainComponent& c)
    {
        c.progress = 0.25;
        c.state = stateTransferBlock;
        c.updateScreen();
        // Copied from progress when the bar's screen is shown.
        EXPECT_EQ (c.shownProgress, 0.25) << "taken when the bar is shown";
        // The new value is set without another updateScreen. The waitFor below polls until the
        // message thread has carried it over to shownProgress.
        c.progress = 0.5;
    });
    EXPECT_TRUE (host.messageThread().waitFor ([&host] { return host.component().shownProgress == 0.5; }));
}

//==============================================================================
bool isIconYellow (juce::Colour c) { return c.getRed() > 200 && c.getGreen() > 150 && c.getBlue() < 100; }

// The box around the icon's yellow pixels in the image, empty when there are none.
juce::Rectangle<int> yellowBox (const juce::Image& image)
{
    juce::Rectangle<int> box;

    // Scans every pixel of the image, 406 x 154 for a snapshot. The first yellow pixel starts the
    // box, and each later one widens it.
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (isIconYellow (image.getPixelAt (x, y)))
                box = box.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : box.getUnion ({ x, y, 1, 1 });

    return box;
}

TEST (Screens, IconIsDrawnStretchedBesideTheTextOnlyOnErrorScreens)
{
    MainComponentHost host (english);

    // Screens and raw values are mixed. isErrorState decides which of them should show the icon,
    // so the test follows that function rather than a fixed split.
    for (auto s : { stateInitial, stateReady, stateErase, stateTransferBlock, stateCompleted, 0xE00, 0xE42,
                    errorNoUpdateFile, errorNotConnected, errorDeviceRemoved, errorUnexpected, 0xE06 })
    {
        const auto image = host.call ([s] (MainComponent& c)
        {
            // The same nonzero fileReady as in the text cases, so that the version screen has its
            // texts.
            c.fileReady = 8;
            c.state = s;
            c.updateScreen();
            return snapshotOf (c);
        });
        const auto box = yellowBox (image);

        if (! isErrorState (s))
        {
            EXPECT_TRUE (box.isEmpty()) << hexId (s);
            continue;
        }

        // The icon's yellow spans its pixels 7..48 across and 10..49 down; stretched
        // from 56 x 55 to 64 x 64 at (20, 15) that is about (28, 27, 48, 46).
        EXPECT_TRUE (juce::Rectangle<int> (20, 15, 64, 64).contains (box)) << hexId (s) << " " << box.toString();
        // The scale is 64/56 across and 64/55 down. x = 20 + 7 × 64/56 = 28. y = 15 + 10 × 64/55 ≈
        // 26.6. Width = 42 × 64/56 = 48. Height = 40 × 64/55 ≈ 46.5.
        EXPECT_NEAR (box.getX(), 28, 1) << hexId (s);
        EXPECT_NEAR (box.getY(), 27, 1) << hexId (s);
        EXPECT_NEAR (box.getWidth(), 48, 1) << hexId (s);
        EXPECT_NEAR (box.getHeight(), 46, 1) << hexId (s);
        EXPECT_LT (image.getPixelAt (26, 75).getBrightness(), 0.4f) << hexId (s) << " border near the lower left corner";
        EXPECT_LT (image.getPixelAt (52, 67).getBrightness(), 0.2f) << hexId (s) << " the exclamation mark's dot";
        // A transparent pixel of the icon must leave the background exactly as it was.
        EXPECT_EQ (image.getPixelAt (21, 16), background) << hexId (s) << " transparent corner";
    }
}

// Japanese button labels are bold, as Windows draws them: heavier than the same label in
// the plain font.
TEST (Screens, JapaneseButtonLabelsAreBold)
{
    MainComponentHost host (japanese);

    host.call ([] (MainComponent& c)
    {
        // Made with the same font as the real buttons. Its bounds and text are copied from each
        // one in turn, so the two drawings can differ only in weight.
        AlineButton plainButton ("plain");
        plainButton.setFontName (TxtLoader::getInstance()->getCurrentFontName());

        for (auto* button : { c.okButton, c.cancelButton })
        {
            plainButton.setBounds (button->getBounds());
            plainButton.setText (button->getButtonText());
            // Only pixels at least 4 in from the button's bounds are counted.
            const auto label = button->getLocalBounds().reduced (4);
            const int drawn = darkPixelCount (snapshotOf (*button), label);
            const int plain = darkPixelCount (snapshotOf (plainButton), label);
            EXPECT_TRUE (looksBolder (drawn, plain)) << button->getButtonText() << ": dark pixels " << drawn << ", in the plain font " << plain;
        }
    });
}

TEST (Screens, PaintFillsTheBackgroundAndDrawsTheTextInBlack)
{
    MainComponentHost host (english);

    const auto image = host.call ([] (MainComponent& c)
    {
        c.state = errorNotConnected;
        c.updateScreen();
        return snapshotOf (c);
    });

    // Two spots away from any text: above the first line, and inside the bottom right margin.
    EXPECT_EQ (image.getPixelAt (200, 5), background);
    EXPECT_EQ (image.getPixelAt (395, 145), background);

    // The darkest pixel of the text's first line is black, and no pixel there has a hue.
    juce::Colour darkest = juce::Colours::white;
    // Rows 20 to 32, the 13-pixel first line, across the error area from 105 to 386.
    for (int y = 20; y < 33; ++y)
        for (int x = 105; x < 386; ++x)
        {
            const auto pixel = image.getPixelAt (x, y);
            // Black over the grey background blends only to greys, in which red equals blue. A
            // coloured fringe would make them differ.
            EXPECT_EQ (pixel.getRed(), pixel.getBlue()) << x << ", " << y;
            if (pixel.getBrightness() < darkest.getBrightness())
                darkest = pixel;
        }
    // The darkest pixel must be opaque pure black.
    EXPECT_EQ (darkest, juce::Colour (0xFF000000));
}

TEST (Screens, EmbeddedIconIsA56By55ImageWithTransparentCorners)
{
    // There is no host in this test, so the framework is initialised here for the image decoding.
    juce::ScopedJuceInitialiser_GUI framework;
    const auto icon = juce::ImageFileFormat::loadFrom (warning_png, (size_t) warning_pngSize);

    ASSERT_TRUE (icon.isValid());
    EXPECT_EQ (icon.getWidth(), 56);
    EXPECT_EQ (icon.getHeight(), 55);
    EXPECT_TRUE (icon.hasAlphaChannel());
    // Columns 0 and 55 are the first and last of the 56-pixel width, so these are the top corners.
    EXPECT_EQ (icon.getPixelAt (0, 0).getAlpha(), 0);
    EXPECT_EQ (icon.getPixelAt (55, 0).getAlpha(), 0);
    EXPECT_TRUE (isIconYellow (icon.getPixelAt (16, 40)));
    EXPECT_EQ (icon.getPixelAt (28, 30), juce::Colour (0xFF000000)) << "the exclamation mark";
}

//==============================================================================
// A typeface may give the line feed no width. Its box then has no area and drops out
// of any union of boxes, but the body still starts below that line.
TEST (Screens, BodyTopOfALineFeedWithoutWidthIsTheBottomOfItsLine)
{
    MainComponentHost host (english);

    host.call ([] (MainComponent& c)
    {
        // A default 13-pixel font, not the language's. Only the geometry matters here.
        const juce::Font font (13.0f);
        c.glyphs.clear();
        // The baseline is 20 plus the ascent, so the glyph's top is 20. It is 8 wide.
        c.glyphs.addGlyph ({ font, 'A', 0, 20.0f, 20.0f + font.getAscent(), 8.0f, false });
        c.glyphs.addGlyph ({ font, '\n', 0, 28.0f, 20.0f + font.getAscent(), 0.0f, true });
        // The second line feed opens line two, 13 lower, so that line runs from 33 to 46. Its
        // width is 0.
        c.glyphs.addGlyph ({ font, '\n', 0, 20.0f, 33.0f + font.getAscent(), 0.0f, true });

        // The third glyph alone, with whitespace counted, still has an empty box because it has no
        // width.
        EXPECT_TRUE (c.glyphs.getBoundingBox (2, 1, true).isEmpty());
        // This is 33 + 13, the bottom of line two, even though that line's only glyph has an empty
        // box.
        EXPECT_EQ (c.bodyTop(), 46);

        c.glyphs.clear();
        // With no glyphs, bodyTop falls back to the top of the heading area, 20.
        EXPECT_EQ (c.bodyTop(), 20) << "nothing laid: the heading's top";
    });
}
} // namespace
